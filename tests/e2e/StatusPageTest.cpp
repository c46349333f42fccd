// The status page of the running program, reached as a browser or a
// monitoring system would: its JSON follows the command lines and the
// virtual board, its picture is the preview's, its metrics parse.

#include "HttpTestClient.h"
#include "ProgramRun.h"
#include "PrometheusText.h"

#include <QDateTime>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// Runs the built program against a virtual board and reads its status page over HTTP as JSON, raw
// dots, PNG, metrics and an event stream. The fixture brings up the board, the settings, the page
// and then the program; a test sends command lines and polls until their effect shows, since the
// program handles them in its own time. The raw dots of /board.bin tie the views together: their
// hash must match the JSON and the stream, and the bytes must match both what ledboard-render
// draws and what the board received.
const std::string JobLine = "CM_UpdateDisplayBitmap;1;Job;17;Linia 5;Peron 3;0;0";

// GoogleTest builds a new fixture for each test, so each has its own program whose counters have
// seen no command lines yet. The checks on exact totals rely on this.
class StatusPageTest : public testing::Test {
protected:
    void SetUp() override {
        Run.StartBoard();
        Run.WriteSettings();
        Run.UseStatusPage();
        // Asked here and not in a constructor, where the call would not reach the override of a
        // derived fixture. The argument has to be in place before StartProgram.
        if (Headless())
            Run.ExtraArgs << "--headless";
        Run.StartProgram();
    }
    virtual bool Headless() const { return false; }
    void ExpectThePictureIsTheRenderedContentAndTheBoards();
    // Each call is a new request, so two calls can see two different moments; keep the returned
    // object when values must belong together. A body that is not a JSON object gives an empty
    // one, whose keys read as 0, false or an empty string, so a polling caller simply tries again.
    QJsonObject Status() {
        const httptest::Response response = httptest::Get(Run.StatusPort, "/status.json");
        return QJsonDocument::fromJson(QByteArray::fromStdString(response.Body)).object();
    }
    QJsonObject Link() { return Status()["link"].toObject(); }
    std::string BoardBin() { return httptest::Get(Run.StatusPort, "/board.bin").Body; }
    // Renders `args` with ledboard-render into `output` (PNG, or raw dots with --raw).
    QByteArray Render(QStringList args) {
        // The same file name serves each call. The bytes are read into memory before returning, so
        // a later rendering may replace the file.
        const QString output = Run.Dir.filePath("render.out");
        QProcess render;
        // `args` is a copy, so appending the output option leaves the caller's list alone.
        render.start(LEDBOARD_BIN_DIR "/ledboard-render", args << "-o" << output);
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void. After a
        // failure the function goes on and returns what it could read; the callers' own checks on
        // size or PNG loading then stop them.
        EXPECT_TRUE(render.waitForFinished(30000));
        EXPECT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
        QFile file(output);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    ProgramRun Run;
};

TEST_F(StatusPageTest, JsonFollowsCommandsAndTheBoard) {
    QJsonObject status = Status();
    EXPECT_EQ(status["served_table"].toInt(), 1);
    // Unnamed, the board is this PC and its command port.
    EXPECT_EQ(status["name"].toString(),
              QSysInfo::machineHostName() + ':' + QString::number(Run.Port));
    EXPECT_TRUE(status["dark"].isNull());
    EXPECT_EQ(status["lines_received"].toObject()["total"].toInt(), 0);
    QJsonObject link = status["link"].toObject();
    EXPECT_TRUE(link["driven"].toBool());
    EXPECT_TRUE(link["open"].toBool());
    EXPECT_EQ(link["port"].toString(), Run.BoardPort());
    // The start itself already sends frames. The baselines below are taken only after the board
    // has answered, and later checks ask for growth over them, not for fixed numbers.
    ASSERT_TRUE(WaitUntil([&] { return Link()["answering"].toBool(); }));
    EXPECT_TRUE(Link()["last_ack"].isString());
    const int framesAtStart = Link()["frames_sent"].toInt();
    EXPECT_GT(framesAtStart, 0);
    const int versionAtStart = status["frame"].toObject()["version"].toInt();

    // One line of each kind, for two different tables: 1 job + 1 queue + 1 unknown gives the total
    // of 3 awaited below, so a line that is not understood still counts as received.
    Run.Send({JobLine, "CM_UpdateDisplayBitmap;2;Queue;5 6;0", "CM_Nonsense;1"});
    ASSERT_TRUE(WaitUntil([&] {
        return Status()["lines_received"].toObject()["total"].toInt() == 3;
    })) << QJsonDocument(Status()).toJson().toStdString();
    // Fetched again, because the wait above throws away the answers it polled.
    status = Status();
    const QJsonObject lines = status["lines_received"].toObject();
    EXPECT_EQ(lines["job"].toInt(), 1);
    EXPECT_EQ(lines["queue"].toInt(), 1);
    EXPECT_EQ(lines["unknown"].toInt(), 1);
    const QJsonArray tables = status["tables"].toArray();
    // The array counts from 0 and the commands count tables from 1: tables[0] is table 1,
    // tables[1] is table 2.
    EXPECT_EQ(tables[0].toObject()["last_line"].toString().toStdString(), JobLine);
    EXPECT_FALSE(tables[0].toObject()["time"].toString().isEmpty());
    EXPECT_EQ(tables[0].toObject()["bus"].toInt(), 17);
    EXPECT_EQ(tables[0].toObject()["job2"].toString(), "Peron 3");
    EXPECT_EQ(tables[1].toObject()["queue"].toString(), "5 6");
    EXPECT_EQ(tables[1].toObject()["last_line"].toString(), "CM_UpdateDisplayBitmap;2;Queue;5 6;0");
    EXPECT_GT(status["frame"].toObject()["version"].toInt(), versionAtStart);
    // The hash and the dots come from two requests. They can be compared because no command is
    // sent in between.
    EXPECT_EQ(status["frame"].toObject()["hash"].toString().toStdString(), Fnv1aHex(BoardBin()));
    EXPECT_GT(status["log"].toArray().size(), 0);
    // Waits until the job's frame has been counted before the board is switched off, so that the
    // unanswered frames below start from a working link.
    ASSERT_TRUE(WaitUntil([&] { return Link()["frames_sent"].toInt() > framesAtStart; }));

    // The board switched off: after three unanswered frames the page says so.
    Run.SignalBoard(SIGPWR);
    // A silent board is noticed only by frames it fails to answer, so there must be something to
    // send. Each job has another bus number and so changes the content.
    for (int bus = 1; bus <= 4; ++bus)
        Run.Send({"CM_UpdateDisplayBitmap;1;Job;" + std::to_string(bus) + ";Off;Off;0;0"});
    // The long limit leaves room for several frames to run out of time one after another.
    ASSERT_TRUE(WaitUntil([&] { return !Link()["answering"].toBool(); }, 60000));
    link = Link();
    EXPECT_EQ(link["state"].toString(), "board not answering");
    EXPECT_GE(link["unanswered"].toInt(), 3);
    // The serial port stays open while the board is silent, which sets this case apart from a lost
    // port.
    EXPECT_TRUE(link["open"].toBool());
    const QJsonObject dark = Status()["dark"].toObject();
    EXPECT_EQ(dark["reason"].toString(), "not_answering");
    EXPECT_EQ(dark["since"].toString(), Link()["since"].toString());
    EXPECT_GE(QDateTime::fromString(dark["since"].toString(), Qt::ISODate),
              QDateTime::currentDateTime().addSecs(-60));

    // On again: it answers the next frames.
    Run.SignalBoard(SIGPWR);
    // Switching the board on is not enough to be noticed: it needs a new frame to answer.
    Run.Send({"CM_UpdateDisplayBitmap;1;Job;99;On;On;0;0"});
    ASSERT_TRUE(WaitUntil([&] { return Link()["answering"].toBool(); }, 60000));
    EXPECT_EQ(Link()["state"].toString(), "board answering");
    EXPECT_TRUE(Status()["dark"].isNull());
}

// A failed ASSERT leaves only this function, not the test that called it. Both callers have it as
// their last statement, so nothing runs on after a failure.
void StatusPageTest::ExpectThePictureIsTheRenderedContentAndTheBoards() {
    // Refresh all: ledboard-render draws every part, as the program does only then.
    Run.Send({"CM_UpdateDisplayBitmap;1;Job;17;Linia 5 \xA3\xF3\x64\x9F;Peron 3;0;0",
              "CM_UpdateDisplayBitmap;1;Queue;12 34 56;1"});
    // The command line carries "Łódź" as Windows-1250 bytes, while the renderer gets it as Unicode
    // text, so equal dots also prove the conversion. The "d" is written as \x64 above because a
    // plain d would be read as one more hex digit of the escape before it.
    const QByteArray expectedDots =
        Render({"--raw", "--bus", "17", "--job1", QString::fromUtf8("Linia 5 Łódź"), "--job2",
                "Peron 3", "--queue", "12 34 56"});
    // 192 x 32 dots at 8 dots to a byte make 768 bytes. The check also keeps two empty results
    // from passing as equal.
    ASSERT_EQ(expectedDots.size(), 768);
    ASSERT_TRUE(WaitUntil([&] { return BoardBin() == expectedDots.toStdString(); }))
        << "the frame never became the rendered content";

    QImage expected;
    ASSERT_TRUE(expected.loadFromData(
        Render({"--bus", "17", "--job1", QString::fromUtf8("Linia 5 Łódź"), "--job2", "Peron 3",
                "--queue", "12 34 56", "--zoom", "30", "--dpi", "96"}),
        "PNG"));
    QImage served;
    ASSERT_TRUE(served.loadFromData(
        QByteArray::fromStdString(httptest::Get(Run.StatusPort, "/board.png?zoom=30").Body),
        "PNG"));
    EXPECT_EQ(served.size(), expected.size());
    // Two PNG files may load in different pixel formats, and images of different formats do not
    // compare equal, so both are brought to one format first.
    EXPECT_TRUE(served.convertToFormat(QImage::Format_RGB32) ==
                expected.convertToFormat(QImage::Format_RGB32));

    // What the page shows is what reached the board over the serial line.
    ASSERT_TRUE(WaitUntil([&] {
        // Polled on its own, because the page can show a picture before its frames have crossed
        // the serial line.
        const std::vector<uint8_t> board = Run.Picture();
        return std::string(board.begin(), board.end()) == expectedDots.toStdString();
    }));
}

TEST_F(StatusPageTest, PictureIsThePreviewsAndTheBoards) {
    ExpectThePictureIsTheRenderedContentAndTheBoards();
}

// A depot PC runs headless: the page shows the same board without a window.
class HeadlessStatusPageTest : public StatusPageTest {
protected:
    bool Headless() const override { return true; }
};

TEST_F(HeadlessStatusPageTest, PictureIsTheRenderedContentAndTheBoards) {
    ExpectThePictureIsTheRenderedContentAndTheBoards();
}

TEST_F(StatusPageTest, MetricsParseAndCount) {
    Run.Send({JobLine, JobLine});
    Run.Send({"CM_Nonsense;1"});
    ASSERT_TRUE(WaitUntil([&] {
        const std::string text = httptest::Get(Run.StatusPort, "/metrics").Body;
        // The newline closes the number: without it, a count of 10 would match as well.
        return text.find("ledboard_command_lines_received_total{kind=\"unknown\"} 1\n") !=
               std::string::npos;
    }));
    // Frames count once the board has answered them.
    ASSERT_TRUE(WaitUntil([&] {
        return prometheus::Parse(httptest::Get(Run.StatusPort, "/metrics").Body)
                   .Value("ledboard_frames_sent_total{kind=\"bitmap\"}") >= 2;
    }));
    // One snapshot for all the checks below, so that their values belong to the same moment.
    const prometheus::Exposition metrics =
        prometheus::Parse(httptest::Get(Run.StatusPort, "/metrics").Body);
    EXPECT_EQ(metrics.Value("ledboard_command_lines_received_total{kind=\"job\"}"), 2);
    EXPECT_EQ(metrics.Value("ledboard_command_lines_received_total{kind=\"queue\"}"), 0);
    EXPECT_GE(metrics.Value("ledboard_connections_total"), 2);
    EXPECT_GT(metrics.Value("ledboard_frames_sent_total{kind=\"bitmap\"}"), 0);
    EXPECT_GT(metrics.Value("ledboard_serial_sent_bytes_total"), 1556);
    // Seconds since the Unix epoch; zero or a time counted from the program's start would be far
    // below this bound.
    EXPECT_GT(metrics.Value("ledboard_last_ack_timestamp_seconds"), 1.7e9);
    EXPECT_EQ(metrics.Value("ledboard_link_state{state=\"answering\"}"), 1);
    EXPECT_NEAR(metrics.Value("process_start_time_seconds"),
                static_cast<double>(QDateTime::currentSecsSinceEpoch()), 300);
    // More than the three standard streams, since the program also holds its sockets and the
    // serial port open.
    EXPECT_GT(metrics.Value("process_open_fds"), 3);
    const QString name = QSysInfo::machineHostName() + ':' + QString::number(Run.Port);
    EXPECT_EQ(metrics.Value("ledboard_board_info{name=\"" + name.toStdString() + "\"}"), 1);
    EXPECT_EQ(metrics.Value("ledboard_render_seconds_count"), 2);
    EXPECT_GT(metrics.Value("ledboard_render_seconds_sum"), 0);
    EXPECT_EQ(metrics.Value("ledboard_port_open"), 1);
    EXPECT_EQ(metrics.Value("ledboard_ring_capacity"), 48);
}

TEST_F(StatusPageTest, StreamAnnouncesEachNewPicture) {
    httptest::EventStream stream(Run.StatusPort);
    const std::string before = Fnv1aHex(BoardBin());
    // Seeing the present picture first proves that the stream is connected before the job changes
    // anything, so the next event cannot slip by unseen.
    ASSERT_TRUE(stream.WaitFor(
        "board", [&](const auto& e) { return e.Data.find(before) != std::string::npos; }));
    Run.Send({JobLine});
    ASSERT_TRUE(WaitUntil([&] { return Fnv1aHex(BoardBin()) != before; }));
    const std::string after = Fnv1aHex(BoardBin());
    EXPECT_TRUE(stream.WaitFor(
        "board", [&](const auto& e) { return e.Data.find(after) != std::string::npos; }));
    EXPECT_TRUE(stream.WaitFor(
        "status", [&](const auto& e) { return e.Data.find("Linia 5") != std::string::npos; }));
}

TEST_F(StatusPageTest, SendToolPrintsTheStatus) {
    Run.Send({JobLine});
    ASSERT_TRUE(
        WaitUntil([&] { return Status()["lines_received"].toObject()["total"].toInt() == 1; }));
    QProcess send;
    send.start(LEDBOARD_BIN_DIR "/ledboard-send",
               {"--status-port", QString::number(Run.StatusPort), "status"});
    ASSERT_TRUE(send.waitForFinished(30000));
    EXPECT_EQ(send.exitCode(), 0);
    const std::string out = send.readAllStandardOutput().toStdString();
    EXPECT_NE(out.find("serving table 1"), std::string::npos) << out;
    EXPECT_NE(out.find("Board link: " + Run.BoardPort().toStdString()), std::string::npos) << out;
    EXPECT_NE(out.find("*1 " + JobLine), std::string::npos) << out;
    EXPECT_NE(out.find("job 1"), std::string::npos) << out;

    // The same QProcess can start again because its first run has finished. The port is a free one
    // with no status page behind it, and the tool must report that by its exit status.
    send.start(LEDBOARD_BIN_DIR "/ledboard-send",
               {"--status-port", QString::number(FreeTcpPort()), "status"});
    ASSERT_TRUE(send.waitForFinished(30000));
    EXPECT_EQ(send.exitCode(), 1);
}

// Off unless configured; the settings' [Status] section turns it on.
TEST(StatusPageSettings, OffByDefaultOnFromTheSettings) {
    {
        // The block ends this run, destroying its program and board before the second run begins.
        ProgramRun run;
        run.StartBoard();
        run.WriteSettings();
        run.StartProgram();
        EXPECT_EQ(run.Log().find("Status page"), std::string::npos);
    }
    ProgramRun run;
    run.StartBoard();
    // UseStatusPage is not called in this test, so the settings file is the only place that names
    // the port.
    const uint16_t port = FreeTcpPort();
    run.WriteSettings(
        "", "[Status]\r\nPort=" + std::to_string(port) +
                "\r\nAddress=127.0.0.1\r\nName=Zajezdnia \xC5\x81\xC3\xB3\x64\xC5\xBA 2\r\n");
    run.StartProgram();
    EXPECT_NE(run.Log().find("Status page on http://127.0.0.1:" + std::to_string(port) + "/"),
              std::string::npos)
        << run.Log();
    EXPECT_EQ(httptest::Get(port, "/board.bin").Body.size(), 768u);
    // The name as written (UTF-8 here) in the JSON and the metrics.
    const QJsonObject status =
        QJsonDocument::fromJson(QByteArray::fromStdString(httptest::Get(port, "/status.json").Body))
            .object();
    EXPECT_EQ(status["name"].toString(), QString::fromUtf8("Zajezdnia Łódź 2"));
    EXPECT_NE(httptest::Get(port, "/metrics")
                  .Body.find("ledboard_board_info{name=\"Zajezdnia Łódź 2\"} 1"),
              std::string::npos);
    // Read-only: a request that would send data is refused and changes nothing.
    EXPECT_EQ(httptest::Exchange(port, "POST /status.json HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc")
                  .Status,
              413);
}

} // namespace

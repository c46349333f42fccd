// The status server on a real socket, fed by a source the test changes:
// each endpoint, the event stream, and the bounds that keep a client from
// holding the program up.

#include "StatusServer.h"
#include "BoardPicture.h"
#include "HttpTestClient.h"
#include "PictureCache.h"
#include "PrometheusText.h"
#include "StatusJson.h"

#include <QDateTime>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <future>
#include <gtest/gtest.h>

using namespace ledboard;

namespace {

// Hands the server whatever the test last put into State and Extra. Both getters return by value,
// so a snapshot already taken does not change when the test edits the fields afterwards.
class FakeSource : public StatusSource {
public:
    StatusSnapshot Snapshot() const override { return State; }
    StatusCounters Counters() const override { return Extra; }
    // Frame bytes run down a strip eight dots wide and then go on with the next strip; the
    // leftmost dot of a byte is its top bit. With 32 rows, dot (10, 10) is byte 1 * 32 + 10 = 42
    // with mask 0x80 >> 2 = 0x20. The caller keeps x within 0..191 and y within 0..31.
    void LightDot(int x, int y) {
        State.Frame[static_cast<std::size_t>(x / 8 * StatusBoardRows + y)] |=
            static_cast<uint8_t>(0x80 >> (x % 8));
        // Counts calls, not dots: lighting a dot that is already lit still makes a new version.
        ++State.FrameVersion;
    }
    // Tests write these fields directly. A direct write leaves FrameVersion as it was, so changes
    // to the picture go through LightDot().
    StatusSnapshot State;
    StatusCounters Extra;
};

class StatusServerTest : public testing::Test {
protected:
    // Must run before the first request, since Port is 0 until then. Port 0 in Listen() lets the
    // system pick a free one, so a second call in the same test can bring up a new server while
    // the old one still exists. A failed ASSERT leaves this helper but not the test that called
    // it.
    void Start(StatusServerLimits limits = {}) {
        Server = std::make_unique<StatusServer>(Source, limits);
        std::string error;
        ASSERT_TRUE(Server->Listen(QHostAddress::LocalHost, 0, error)) << error;
        Port = Server->Port();
    }
    // Makes a new request on each call, so it shows the source as it is now. A body that is no
    // JSON object comes back as an empty object, and the caller's checks on its values then fail.
    QJsonObject Status() {
        const httptest::Response response = httptest::Get(Port, "/status.json");
        EXPECT_EQ(response.Status, 200);
        return QJsonDocument::fromJson(QByteArray::fromStdString(response.Body)).object();
    }

    // Declared before Server so that it is destroyed after it: the server goes on asking the
    // source for as long as it lives.
    FakeSource Source;
    std::unique_ptr<StatusServer> Server;
    uint16_t Port = 0;
};

TEST_F(StatusServerTest, EachEndpointAnswersAndCloses) {
    Start();
    struct Case {
        std::string Target;
        int Status;
        std::string Type;
    };
    // The two zooms differ only in range: 100 is drawn, 1000 is answered with 400 rather than cut
    // down to the largest one. Errors are plain text, whatever type the path has otherwise.
    for (const Case& c :
         {Case{"/", 200, "text/html; charset=utf-8"}, Case{"/board.png", 200, "image/png"},
          Case{"/board.png?zoom=100", 200, "image/png"},
          Case{"/board.png?zoom=1000", 400, "text/plain; charset=utf-8"},
          Case{"/board.bin", 200, "application/octet-stream"},
          Case{"/status.json", 200, "application/json"},
          Case{"/metrics", 200, "text/plain; version=0.0.4; charset=utf-8"},
          Case{"/settings", 404, "text/plain; charset=utf-8"}}) {
        httptest::Response response = httptest::Get(Port, c.Target);
        EXPECT_TRUE(response.Complete) << c.Target;
        EXPECT_EQ(response.Status, c.Status) << c.Target;
        EXPECT_EQ(response.Headers["content-type"], c.Type) << c.Target;
        // The announced length must match the bytes that came, for error answers as well as for
        // good ones.
        EXPECT_EQ(response.Headers["content-length"], std::to_string(response.Body.size()))
            << c.Target;
    }
    // HEAD gets the status and headers of the GET without the body, so the length must not be
    // given as 0 although nothing follows.
    httptest::Response head = httptest::Get(Port, "/status.json", "HEAD");
    EXPECT_EQ(head.Status, 200);
    EXPECT_TRUE(head.Body.empty());
    EXPECT_NE(head.Headers["content-length"], "0");
}

TEST_F(StatusServerTest, PictureAndDotsFollowTheFrame) {
    Start();
    // Two opposite corners, the first and the last dot of the frame: swapped axes, a reversed bit
    // order or a wrong stride would move at least one of them.
    Source.LightDot(0, 0);
    Source.LightDot(191, 31);
    const httptest::Response bin = httptest::Get(Port, "/board.bin");
    ASSERT_EQ(bin.Body.size(), StatusFrameBytes);
    // The binary endpoint is the bare frame in the source's own byte layout, with no header around
    // it.
    EXPECT_EQ(0, std::memcmp(bin.Body.data(), Source.State.Frame.data(), StatusFrameBytes));

    for (int zoom : {10, 30, 100}) {
        const httptest::Response png =
            httptest::Get(Port, "/board.png?zoom=" + std::to_string(zoom));
        QImage picture;
        ASSERT_TRUE(picture.loadFromData(QByteArray::fromStdString(png.Body), "PNG"));
        // 6 mm pitch at `zoom` percent on 96 dpi.
        const int pitch = static_cast<int>(std::lround(6.0 * zoom / 100 * 96 / 25.4));
        EXPECT_EQ(picture.width(), 192 * pitch) << zoom;
        EXPECT_EQ(picture.height(), 32 * pitch) << zoom;
        // The lit corner dots are brighter than a dark dot beside them.
        const auto red = [&](int dotX, int dotY) {
            // Samples the middle of the dot's cell, away from its edges; at a pitch of 2 that is
            // pixel 1 of the cell.
            return qRed(picture.pixel(dotX * pitch + pitch / 2, dotY * pitch + pitch / 2));
        };
        // The margin of 50 out of 255 asks for a difference one can see, not just a rounding step
        // between two shades.
        EXPECT_GT(red(0, 0), red(1, 0) + 50) << zoom;
        EXPECT_GT(red(191, 31), red(190, 31) + 50) << zoom;
    }
    // A changed frame is never answered with the cached picture of the old one.
    const httptest::Response before = httptest::Get(Port, "/board.png");
    // The change is not announced with NotifyChanged(), so a plain request has to notice the new
    // frame by itself.
    Source.LightDot(1, 0);
    const httptest::Response after = httptest::Get(Port, "/board.png");
    EXPECT_NE(before.Body, after.Body);
}

// A moment as /status.json writes it: ISO 8601 with the offset of the
// program's zone, to the second.
int64_t MsOfIsoTime(const QJsonValue& value) {
    // The offset has to be written in digits: a time ending in "Z", one with fractions of a second
    // or an empty text fails here.
    static const QRegularExpression form(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$)");
    const QString text = value.toString();
    EXPECT_TRUE(form.match(text).hasMatch()) << text.toStdString();
    // The offset is part of the text, so the result is the same in whatever time zone the test
    // runs.
    return QDateTime::fromString(text, Qt::ISODate).toMSecsSinceEpoch();
}

TEST_F(StatusServerTest, JsonCarriesTheSourcesFacts) {
    Start();
    StatusSnapshot& s = Source.State;
    // Quotes and letters outside ASCII check both the JSON escaping and the UTF-8 on the way out.
    s.Name = "Zajezdnia \"Łódź\" 2";
    s.ServedTable = 3;
    s.Link.Driven = true;
    s.Link.Port = "/dev/ttyUSB0";
    s.Link.PortOpen = true;
    s.Link.Answering = true;
    s.Link.State = "board answering";
    s.Link.StateSinceMs = 1700000000000;
    // The 123 ms are there to be lost: the JSON writes whole seconds, so the check below expects
    // 1700000000000.
    s.Link.LastAckMs = 1700000000123;
    s.Link.FramesSent = 12;
    s.Link.Unanswered = 2;
    s.Link.Reconnects = 1;
    TableEntry one;
    one.Table = 1;
    one.LastLine = "CM_UpdateDisplayBitmap;1;Job;17;Linia 5;Peron 3;0;0";
    one.TimeMs = 1700000005000;
    one.Shows = "content";
    one.Bus = 17;
    one.Job1 = "Linia 5";
    one.Job2 = "Peron 3";
    one.Queue = "12 34";
    // Only the table number is set, which makes this the entry for a table that has not received
    // anything yet.
    TableEntry three;
    three.Table = 3;
    s.Tables = {one, three};
    // The total expected below is 4 + 1 = 5, so lines of unknown kind count as received too.
    s.LinesByKind = {{"job", 4}, {"unknown", 1}};
    s.LastLogLines = {{1700000001000, "first"}, {1700000002000, "Łódź \"quoted\" <b>"}};
    Source.LightDot(5, 5);

    const QJsonObject status = Status();
    EXPECT_EQ(status["name"].toString(), QString::fromUtf8("Zajezdnia \"Łódź\" 2"));
    EXPECT_EQ(status["served_table"].toInt(), 3);
    const QJsonObject link = status["link"].toObject();
    EXPECT_EQ(link["port"].toString(), "/dev/ttyUSB0");
    EXPECT_TRUE(link["answering"].toBool());
    EXPECT_EQ(link["state"].toString(), "board answering");
    EXPECT_EQ(link["state_name"].toString(), "answering");
    EXPECT_EQ(MsOfIsoTime(link["last_ack"]), 1700000000000);
    EXPECT_EQ(MsOfIsoTime(link["since"]), 1700000000000);
    EXPECT_EQ(link["frames_sent"].toInt(), 12);
    EXPECT_EQ(link["unanswered"].toInt(), 2);
    EXPECT_EQ(link["reconnects"].toInt(), 1);
    // Driven, open and answering: nothing keeps the picture from the board, so there is no reason
    // to give.
    EXPECT_TRUE(status["dark"].isNull());

    const QJsonObject table = status["tables"].toArray()[0].toObject();
    EXPECT_EQ(table["last_line"].toString(), "CM_UpdateDisplayBitmap;1;Job;17;Linia 5;Peron 3;0;0");
    EXPECT_EQ(MsOfIsoTime(table["time"]), 1700000005000);
    EXPECT_EQ(table["shows"].toString(), "content");
    EXPECT_EQ(table["bus"].toInt(), 17);
    EXPECT_EQ(table["job1"].toString(), "Linia 5");
    EXPECT_EQ(table["job2"].toString(), "Peron 3");
    EXPECT_EQ(table["queue"].toString(), "12 34");
    // A table without a line has null for its time, not a date made from the default value.
    EXPECT_TRUE(status["tables"].toArray()[1].toObject()["time"].isNull());

    // Every kind is there from the start.
    const QJsonObject lines = status["lines_received"].toObject();
    EXPECT_EQ(lines["job"].toInt(), 4);
    EXPECT_EQ(lines["total"].toInt(), 5);
    // The default of -1 tells a missing kind from one that is present with 0.
    for (const char* kind : {"queue", "ready", "idle", "time", "clear"})
        EXPECT_EQ(lines[kind].toInt(-1), 0) << kind;

    // Log lines begin with their time in the same form.
    const QString logLine = status["log"].toArray()[1].toString();
    // The time holds no blank, so the first one ends it; further blanks belong to the message.
    const qsizetype blank = logLine.indexOf(' ');
    EXPECT_EQ(MsOfIsoTime(logLine.left(blank)), 1700000002000);
    EXPECT_EQ(logLine.mid(blank + 1), QString::fromUtf8("Łódź \"quoted\" <b>"));

    const QJsonObject frame = status["frame"].toObject();
    // One call of LightDot() so far, hence version 1 and one lit dot.
    EXPECT_EQ(frame["version"].toInt(), 1);
    EXPECT_EQ(frame["lit_dots"].toInt(), 1);
    EXPECT_EQ(frame["hash"].toString().toStdString(), FrameHash(s.Frame));

    s.Link.Answering = false;
    // A negative time stands for no acknowledgement yet and must come out as null, not as a moment
    // before 1970.
    s.Link.LastAckMs = -1;
    EXPECT_FALSE(Status()["link"].toObject()["answering"].toBool());
    EXPECT_TRUE(Status()["link"].toObject()["last_ack"].isNull());
}

// When the drivers do not see what the program draws, the JSON says why and
// since when; a board that has not answered yet is not dark.
struct DarkCase {
    bool Driven, PortOpen, Answering, Silent;
    // Expected both as state_name in the JSON and as the label of the one metric series that is 1.
    const char* StateName;
    const char* Dark; // "" for none
};

// Takes WithParamInterface rather than TestWithParam, because the fixture already derives from
// testing::Test and a second copy of that base would be ambiguous.
class DarkBoardTest : public StatusServerTest, public testing::WithParamInterface<DarkCase> {};

TEST_P(DarkBoardTest, JsonAndMetricsNameTheState) {
    const DarkCase& c = GetParam();
    Start();
    LinkSnapshot& l = Source.State.Link;
    l.Driven = c.Driven;
    l.PortOpen = c.PortOpen;
    l.Answering = c.Answering;
    l.Silent = c.Silent;
    // The dark entry has no clock of its own: its "since" is expected to be the moment the link
    // entered its state.
    l.StateSinceMs = 1700000060000;
    const QJsonObject status = Status();
    EXPECT_EQ(status["link"].toObject()["state_name"].toString(), c.StateName);
    if (*c.Dark == '\0') {
        EXPECT_TRUE(status["dark"].isNull());
    } else {
        const QJsonObject dark = status["dark"].toObject();
        EXPECT_EQ(dark["reason"].toString(), c.Dark);
        EXPECT_EQ(MsOfIsoTime(dark["since"]), 1700000060000);
    }
    const prometheus::Exposition metrics = prometheus::Parse(httptest::Get(Port, "/metrics").Body);
    // Each state has its own series, and the one in force is 1 while the other four are 0, so a
    // state that lingers after a change would show.
    for (const char* state : {"off", "port_open", "answering", "not_answering", "port_lost"})
        EXPECT_EQ(metrics.Value(std::string("ledboard_link_state{state=\"") + state + "\"}"),
                  std::string(state) == c.StateName ? 1 : 0)
            << state;
}

// The first row has an open, answering port and is still "off": not being driven outranks the
// rest. The third and fourth rows differ only in Silent, which separates a board that failed to
// answer, and is dark, from one that has not answered yet.
INSTANTIATE_TEST_SUITE_P(
    States, DarkBoardTest,
    testing::Values(DarkCase{false, true, true, false, "off", "not_driven"},
                    DarkCase{true, false, false, true, "port_lost", "port_lost"},
                    DarkCase{true, true, false, true, "not_answering", "not_answering"},
                    DarkCase{true, true, false, false, "port_open", ""},
                    DarkCase{true, true, true, false, "answering", ""}));

TEST_F(StatusServerTest, MetricsAreStrictPrometheusText) {
    Start();
    // The name is hall "B"\2. In a label value both the quotes and the backslash need a backslash
    // before them, which is what the lookup below spells out.
    Source.State.Name = "hall \"B\"\\2";
    Source.State.LinesByKind = {{"job", 7}, {"queue", 2}, {"unknown", 3}};
    Source.State.Link.Unanswered = 4;
    // Given in milliseconds but exported in seconds, so the half second has to survive as
    // 1700000000.5. That value and 0.25 are exact in binary, which is why they can be compared
    // with EXPECT_EQ.
    Source.State.StartedMs = 1700000000500;
    Source.Extra.FramesSentByKind = {{"bitmap", 5}, {"text", 1}};
    Source.Extra.LineBytes = 9000;
    Source.Extra.RingFill = 1;
    Source.Extra.RenderCount = 10;
    Source.Extra.RenderSeconds = 0.25;
    Source.Extra.RefusedNotAllowed = 6;
    Source.Extra.RefusedTooMany = 2;
    Source.Extra.LogLinesLeftOut = 40;
    const prometheus::Exposition metrics = prometheus::Parse(httptest::Get(Port, "/metrics").Body);
    EXPECT_EQ(metrics.Value("ledboard_build_info{version=\"" LEDBOARD_VERSION "\"}"), 1);
    EXPECT_EQ(metrics.Value("ledboard_board_info{name=\"hall \\\"B\\\"\\\\2\"}"), 1);
    EXPECT_EQ(metrics.Value("ledboard_command_lines_received_total{kind=\"job\"}"), 7);
    EXPECT_EQ(metrics.Value("ledboard_command_lines_received_total{kind=\"unknown\"}"), 3);
    EXPECT_EQ(metrics.Value("ledboard_frames_sent_total{kind=\"bitmap\"}"), 5);
    EXPECT_EQ(metrics.Value("ledboard_serial_sent_bytes_total"), 9000);
    EXPECT_EQ(metrics.Value("ledboard_unanswered_frames_total"), 4);
    EXPECT_EQ(metrics.Value("ledboard_connections_refused_total{reason=\"not_allowed\"}"), 6);
    EXPECT_EQ(metrics.Value("ledboard_connections_refused_total{reason=\"connection_limit\"}"), 2);
    EXPECT_EQ(metrics.Value("ledboard_log_lines_dropped_total"), 40);
    EXPECT_EQ(metrics.Value("ledboard_ring_fill"), 1);
    EXPECT_EQ(metrics.Value("ledboard_render_seconds_sum"), 0.25);
    EXPECT_EQ(metrics.Value("ledboard_render_seconds_count"), 10);
    // The _sum and _count series belong to one family, and the type is declared for the family
    // name without those endings.
    EXPECT_EQ(metrics.Types.at("ledboard_render_seconds"), "summary");
    EXPECT_EQ(metrics.Value("process_start_time_seconds"), 1700000000.5);
    // This test's own process, read from /proc.
    EXPECT_GT(metrics.Value("process_resident_memory_bytes"), 1e6);
    // Standard input, output and error make three; the server's listening socket adds to them.
    EXPECT_GT(metrics.Value("process_open_fds"), 3);
    EXPECT_GT(metrics.Value("process_max_fds"), metrics.Value("process_open_fds"));
    EXPECT_GT(metrics.Value("process_cpu_seconds_total"), 0);
    EXPECT_EQ(metrics.Types.at("process_cpu_seconds_total"), "counter");
    // Counters carry _total, and nothing else does.
    for (const auto& [family, type] : metrics.Types)
        EXPECT_EQ(type == "counter", family.ends_with("_total")) << family;
}

// Every series an alert or a dashboard looks at exists before anything
// happened: a kind never seen is 0, the last acknowledgement is 0.
TEST_F(StatusServerTest, EverySeriesIsThereFromTheStart) {
    // The source is left at its defaults, so what appears here comes from the server and not from
    // a count the test supplied.
    Start();
    const prometheus::Exposition metrics = prometheus::Parse(httptest::Get(Port, "/metrics").Body);
    for (const char* kind : {"job", "queue", "ready", "idle", "time", "clear", "unknown"})
        EXPECT_EQ(metrics.Value(std::string("ledboard_command_lines_received_total{kind=\"") +
                                kind + "\"}"),
                  0)
            << kind;
    for (const char* kind : {"bitmap", "text", "other"})
        EXPECT_EQ(metrics.Value(std::string("ledboard_frames_sent_total{kind=\"") + kind + "\"}"),
                  0)
            << kind;
    EXPECT_EQ(metrics.Value("ledboard_last_ack_timestamp_seconds"), 0);
    EXPECT_EQ(metrics.Value("ledboard_connections_refused_total{reason=\"not_allowed\"}"), 0);
    EXPECT_EQ(metrics.Value("ledboard_connections_refused_total{reason=\"connection_limit\"}"), 0);
    // A default link is not driven, which reads as "off".
    EXPECT_EQ(metrics.Value("ledboard_link_state{state=\"off\"}"), 1);

    // Unlike the JSON, the metric keeps the fraction: 250 ms become .25 of a second.
    Source.State.Link.LastAckMs = 1700000000250;
    EXPECT_EQ(prometheus::Parse(httptest::Get(Port, "/metrics").Body)
                  .Value("ledboard_last_ack_timestamp_seconds"),
              1700000000.25);
}

TEST_F(StatusServerTest, StreamTellsOfEachNewPicture) {
    Start();
    httptest::EventStream stream(Port);
    // The first events come without a change: a page that has just connected learns the present
    // state at once.
    const auto first = stream.WaitFor("board", [](const auto&) { return true; });
    ASSERT_TRUE(first);
    EXPECT_NE(stream.Head().find("Content-Type: text/event-stream"), std::string::npos);
    EXPECT_TRUE(stream.WaitFor("status", [](const auto&) { return true; }));

    Source.LightDot(10, 10);
    Server->NotifyChanged();
    const std::string hash = FrameHash(Source.State.Frame);
    // Waits for the hash rather than for the next event, so a board event that still tells of the
    // old picture is passed over.
    const auto next = stream.WaitFor(
        "board", [&](const auto& e) { return e.Data.find(hash) != std::string::npos; });
    ASSERT_TRUE(next);
    // The event names the picture but does not carry it. Version 1 is the single LightDot() above.
    EXPECT_EQ(next->Data, "{\"version\":1,\"hash\":\"" + hash + "\"}");

    // A change nobody announced arrives with the next look all the same.
    Source.State.Link.State = "board not answering";
    EXPECT_TRUE(stream.WaitFor("status", [](const auto& e) {
        return e.Data.find("board not answering") != std::string::npos;
    }));
}

TEST_F(StatusServerTest, StreamsBeyondTheLimitAreRefused) {
    StatusServerLimits limits;
    limits.MaxEventStreams = 2;
    Start(limits);
    httptest::EventStream one(Port), two(Port);
    // Both streams must have delivered something before the third is tried; otherwise it could
    // arrive first and take one of the two places.
    ASSERT_TRUE(one.WaitFor("board", [](const auto&) { return true; }));
    ASSERT_TRUE(two.WaitFor("board", [](const auto&) { return true; }));
    EXPECT_EQ(httptest::Get(Port, "/events").Status, 503);
    EXPECT_EQ(Server->EventStreamCount(), 2);
    // Ordinary requests still come through.
    EXPECT_EQ(httptest::Get(Port, "/status.json").Status, 200);
}

// Half-open connections cannot deny the page: a new client takes the place
// of the oldest one that is no stream, all told and per address.
TEST_F(StatusServerTest, HalfOpenConnectionsMakeRoomForANewRequest) {
    struct Case {
        int maxConnections;
        int perAddress;
    };
    // The first round reaches the limit of 3 over all connections, the second the limit of 3 for
    // one address; the other limit is far enough away not to interfere. All clients here share the
    // loopback address.
    for (const Case c : {Case{3, 16}, Case{32, 3}}) {
        StatusServerLimits limits;
        limits.MaxConnections = c.maxConnections;
        limits.MaxConnectionsPerAddress = c.perAddress;
        Start(limits);
        httptest::EventStream stream(Port);
        ASSERT_TRUE(stream.WaitFor("board", [](const auto&) { return true; }));
        std::vector<int> halfOpen;
        for (int i = 0; i < 40; ++i) {
            halfOpen.push_back(httptest::ConnectTo(Port));
            // The head stops in the middle of a header line, so the server can neither answer it
            // nor reject it as complete.
            httptest::SendAll(halfOpen.back(), "GET /status.json HTTP/1.1\r\nHost: 1");
        }
        // The stream takes one of the three places, so two of the 40 half-open connections are
        // left, and the request below has to displace one of them.
        ASSERT_TRUE(WaitUntil([&] { return Server->ConnectionCount() == 3; }));
        EXPECT_EQ(httptest::Get(Port, "/status.json").Status, 200) << c.maxConnections;
        // The stream was never the one to go.
        EXPECT_EQ(Server->EventStreamCount(), 1);
        EXPECT_FALSE(stream.Closed());
        for (int fd : halfOpen)
            ::close(fd);
    }
}

TEST_F(StatusServerTest, StreamsPerAddressAreBoundedAndEndAtTheirDeadline) {
    StatusServerLimits limits;
    limits.MaxEventStreamsPerAddress = 2;
    // Long enough for both streams to open and the third to be refused, short enough to wait for.
    limits.StreamDeadlineMs = 1500;
    Start(limits);
    httptest::EventStream one(Port), two(Port);
    ASSERT_TRUE(one.WaitFor("board", [](const auto&) { return true; }));
    ASSERT_TRUE(two.WaitFor("board", [](const auto&) { return true; }));
    // The total limit is left at its default, so it is the bound per address that refuses this
    // one.
    EXPECT_EQ(httptest::Get(Port, "/events").Status, 503);
    // The page's script reconnects; the slot does not stay held for ever.
    EXPECT_TRUE(WaitUntil([&] { return one.Closed() && two.Closed(); }, 10000));
    EXPECT_EQ(Server->EventStreamCount(), 0);
}

TEST_F(StatusServerTest, PicturesOfManyZoomsAtOnceAreAllAnswered) {
    Start();
    std::vector<std::future<httptest::Response>> answers;
    // Each zoom is a picture of its own, so one drawing cannot serve two requests. The port is
    // copied into the lambda, which runs on another thread and so does not touch the fixture.
    for (int zoom = MinPictureZoom; zoom <= MaxPictureZoom; zoom += 10)
        answers.push_back(std::async(std::launch::async, [port = Port, zoom] {
            const int fd = httptest::ConnectTo(port);
            httptest::SendAll(fd, "GET /board.png?zoom=" + std::to_string(zoom) +
                                      " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            std::string raw;
            // Gives up after 15 seconds, so a request left without an answer fails the test
            // instead of hanging it.
            const bool closed = httptest::ReadToEnd(fd, raw, 15000);
            ::close(fd);
            return httptest::ParseResponse(raw, closed);
        }));
    int pictures = 0;
    for (auto& answer : answers) {
        const httptest::Response response = httptest::Await(answer);
        // A request whose zoom was pushed out of the queue hears so at once.
        EXPECT_TRUE(response.Status == 200 || response.Status == 503) << response.Status;
        if (response.Status == 200) {
            QImage picture;
            EXPECT_TRUE(picture.loadFromData(QByteArray::fromStdString(response.Body), "PNG"));
            ++pictures;
        }
    }
    // Requests may be turned away, but at least as many as the queue holds must end in a picture.
    EXPECT_GE(pictures, static_cast<int>(PictureWorker::MaxWaiting));
    EXPECT_EQ(Server->ConnectionCount(), 0);
}

TEST(PictureCache, KeepsPicturesByFrameAndZoomAndDropsTheOldestFirst) {
    PictureCache cache(3);
    cache.Put(1, 30, "a");
    cache.Put(1, 100, "b");
    cache.Put(2, 30, "c");
    // This lookup comes just before the cache overflows, yet the entry is the one dropped below:
    // age counts from Put(), and being read does not make a picture younger.
    EXPECT_EQ(cache.Find(1, 30), QByteArray("a"));
    cache.Put(2, 10, "d");
    EXPECT_FALSE(cache.Find(1, 30));
    EXPECT_EQ(cache.Find(1, 100), QByteArray("b"));
    EXPECT_EQ(cache.Find(2, 30), QByteArray("c"));
    EXPECT_EQ(cache.Find(2, 10), QByteArray("d"));
    // Frame 2 and zoom 100 are both in the cache, but not as a pair.
    EXPECT_FALSE(cache.Find(2, 100));
    EXPECT_EQ(cache.Size(), 3u);
}

TEST_F(StatusServerTest, HalfSentHeadsAreCutOffAtTheDeadline) {
    StatusServerLimits limits;
    limits.RequestDeadlineMs = 300;
    Start(limits);
    const int fd = httptest::ConnectTo(Port);
    httptest::SendAll(fd, "GET /status.json HTTP/1.1\r\nHost: 12");
    // The connection has to be seen first; without this the wait for 0 could succeed before the
    // server had accepted anything.
    ASSERT_TRUE(WaitUntil([&] { return Server->ConnectionCount() == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return Server->ConnectionCount() == 0; }));
    ::close(fd);
}

TEST_F(StatusServerTest, OversizedHeadsAreRefusedWithoutReadingOn) {
    Start();
    // The head is well formed and does end, so its size alone is the reason for 431.
    const httptest::Response response = httptest::Exchange(
        Port, "GET / HTTP/1.1\r\nX-Filler: " + std::string(64 * 1024, 'x') + "\r\n\r\n");
    EXPECT_EQ(response.Status, 431);
    // The path exists, so the method is what gets refused.
    EXPECT_EQ(httptest::Exchange(Port, "POST /board.bin HTTP/1.1\r\n\r\n").Status, 405);
}

// A page that stops reading loses its stream; the others and every plain
// request go on being served meanwhile.
TEST_F(StatusServerTest, SlowStreamIsDroppedOthersGoOn) {
    StatusServerLimits limits;
    // Each status event below carries over 8000 bytes, so about two of them waiting in the server
    // reach this bound.
    limits.StreamBuffer = 16 * 1024;
    Start(limits);
    httptest::EventStream stalled(Port, 4096, /*read=*/false);
    httptest::EventStream reader(Port);
    ASSERT_TRUE(reader.WaitFor("board", [](const auto&) { return true; }));
    // The stalled stream cannot report its first event, so the server's own count shows that it is
    // in place.
    ASSERT_TRUE(WaitUntil([&] { return Server->EventStreamCount() == 2; }));

    // Big status events, one per change, until the kernel's buffers are full
    // and the stalled stream's backlog passes its bound.
    const std::string filler(8000, 'z');
    // Stops at the first drop; 2000 rounds, about 16 MB of filler, is the cap if none comes.
    for (int i = 0; i < 2000 && Server->Counters().StreamsDropped == 0; ++i) {
        Source.State.LastLogLines = {{0, filler + std::to_string(i)}};
        // Walks along the rows so that each round lights a new dot: round 200 lights x = 8, y = 1.
        // Every picture thus has its own hash.
        Source.LightDot(i % 192, (i / 192) % 32);
        Server->NotifyChanged();
        // The condition is never true, so this is simply a pause of 25 ms between changes.
        WaitUntil([] { return false; }, 25);
    }
    EXPECT_EQ(Server->Counters().StreamsDropped, 1u);
    EXPECT_EQ(Server->EventStreamCount(), 1);
    // Taken after the last change: the healthy stream must have got as far as the newest picture,
    // not just stayed open.
    const std::string hash = FrameHash(Source.State.Frame);
    EXPECT_TRUE(reader.WaitFor(
        "board", [&](const auto& e) { return e.Data.find(hash) != std::string::npos; }));
    EXPECT_EQ(httptest::Get(Port, "/board.bin").Body.size(), StatusFrameBytes);
}

} // namespace

// The built program as an IT person meets it after the installation: the
// settings file edited by hand while the program runs, a link to it, the
// previous run's log, the log cut, moved or removed from outside, leftovers
// of a save that was cut short; and what reaches the journal and the
// service manager.
#include "FakeServiceManager.h"
#include "ProgramRun.h"
#include "TestHelpers.h"

#include <QFile>
#include <QStringDecoder>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

std::string Read(const QString& path) {
    return ReadWholeFile(path.toStdString());
}

void Write(const QString& path, const std::string& bytes) {
    ASSERT_TRUE(WriteWholeFile(path.toStdString(), bytes)) << path.toStdString();
}

int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// One run of the program on settings and a log of the test's choosing.
class DayTwo {
public:
    DayTwo() {
        Settings = Run.Dir.filePath("board.INI");
        Log = Run.Dir.filePath("board.log");
    }

    // Settings as an installation has them: the board on the virtual
    // board's pty, a hand comment, the window keys as a window left them.
    std::string TypicalSettings(uint16_t port) const {
        return "; edited by hand\r\n[General]\r\nPort=" + std::to_string(port) +
               "\r\nHideToolWindow=0\r\nToolWindowXPos=0\r\nToolWindowYPos=0\r\n"
               "[Tables]\r\nUseTable=1\r\n[Tablica LED]\r\nTablicaLED=1\r\nTLEDPortCOM=" +
               Run.Pty.toStdString() +
               "\r\nTLEDCzasOdczekania=5\r\nTLEDPlikKonfig=" LEDBOARD_DATA_DIR
               "/layouts/default.ini\r\nTLEDOknoX=0\r\nTLEDOknoY=0\r\nTLEDZoom=30\r\n";
    }

    // Headless, or with windows (offscreen, no window manager).
    void Start(bool headless, uint16_t port) {
        QStringList args{"PC", "--settings", Settings, "--log", Log};
        if (headless)
            args << "--headless";
        Run.Program.start(Run.Dir.filePath(Run.ExeName), args);
        ASSERT_TRUE(Run.Program.waitForStarted(10000));
        ASSERT_TRUE(WaitUntil([&] {
            return Read(Log).find("*** Program started ***") != std::string::npos &&
                   AcceptsConnections(port);
        })) << Read(Log);
    }

    int Stop() { return Run.StopProgram(); }

    // One line the program logs: a command it does not know.
    void CauseLogLine(uint16_t port, const std::string& text) {
        Run.Port = port;
        Run.Send({text});
    }

    ProgramRun Run;
    QString Settings;
    QString Log;
};

struct SaveCase {
    const char* Name;
    bool Headless;
};

class SettingsWriteBack : public ::testing::TestWithParam<SaveCase> {};

// Values edited while the program runs stay: the stop writes only what the
// run changed, into the file as it is then.
TEST_P(SettingsWriteBack, EditsMadeWhileRunningAreKept) {
    DayTwo day;
    day.Run.StartBoard();
    Write(day.Settings, day.TypicalSettings(day.Run.Port));
    day.Start(GetParam().Headless, day.Run.Port);

    const uint16_t newPort = FreeTcpPort();
    std::string edited = day.TypicalSettings(newPort);
    edited.replace(edited.find("TLEDCzasOdczekania=5"), 20, "TLEDCzasOdczekania=77");
    edited.replace(edited.find(day.Run.Pty.toStdString()), day.Run.Pty.size(), "/dev/ttyUSB7");
    edited += "; added later\r\n";
    Write(day.Settings, edited);
    EXPECT_EQ(day.Stop(), 0);
    const std::string now = Read(day.Settings);
    for (const std::string& kept :
         {"Port=" + std::to_string(newPort) + "\r\n", std::string("TLEDCzasOdczekania=77\r\n"),
          std::string("TLEDPortCOM=/dev/ttyUSB7\r\n"), std::string("; added later\r\n")})
        EXPECT_NE(now.find(kept), std::string::npos) << kept << " lost:\n" << now;
    if (GetParam().Headless) {
        EXPECT_EQ(now, edited) << "a headless run changes no window keys";
    }
}

// A run that changed nothing leaves the file as it was, byte for byte and
// not even replaced.
TEST_P(SettingsWriteBack, AnUnchangedRunLeavesTheFileUntouched) {
    DayTwo day;
    day.Run.StartBoard();
    const std::string settings = day.TypicalSettings(day.Run.Port);
    Write(day.Settings, settings);
    struct stat before {};
    ASSERT_EQ(::stat(day.Settings.toUtf8().constData(), &before), 0);
    day.Start(GetParam().Headless, day.Run.Port);
    EXPECT_EQ(day.Stop(), 0);
    EXPECT_EQ(Read(day.Settings), settings);
    struct stat after {};
    ASSERT_EQ(::stat(day.Settings.toUtf8().constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

INSTANTIATE_TEST_SUITE_P(Runs, SettingsWriteBack,
                         ::testing::Values(SaveCase{"headless", true}, SaveCase{"windows", false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A settings file that is a link stays one, and a run that changed nothing
// leaves its target as it was (the save through a link is tested with the
// tool window, where a run can change a value).
TEST(SettingsWriteBackLink, ASymlinkedFileStaysALink) {
    DayTwo day;
    day.Run.StartBoard();
    const QString target = day.Run.Dir.filePath("real/board.INI");
    ASSERT_TRUE(QDir(day.Run.Dir.path()).mkpath("real"));
    const std::string settings = day.TypicalSettings(day.Run.Port);
    Write(target, settings);
    fs::create_symlink("real/board.INI", day.Settings.toStdString());
    day.Start(false, day.Run.Port);
    EXPECT_EQ(day.Stop(), 0);
    EXPECT_TRUE(fs::is_symlink(day.Settings.toStdString()));
    EXPECT_EQ(Read(target), settings);
    EXPECT_EQ(QDir(day.Run.Dir.filePath("real")).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// The log as tools and people treat it between and during runs.
struct LogCase {
    const char* Name;
    // Done while the program runs, before it logs one more line.
    std::function<void(const QString& log)> Meddle;
    // Checked on the log folder after the stop.
    std::function<void(const QString& log)> Check;
};

class LogFromOutside : public ::testing::TestWithParam<LogCase> {};

TEST_P(LogFromOutside, TheRunGoesOnLoggingIntoAFileUnderItsName) {
    DayTwo day;
    day.Log = day.Run.Dir.filePath("logs/board.log");
    Write(day.Settings, "[General]\r\nPort=" + std::to_string(day.Run.Port) + "\r\n");
    ASSERT_TRUE(QDir(day.Run.Dir.path()).mkpath("logs"));
    day.Start(true, day.Run.Port);
    GetParam().Meddle(day.Log);
    day.CauseLogLine(day.Run.Port, "after the meddling");
    ASSERT_TRUE(WaitUntil([&] {
        return Read(day.Log).find("after the meddling") != std::string::npos;
    })) << Read(day.Log);
    EXPECT_EQ(day.Stop(), 0);
    const std::string log = Read(day.Log);
    EXPECT_EQ(log.find('\0'), std::string::npos) << "NUL bytes in the log";
    EXPECT_NE(log.find("*** Program stopped ***"), std::string::npos) << log;
    // The run's start line heads every file of the run.
    EXPECT_NE(log.find("*** Program started ***"), std::string::npos) << log;
    GetParam().Check(day.Log);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogFromOutside,
    ::testing::Values(LogCase{"truncated",
                              [](const QString& log) {
                                  // logrotate's copytruncate: copied, then cut to nothing.
                                  QFile::copy(log, log + ".copy");
                                  ASSERT_TRUE(QFile(log).resize(0));
                              },
                              [](const QString& log) {
                                  EXPECT_LT(Read(log).size(), Read(log + ".copy").size() + 400);
                              }},
                      LogCase{"moved",
                              [](const QString& log) {
                                  ASSERT_TRUE(QFile::rename(log, log + ".moved"));
                              },
                              [](const QString& log) {
                                  EXPECT_EQ(Read(log + ".moved").find("after the meddling"),
                                            std::string::npos);
                              }},
                      LogCase{"folder removed",
                              [](const QString& log) {
                                  fs::remove_all(fs::path(log.toStdString()).parent_path());
                              },
                              [](const QString&) {}}),
    [](const auto& info) {
        std::string name = info.param.Name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// The log of the run before is evidence: it is kept, and the ones before it.
TEST(LogOfThePreviousRun, IsKeptAsDotOneAndOlderOnesShift) {
    DayTwo day;
    Write(day.Settings, "[General]\r\nPort=" + std::to_string(day.Run.Port) + "\r\n");
    for (const char* run : {"first run", "second run", "third run"}) {
        day.Start(true, day.Run.Port);
        day.CauseLogLine(day.Run.Port, run);
        ASSERT_TRUE(WaitUntil([&] { return Read(day.Log).find(run) != std::string::npos; }));
        EXPECT_EQ(day.Stop(), 0);
    }
    const std::string current = Read(day.Log);
    EXPECT_NE(current.find("third run"), std::string::npos);
    EXPECT_EQ(Count(current, "*** Program started ***"), 1) << current;
    const std::string previous = Read(day.Log + ".1");
    EXPECT_NE(previous.find("second run"), std::string::npos) << previous;
    EXPECT_NE(previous.find("*** Program stopped ***"), std::string::npos) << previous;
    EXPECT_NE(Read(day.Log + ".2").find("first run"), std::string::npos);
}

// A save killed half-way left its temporary file: the next start removes
// it and says so, and leaves files that are not its own.
TEST(StaleTemporaryFiles, AreRemovedAtStart) {
    DayTwo day;
    Write(day.Settings, "[General]\r\nPort=" + std::to_string(day.Run.Port) + "\r\n");
    const QString stale = day.Run.Dir.filePath(".board.INI.Ab3xYz");
    const QString foreign = day.Run.Dir.filePath(".board.INI.orig");
    Write(stale, "[General]\r\nPort=1\r\n");
    Write(foreign, "kept");
    day.Start(true, day.Run.Port);
    EXPECT_TRUE(WaitUntil([&] {
        return Read(day.Log).find(".board.INI.Ab3xYz") != std::string::npos;
    })) << Read(day.Log);
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(QFile::exists(foreign));
    EXPECT_EQ(day.Stop(), 0);
}

// Two boards set up on one device: the second is told which process holds
// it, by the check and by a start alike.
TEST(SerialDeviceHeld, TheCheckAndASecondBoardNameTheHolder) {
    DayTwo first;
    first.Run.StartBoard();
    Write(first.Settings, first.TypicalSettings(first.Run.Port));
    first.Start(true, first.Run.Port);
    ASSERT_TRUE(WaitUntil([&] { return first.Run.Frames().size() > 1; }));
    const std::string holder =
        "is in use by another process, pid " + std::to_string(first.Run.Program.processId());

    DayTwo second;
    const uint16_t port = FreeTcpPort();
    std::string settings = first.TypicalSettings(port);
    Write(second.Settings, settings);
    second.Run.Program.start(second.Run.Dir.filePath(second.Run.ExeName),
                             {"--check-config", "--settings", second.Settings});
    ASSERT_TRUE(second.Run.Program.waitForFinished(20000));
    const std::string report = second.Run.Program.readAllStandardOutput().toStdString();
    EXPECT_EQ(second.Run.Program.exitCode(), 1) << report;
    EXPECT_NE(report.find(holder), std::string::npos) << report;

    second.Start(true, port);
    EXPECT_TRUE(WaitUntil([&] { return Read(second.Log).find(holder) != std::string::npos; }))
        << Read(second.Log);
    EXPECT_EQ(second.Stop(), 0);
    EXPECT_EQ(first.Stop(), 0);
}

bool ValidUtf8(const std::string& bytes) {
    QStringDecoder decoder(QStringConverter::Utf8);
    const QString text = decoder.decode(QByteArrayView(bytes.data(), std::ssize(bytes)));
    return !decoder.hasError();
}

// Under the journal standard error carries UTF-8 with a syslog priority and
// no time of its own; the service manager hears the link's state.
TEST(Journal, LinesInUtf8WithPriorityAndTheLinkStateAsStatus) {
    DayTwo day;
    const QString missing = day.Run.Dir.filePath("no-such-adapter");
    const uint16_t second = FreeTcpPort();
    // A board whose adapter is missing: the error box's Polish text.
    Write(day.Settings,
          "[General]\r\nPort=" + std::to_string(day.Run.Port) +
              "\r\n[Tablica LED]\r\nTablicaLED=1\r\nTLEDPortCOM=" + missing.toStdString() + "\r\n");
    const QString stderrFile = day.Run.Dir.filePath("stderr");
    Write(stderrFile, "");
    struct stat info {};
    ASSERT_EQ(::stat(stderrFile.toUtf8().constData(), &info), 0);
    QProcessEnvironment env = day.Run.Program.processEnvironment();
    env.insert("JOURNAL_STREAM", QStringLiteral("%1:%2").arg(info.st_dev).arg(info.st_ino));
    day.Run.Program.setProcessEnvironment(env);
    day.Run.Program.setStandardErrorFile(stderrFile, QIODevice::Append);
    day.Start(true, day.Run.Port);
    ASSERT_TRUE(WaitUntil([&] { return Read(stderrFile).find("zaj") != std::string::npos; }));
    EXPECT_EQ(day.Stop(), 0);

    const std::string err = Read(stderrFile);
    ASSERT_TRUE(ValidUtf8(err)) << err;
    EXPECT_NE(err.find("<3>B\xC5\x82\xC4\x85"
                       "d - Port "),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("zaj\xC4\x99ty"), std::string::npos) << err;
    EXPECT_NE(err.find("<4>Cannot open LED board port " + missing.toStdString() +
                       ": the device does not exist"),
              std::string::npos)
        << err;
    std::size_t start = 0;
    while (start < err.size()) {
        const std::size_t end = err.find('\n', start);
        const std::string line = err.substr(start, end - start);
        EXPECT_TRUE(line.size() > 3 && line[0] == '<' && line[2] == '>' &&
                    (line[1] == '3' || line[1] == '4' || line[1] == '6'))
            << line;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }

    // The same program on the virtual board, with a manager listening.
    DayTwo board;
    board.Run.UseLink();
    board.Run.StartBoard({"--replug-after", "600000"});
    Write(board.Settings, "[General]\r\nPort=" + std::to_string(second) +
                              "\r\n[Tablica LED]\r\nTablicaLED=1\r\nTLEDPortCOM=" +
                              board.Run.Link.toStdString() + "\r\nTLEDCzasOdczekania=5\r\n");
    FakeManager manager;
    ASSERT_TRUE(manager.Bound());
    QProcessEnvironment managed = board.Run.Program.processEnvironment();
    managed.insert("NOTIFY_SOCKET", QString::fromStdString(manager.Path()));
    board.Run.Program.setProcessEnvironment(managed);
    board.Start(true, second);
    std::vector<std::string> heard;
    auto heardStatus = [&](const std::string& status) {
        return WaitUntil([&] {
            for (std::string& message : manager.Drain())
                heard.push_back(std::move(message));
            for (const std::string& message : heard)
                if (message.find("STATUS=" + status) != std::string::npos)
                    return true;
            return false;
        });
    };
    const std::string link = board.Run.Link.toStdString();
    EXPECT_TRUE(heardStatus("board answering on " + link));
    board.Run.SignalBoard(SIGUSR2); // unplugged
    EXPECT_TRUE(heardStatus("port " + link + " lost"));
    heard.clear();
    board.Run.SignalBoard(SIGUSR2); // plugged in again
    EXPECT_TRUE(heardStatus("board answering on " + link));
    EXPECT_EQ(board.Stop(), 0);
}

} // namespace

// The built program started as a depot PC starts it, in hostile conditions:
// no display, broken fonts, a board that does not answer, settings and log
// paths it cannot use. In every case it serves (or, headless without its
// port, exits 1), ends within 5 s of SIGTERM, and leaves the old settings
// as they were.
#include "ProgramRun.h"
#include "TestHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ReadFile(const QString& path) {
    return ReadWholeFile(path.toStdString());
}

void WriteFile(const QString& path, const std::string& bytes) {
    ASSERT_TRUE(WriteWholeFile(path.toStdString(), bytes)) << path.toStdString();
}

enum class Mode { Windows, Headless, NoDisplay };

struct HostileStart {
    const char* Name;
    Mode How;
    // Prepares the folder; returns nothing. `run` gives the paths.
    std::function<void(ProgramRun& run, QString& settings, QString& log)> Prepare;
    bool ExpectListening = true;
    // The settings file must stay byte for byte as it was.
    bool SettingsLeftAlone = false;
};

class UnattendedTest : public ::testing::TestWithParam<HostileStart> {};

QProcessEnvironment Environment(Mode how) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("NOTIFY_SOCKET");
    if (how == Mode::NoDisplay)
        env.remove("QT_QPA_PLATFORM");
    else
        env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

std::string BaseSettings(uint16_t port, const std::string& layout) {
    return "; kept by hand\r\n[General]\r\nPort=" + std::to_string(port) +
           "\r\nHideToolWindow=0\r\n[Tablica LED]\r\nTablicaLED=0\r\nTLEDPortCOM=\r\n"
           "TLEDPlikKonfig=" +
           layout + "\r\n[Tables]\r\nUseTable=12\r\n";
}

// A pseudo-terminal nobody answers on: a board switched off or cut off.
QString SilentBoardPort() {
    static const int master = [] {
        const int fd = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(fd);
        ::unlockpt(fd);
        return fd;
    }();
    return QString::fromLocal8Bit(::ptsname(master));
}

// A layout beside its fonts, with the first font replaced by `font` (or
// left out when `font` is null).
std::string LayoutWithFont(ProgramRun& run, const char* font) {
    QDir(run.Dir.path()).mkpath("layouts");
    QDir(run.Dir.path()).mkpath("fonts");
    const QString data = QStringLiteral(LEDBOARD_DATA_DIR);
    QFile::copy(data + "/layouts/default.ini", run.Dir.filePath("layouts/default.ini"));
    for (const char* name : {"LEDText8.FNT", "LEDDigits16.FNT", "LEDDigits9.FNT"})
        QFile::copy(data + "/fonts/" + name, run.Dir.filePath(QString("fonts/") + name));
    const QString first = run.Dir.filePath("fonts/LEDText8.FNT");
    QFile::remove(first);
    if (font)
        WriteFile(first, font);
    return run.Dir.filePath("layouts/default.ini").toStdString();
}

// True when every line of `old` is still in `now`, but for lines starting
// with `rewritten` (a value the program corrects).
bool KeptEveryLine(const std::string& old, const std::string& now, const std::string& rewritten) {
    std::istringstream lines(old);
    std::string line;
    while (std::getline(lines, line)) {
        if (!rewritten.empty() && line.rfind(rewritten, 0) == 0)
            continue;
        if (now.find(line + "\n") == std::string::npos)
            return false;
    }
    return true;
}

TEST_P(UnattendedTest, ServesAndEndsWithinFiveSecondsOfSigterm) {
    const HostileStart& c = GetParam();
    ProgramRun run;
    QString settings = run.Dir.filePath("board.INI");
    QString log = run.Dir.filePath("board.log");
    WriteFile(settings, BaseSettings(run.Port, LEDBOARD_DATA_DIR "/layouts/default.ini"));
    c.Prepare(run, settings, log);
    if (c.ExpectListening && AcceptsConnections(run.Port))
        GTEST_SKIP() << "port " << run.Port << " is taken by another program";
    const std::string oldSettings = ReadFile(settings);
    const QString errorFile = run.Dir.filePath("stderr.txt");
    run.Program.setStandardErrorFile(errorFile);

    QStringList args{"--settings", settings, "--log", log};
    if (c.How == Mode::Headless)
        args.prepend("--headless");
    run.Program.setProcessEnvironment(Environment(c.How));
    run.Program.start(run.Dir.filePath(run.ExeName), args);
    ASSERT_TRUE(run.Program.waitForStarted(10000));

    if (!c.ExpectListening) {
        ASSERT_TRUE(run.Program.waitForFinished(20000));
        EXPECT_EQ(run.Program.exitCode(), 1);
        // A run that never served leaves its settings as they were.
        EXPECT_EQ(ReadFile(settings), oldSettings);
        EXPECT_NE(ReadFile(errorFile).find("OnListenException"), std::string::npos);
        return;
    }
    ASSERT_TRUE(WaitUntil([&] { return AcceptsConnections(run.Port); }, 20000))
        << ReadFile(errorFile);
    // One client's line, then a second client's: both handled.
    run.Send({"CM_UpdateDisplayBitmap;1;Job;17;A;B;0;0"});
    run.Send({"probe_second_client;1"});
    // Headless runs write every log line to standard error as well.
    const auto seen = [&] {
        const std::string all = ReadFile(log) + ReadFile(errorFile);
        return all.find("probe_second_client") != std::string::npos;
    };
    EXPECT_TRUE(WaitUntil(seen, 20000)) << ReadFile(errorFile);

    SignalProcess(run.Program, SIGTERM);
    EXPECT_TRUE(run.Program.waitForFinished(5000)) << "still running 5 s after SIGTERM";
    const std::string now = ReadFile(settings);
    // Either left as it was, or rewritten with every old line kept (the
    // table number is held within 1..8).
    EXPECT_TRUE(KeptEveryLine(oldSettings, now, "UseTable=")) << now;
    if (c.SettingsLeftAlone) {
        EXPECT_EQ(now, oldSettings);
    }
    EXPECT_FALSE(QFileInfo(settings).isFile() && now.empty());
}

INSTANTIATE_TEST_SUITE_P(
    HostileStarts, UnattendedTest,
    ::testing::Values(
        HostileStart{"no display and no platform", Mode::NoDisplay, [](auto&, auto&, auto&) {}},
        HostileStart{"garbage font", Mode::Windows,
                     [](ProgramRun& r, QString& s, QString&) {
                         WriteFile(s, BaseSettings(r.Port, LayoutWithFont(r, "garbage bytes!")));
                     }},
        HostileStart{"truncated font", Mode::Windows,
                     [](ProgramRun& r, QString& s, QString&) {
                         const std::string whole =
                             ReadFile(LEDBOARD_DATA_DIR "/fonts/LEDText8.FNT");
                         const std::string cut = whole.substr(0, whole.size() / 3);
                         WriteFile(s, BaseSettings(r.Port, LayoutWithFont(r, cut.c_str())));
                     }},
        HostileStart{"missing fonts", Mode::Windows,
                     [](ProgramRun& r, QString& s, QString&) {
                         WriteFile(s, BaseSettings(r.Port, LayoutWithFont(r, nullptr)));
                     }},
        HostileStart{"board not answering, boxes on", Mode::Windows,
                     [](ProgramRun& r, QString& s, QString&) {
                         std::string text =
                             BaseSettings(r.Port, LEDBOARD_DATA_DIR "/layouts/default.ini");
                         const std::string off = "TablicaLED=0\r\nTLEDPortCOM=\r\n";
                         text.replace(text.find(off), off.size(),
                                      "TablicaLED=1\r\nTLEDPortCOM=" +
                                          SilentBoardPort().toStdString() + "\r\n");
                         WriteFile(s, text);
                     }},
        HostileStart{"port missing, headless", Mode::Headless,
                     [](ProgramRun& r, QString& s, QString&) {
                         std::string text =
                             BaseSettings(r.Port, LEDBOARD_DATA_DIR "/layouts/default.ini");
                         const std::string off = "TablicaLED=0\r\nTLEDPortCOM=\r\n";
                         text.replace(text.find(off), off.size(),
                                      "TablicaLED=1\r\nTLEDPortCOM=/dev/ledboard-none\r\n");
                         WriteFile(s, text);
                     }},
        HostileStart{"settings path is a folder", Mode::Headless,
                     [](ProgramRun& r, QString& s, QString&) {
                         s = r.Dir.filePath("folder.INI");
                         r.Port = 5000; // no settings: the default port
                         QDir(r.Dir.path()).mkpath("folder.INI");
                     }},
        HostileStart{
            "settings not writable", Mode::Headless,
            [](ProgramRun&, QString& s, QString&) { ::chmod(s.toLocal8Bit().constData(), 0444); },
            true, true},
        HostileStart{"log not creatable", Mode::Headless,
                     [](ProgramRun& r, QString&, QString& l) {
                         l = r.Dir.filePath("no/such/folder/board.log");
                     }},
        HostileStart{"port taken, headless", Mode::Headless,
                     [](ProgramRun& r, QString& s, QString&) {
                         static QTcpServer holder;
                         holder.close();
                         holder.listen(QHostAddress::AnyIPv4, 0);
                         r.Port = holder.serverPort();
                         WriteFile(s,
                                   BaseSettings(r.Port, LEDBOARD_DATA_DIR "/layouts/default.ini"));
                     },
                     false}),
    [](const ::testing::TestParamInfo<HostileStart>& info) { return std::to_string(info.index); });

} // namespace

namespace {

// A command line the program does not understand ends it before anything
// starts: the usage on standard error, status 2, no log written.
TEST(CommandLine, UnknownOrIncompleteOptionsEndWithTheUsageAndStatusTwo) {
    const std::vector<QStringList> lines = {{"--no-such-option"},
                                            {"--settings"},
                                            {"--headless", "--log"},
                                            {"--status-port", "70000"},
                                            {"-x"}};
    for (const QStringList& args : lines) {
        ProgramRun run;
        run.Program.setProcessEnvironment(Environment(Mode::NoDisplay));
        run.Program.start(run.Dir.filePath(run.ExeName), args);
        ASSERT_TRUE(run.Program.waitForFinished(10000)) << args.join(' ').toStdString();
        EXPECT_EQ(run.Program.exitCode(), 2) << args.join(' ').toStdString();
        EXPECT_TRUE(run.Program.readAllStandardError().contains("Usage: ledboard"))
            << args.join(' ').toStdString();
        EXPECT_FALSE(QFile::exists(run.Dir.filePath(run.ExeName + ".log")));
    }
}

// Two boards from one installed binary: the single-instance lock follows
// the settings file, so a second settings file runs beside the first, and
// the same one a second time ends at once.
TEST(CommandLine, OneInstancePerSettingsFile) {
    ProgramRun run;
    const QString first = run.Dir.filePath("first.INI");
    const QString second = run.Dir.filePath("second.INI");
    const uint16_t otherPort = FreeTcpPort();
    WriteFile(first, BaseSettings(run.Port, LEDBOARD_DATA_DIR "/layouts/default.ini"));
    WriteFile(second, BaseSettings(otherPort, LEDBOARD_DATA_DIR "/layouts/default.ini"));
    const QString exe = run.Dir.filePath(run.ExeName);
    run.Program.setProcessEnvironment(Environment(Mode::Headless));
    run.Program.start(exe, {"--headless", "--settings", first, "--log", first + ".log"});
    ASSERT_TRUE(WaitUntil([&] { return AcceptsConnections(run.Port); }, 20000));

    QProcess again;
    again.setProcessEnvironment(Environment(Mode::Headless));
    again.start(exe, {"--headless", "--settings", first, "--log", first + ".2.log"});
    ASSERT_TRUE(again.waitForFinished(10000));
    EXPECT_EQ(again.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(first + ".2.log"));

    QProcess other;
    other.setProcessEnvironment(Environment(Mode::Headless));
    other.start(exe, {"--headless", "--settings", second, "--log", second + ".log"});
    EXPECT_TRUE(WaitUntil([&] { return AcceptsConnections(otherPort); }, 20000));
    SignalProcess(other, SIGTERM);
    EXPECT_TRUE(other.waitForFinished(5000));
    SignalProcess(run.Program, SIGTERM);
    EXPECT_TRUE(run.Program.waitForFinished(5000));
}

} // namespace

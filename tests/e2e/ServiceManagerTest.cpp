// The built program as a service manager runs it: the test is the manager,
// with a datagram socket of its own as NOTIFY_SOCKET and a watchdog
// interval; and --check-config as the IT person runs it before a start.
#include "FakeServiceManager.h"
#include "ProgramRun.h"
#include "TestHelpers.h"

#include <QFile>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <csignal>
#include <set>

namespace {

void WriteFile(const QString& path, const std::string& bytes) {
    ASSERT_TRUE(WriteWholeFile(path.toStdString(), bytes)) << path.toStdString();
}

std::string Settings(const std::string& port, const std::string& boardLines) {
    return "[General]\r\nPort=" + port + "\r\n[Tablica LED]\r\n" + boardLines +
           "TLEDPlikKonfig=" LEDBOARD_DATA_DIR "/layouts/default.ini\r\n";
}

TEST(ServiceManager, ReadyOnceListeningPingsWhileTheLoopTurnsStoppingAtTheEnd) {
    ProgramRun run;
    run.StartBoard();
    const QString settings = run.Dir.filePath("board.INI");
    WriteFile(settings, Settings(std::to_string(run.Port),
                                 "TablicaLED=1\r\nTLEDPortCOM=" + run.Pty.toStdString() +
                                     "\r\nTLEDCzasOdczekania=5\r\n"));
    FakeManager manager;
    ASSERT_TRUE(manager.Bound());
    QProcessEnvironment env = run.Program.processEnvironment();
    env.insert("NOTIFY_SOCKET", QString::fromStdString(manager.Path()));
    env.insert("WATCHDOG_USEC", "400000"); // a ping every 200 ms
    env.remove("WATCHDOG_PID");
    run.Program.setProcessEnvironment(env);
    run.Program.start(run.Dir.filePath(run.ExeName),
                      {"--headless", "--settings", settings, "--log", run.Dir.filePath("l.log")});
    ASSERT_TRUE(run.Program.waitForStarted(10000));

    // The first word is READY, and by then the command port takes clients.
    std::vector<std::string> heard;
    ASSERT_TRUE(WaitUntil([&] {
        for (std::string& message : manager.Drain())
            heard.push_back(std::move(message));
        return !heard.empty();
    }));
    EXPECT_EQ(heard.front(), "READY=1");
    EXPECT_TRUE(AcceptsConnections(run.Port));
    EXPECT_GE(CountOf(manager.CollectFor(1000), "WATCHDOG=1"), 3);

    // A program that does not run pets no watchdog; going on, it does again.
    SignalProcess(run.Program, SIGSTOP);
    manager.CollectFor(100);
    EXPECT_EQ(CountOf(manager.CollectFor(800), "WATCHDOG=1"), 0);
    SignalProcess(run.Program, SIGCONT);
    EXPECT_GE(CountOf(manager.CollectFor(1000), "WATCHDOG=1"), 2);

    SignalProcess(run.Program, SIGTERM);
    ASSERT_TRUE(run.Program.waitForFinished(5000));
    EXPECT_EQ(run.Program.exitCode(), 0);
    EXPECT_EQ(CountOf(manager.Drain(), "STOPPING=1"), 1);
}

// A value the program cannot use is said once in the log at every start,
// so that a typing error is not a silent default.
struct UnusableCase {
    const char* StatusSection;
    const char* Said;
};

class UnusableValueAtStart : public ::testing::TestWithParam<UnusableCase> {};

// Said once, and the start line does not promise what will not be there.
TEST_P(UnusableValueAtStart, IsLoggedOnceAndTheStartLineAgrees) {
    ProgramRun run;
    const QString settings = run.Dir.filePath("board.INI");
    const QString log = run.Dir.filePath("board.log");
    WriteFile(settings, Settings(std::to_string(run.Port), "TablicaLED=0\r\n") + "[Status]\r\n" +
                            GetParam().StatusSection);
    run.Program.start(run.Dir.filePath(run.ExeName),
                      {"--headless", "--settings", settings, "--log", log});
    ASSERT_TRUE(WaitUntil([&] { return AcceptsConnections(run.Port); }));
    SignalProcess(run.Program, SIGTERM);
    ASSERT_TRUE(run.Program.waitForFinished(5000));
    const std::string text = ReadWholeFile(log.toStdString());
    const std::string said = GetParam().Said;
    const auto first = text.find(said);
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(said, first + said.size()), std::string::npos) << text;
    EXPECT_NE(text.find("; no status page\r\n"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Values, UnusableValueAtStart,
                         ::testing::Values(UnusableCase{"Port=none\r\n",
                                                        "[Status] Port = 'none' is not a number"},
                                           UnusableCase{"Port=8099\r\nAddress=999.1.1.1\r\n",
                                                        "Status page: '999.1.1.1' is no address"}),
                         [](const ::testing::TestParamInfo<UnusableCase>& info) {
                             return info.index == 0 ? "port" : "address";
                         });

// What --check-config calls a problem is what a start logs about the same
// file, sentence for sentence: both read it with the same readers.
TEST(ServiceManager, TheCheckAndTheStartNameTheSameProblems) {
    const std::string board = "[Tablica LED]\r\nTablicaLED=0\r\nTLEDPlikKonfig=" LEDBOARD_DATA_DIR
                              "/layouts/default.ini\r\n";
    for (const std::string& general :
         {std::string("ListenAddress=192.168.5.300\r\nAllowFrom=10.0.0.0/8, 192.168.5.0/33\r\n"),
          std::string("ClientEncoding=latin2\r\nMaxConnections=0\r\nPrt=5001\r\n")}) {
        ProgramRun run;
        const QString settings = run.Dir.filePath("board.INI");
        WriteFile(settings, "[General]\r\nPort=" + std::to_string(run.Port) + "\r\n" + general +
                                board +
                                "[Status]\r\nPort=8080\r\nAddress=depot-pc\r\n[Tabels]\r\n");
        run.Program.start(run.Dir.filePath(run.ExeName),
                          {"--check-config", "--settings", settings});
        ASSERT_TRUE(run.Program.waitForFinished(20000));
        std::set<std::string> checked;
        for (const QByteArray& line : run.Program.readAllStandardOutput().split('\n'))
            if (line.startsWith("Problem: "))
                checked.insert(line.mid(9).toStdString());

        const QString log = run.Dir.filePath("board.log");
        run.Program.start(run.Dir.filePath(run.ExeName),
                          {"--headless", "--settings", settings, "--log", log});
        ASSERT_TRUE(WaitUntil([&] {
            return ReadWholeFile(log.toStdString()).find("Status page") != std::string::npos;
        }));
        // A start that cannot listen has ended by itself (status 1).
        if (run.Program.state() != QProcess::NotRunning) {
            SignalProcess(run.Program, SIGTERM);
            ASSERT_TRUE(run.Program.waitForFinished(5000));
        }
        std::set<std::string> started;
        const std::string text = ReadWholeFile(log.toStdString());
        for (auto at = text.find(" Settings: "); at != std::string::npos;
             at = text.find(" Settings: ", at + 1))
            started.insert(text.substr(at + 11, text.find("\r\n", at) - at - 11));
        EXPECT_GE(checked.size(), 4u) << general;
        EXPECT_EQ(checked, started) << general << text;
    }
}

// The installed check on settings files as an IT person may leave them.
struct CheckCase {
    const char* Name;
    std::string Settings;
    int Status;
    const char* Printed; // a text the report holds
    // Arguments before the options (a path given without --settings).
    QStringList Before = {};
    bool NoFile = false; // the settings file is not there
};

class ConfigCheckRun : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ConfigCheckRun, PrintsTheSettingsAndTheProblemAndExitsAccordingly) {
    const CheckCase& c = GetParam();
    ProgramRun run;
    const QString settings = run.Dir.filePath("board.INI");
    if (!c.NoFile)
        WriteFile(settings, c.Settings);
    run.Program.start(run.Dir.filePath(run.ExeName),
                      c.Before + QStringList{"--check-config", "--settings", settings});
    ASSERT_TRUE(run.Program.waitForFinished(20000));
    const std::string out = run.Program.readAllStandardOutput().toStdString() +
                            run.Program.readAllStandardError().toStdString();
    EXPECT_EQ(run.Program.exitCode(), c.Status) << out;
    EXPECT_NE(out.find(c.Printed), std::string::npos) << out;
    // A report prints the settings in effect with where each came from.
    if (c.Status != 2 && !c.NoFile) {
        EXPECT_NE(out.find("TLEDPortCOM"), std::string::npos) << out;
    }
    // A check starts nothing: no log, no listening, the file as it was.
    EXPECT_FALSE(QFile::exists(run.Dir.filePath(run.ExeName + ".log")));
    if (!c.NoFile) {
        EXPECT_EQ(ReadWholeFile(settings.toStdString()), c.Settings);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ConfigCheckRun,
    ::testing::Values(
        CheckCase{"good", Settings("5000", "TablicaLED=1\r\nTLEDPortCOM=/dev/null\r\n"), 0, "Port"},
        CheckCase{"port not a number", Settings("50x0", "TablicaLED=0\r\n"), 1, "50x0"},
        CheckCase{"port out of range", Settings("70000", "TablicaLED=0\r\n"), 1, "70000"},
        CheckCase{"missing device",
                  Settings("5000", "TablicaLED=1\r\nTLEDPortCOM=/dev/ledboard-none\r\n"), 1,
                  "/dev/ledboard-none"},
        CheckCase{"missing layout",
                  "[Tablica LED]\r\nTablicaLED=0\r\nTLEDPlikKonfig=/nonexistent/l.ini\r\n", 1,
                  "/nonexistent/l.ini"},
        // What a start cannot use, though each is a well-formed line.
        CheckCase{"listen address",
                  Settings("5000", "") + "[General]\r\nListenAddress=192.168.5.300\r\n", 1,
                  "'192.168.5.300' is not an IPv4 or IPv6 address"},
        CheckCase{"allow-list entry",
                  Settings("5000", "") + "[General]\r\nAllowFrom=192.168.5.0/33\r\n", 1,
                  "AllowFrom: '192.168.5.0/33' is no address or network"},
        CheckCase{"status address",
                  Settings("5000", "") + "[Status]\r\nPort=8080\r\nAddress=depot-pc\r\n", 1,
                  "Status page: 'depot-pc' is no address"},
        CheckCase{"client encoding",
                  Settings("5000", "") + "[General]\r\nClientEncoding=latin2\r\n", 1,
                  "ClientEncoding: 'latin2' is unknown"},
        CheckCase{"misspelt section", "[TablicaLED]\r\nTablicaLED=1\r\n", 1,
                  "[TablicaLED]: unknown section, did you mean [Tablica LED]?"},
        CheckCase{"misspelt key", Settings("5000", "TLEDPortCM=/dev/null\r\n"), 1,
                  "[Tablica LED] TLEDPortCM: unknown key, did you mean TLEDPortCOM?"},
        CheckCase{"missing file", "", 1, "board.INI does not exist", {}, true},
        CheckCase{"stray argument",
                  Settings("5000", "TablicaLED=0\r\n"),
                  2,
                  "takes no argument '/etc/ledboard/ledboard.INI'",
                  {"/etc/ledboard/ledboard.INI"}}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::to_string(info.index); });

} // namespace

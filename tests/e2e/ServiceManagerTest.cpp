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
    const auto pid = static_cast<pid_t>(run.Program.processId());
    ::kill(pid, SIGSTOP);
    manager.CollectFor(100);
    EXPECT_EQ(CountOf(manager.CollectFor(800), "WATCHDOG=1"), 0);
    ::kill(pid, SIGCONT);
    EXPECT_GE(CountOf(manager.CollectFor(1000), "WATCHDOG=1"), 2);

    ::kill(pid, SIGTERM);
    ASSERT_TRUE(run.Program.waitForFinished(5000));
    EXPECT_EQ(run.Program.exitCode(), 0);
    EXPECT_EQ(CountOf(manager.Drain(), "STOPPING=1"), 1);
}

// A value the program cannot use is said once in the log at every start,
// so that a typing error is not a silent default.
TEST(ServiceManager, UnusableSettingsValuesAreLoggedOnceAtStart) {
    ProgramRun run;
    const QString settings = run.Dir.filePath("board.INI");
    const QString log = run.Dir.filePath("board.log");
    WriteFile(settings,
              Settings(std::to_string(run.Port), "TablicaLED=0\r\n") + "[Status]\r\nPort=none\r\n");
    run.Program.start(run.Dir.filePath(run.ExeName),
                      {"--headless", "--settings", settings, "--log", log});
    ASSERT_TRUE(WaitUntil([&] { return AcceptsConnections(run.Port); }));
    ::kill(static_cast<pid_t>(run.Program.processId()), SIGTERM);
    ASSERT_TRUE(run.Program.waitForFinished(5000));
    const std::string text = ReadWholeFile(log.toStdString());
    const std::string said = "Settings: [Status] Port = 'none' is not a number";
    const auto first = text.find(said);
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(said, first + said.size()), std::string::npos) << text;
}

// The installed check on settings files as an IT person may leave them.
struct CheckCase {
    const char* Name;
    std::string Settings;
    int Status;
    const char* Printed; // a text the report holds
};

class ConfigCheckRun : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ConfigCheckRun, PrintsTheSettingsAndTheProblemAndExitsAccordingly) {
    const CheckCase& c = GetParam();
    ProgramRun run;
    const QString settings = run.Dir.filePath("board.INI");
    WriteFile(settings, c.Settings);
    run.Program.start(run.Dir.filePath(run.ExeName), {"--check-config", "--settings", settings});
    ASSERT_TRUE(run.Program.waitForFinished(20000));
    const std::string out = run.Program.readAllStandardOutput().toStdString();
    EXPECT_EQ(run.Program.exitCode(), c.Status) << out;
    EXPECT_NE(out.find(c.Printed), std::string::npos) << out;
    // Every run prints the settings in effect with where each came from.
    EXPECT_NE(out.find("TLEDPortCOM"), std::string::npos) << out;
    // A check starts nothing: no log, no listening, the file as it was.
    EXPECT_FALSE(QFile::exists(run.Dir.filePath(run.ExeName + ".log")));
    EXPECT_EQ(ReadWholeFile(settings.toStdString()), c.Settings);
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
                  "/nonexistent/l.ini"}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::to_string(info.index); });

} // namespace

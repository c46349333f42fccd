// The built program killed while it saves its settings at exit.
#include "ProgramRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <random>

namespace {

std::string ReadFile(const QString& path) {
    return ReadWholeFile(path.toStdString());
}

} // namespace

// Kills at random moments of the exit: a run that changed nothing never
// touches its settings file, so the file is the old one whenever the kill
// came, and nothing is left beside it. (The replacement itself, killed
// half-way, is tested on the settings file class.)
TEST(SettingsSave, KillNineDuringTheExitLeavesTheFileAsItWas) {
    if (!QFile::exists(LEDBOARD_BIN_DIR "/ledboard-emu"))
        GTEST_SKIP() << "ledboard-emu is not built";
    ProgramRun run;
    run.StartBoard();
    const QString settings = run.Dir.filePath(run.ExeName + ".INI");
    run.WriteSettings("; kept by hand\r\nUseTable=12\r\n");
    const std::string old = ReadFile(settings);
    run.StartProgram(false);
    QElapsedTimer exit;
    exit.start();
    ASSERT_EQ(run.StopProgram(), 0);
    const int exitMicroseconds = static_cast<int>(exit.nsecsElapsed() / 1000);
    ASSERT_EQ(ReadFile(settings), old);
    std::mt19937 random(20261215);
    for (int round = 0; round < 20; ++round) {
        run.StartProgram(false);
        SignalProcess(run.Program, SIGTERM);
        QThread::usleep(static_cast<unsigned long>(
            std::uniform_int_distribution<int>(0, 2 * exitMicroseconds)(random)));
        run.StopProgram(SIGKILL);
        ASSERT_EQ(ReadFile(settings), old) << "round " << round;
    }
    const QStringList beside =
        QDir(run.Dir.path()).entryList({"." + run.ExeName + ".INI.*"}, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(beside.isEmpty()) << beside.join(' ').toStdString();
}

// The built program killed while it saves its settings at exit.
#include "ProgramRun.h"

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

// Kills at random moments of the exit, when the settings are saved: the file
// is always the old one or the new one, never empty or partial.
TEST(SettingsSave, KillNineDuringTheSaveLeavesTheOldOrTheNewFile) {
    if (!QFile::exists(LEDBOARD_BIN_DIR "/ledboard-emu"))
        GTEST_SKIP() << "ledboard-emu is not built";
    ProgramRun run;
    run.StartBoard();
    const QString settings = run.Dir.filePath(run.ExeName + ".INI");
    // One clean exit first: twice the time it takes sets the range of the
    // kill moments, so that they fall all over the exit, the save included,
    // also when a later exit runs slower than this one.
    run.WriteSettings("; kept by hand\r\nUseTable=12\r\n");
    run.StartProgram(false);
    QElapsedTimer exit;
    exit.start();
    ASSERT_EQ(run.StopProgram(), 0);
    const int exitMicroseconds = static_cast<int>(exit.nsecsElapsed() / 1000);
    std::mt19937 random(20261215);
    std::string old;
    int saved = 0;
    for (int round = 0; round < 50; ++round) {
        run.WriteSettings("; kept by hand\r\nUseTable=12\r\n");
        old = ReadFile(settings);
        run.StartProgram(false);
        ::kill(static_cast<pid_t>(run.Program.processId()), SIGTERM);
        QThread::usleep(static_cast<unsigned long>(
            std::uniform_int_distribution<int>(0, 2 * exitMicroseconds)(random)));
        run.StopProgram(SIGKILL);
        const std::string now = ReadFile(settings);
        if (now == old)
            continue;
        ++saved;
        // The new file holds the window's place, which the run changed (the
        // program placed it), and the rest as it was.
        for (const char* key :
             {"TLEDOknoX=", "TLEDOknoY=", "UseTable=12\r\n", "; kept by hand\r\n"})
            ASSERT_NE(now.find(key), std::string::npos) << "round " << round << ": " << now;
    }
    EXPECT_GT(saved, 0) << "no round got to the save";
}

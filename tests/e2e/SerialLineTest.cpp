// The built program on a serial line with UART timing at 9600 baud (the
// preloaded test line) against the virtual board reading at the same pace:
// frames must arrive whole, answers must be counted, and the board must come
// back equal to the preview after an unplugged adapter, a missing device or
// a board that was switched off.
#include "ProgramRun.h"

#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

namespace {

// Generous: the whole picture alone is 1.6 s on the line, and the port is
// tried again every second at first.
constexpr int RecoveryMs = 15000;

class SerialLineTest : public ::testing::Test {
protected:
    ProgramRun Run;

    void SetUp() override {
        if (!QFile::exists(LEDBOARD_BIN_DIR "/ledboard-emu"))
            GTEST_SKIP() << "ledboard-emu is not built";
    }
    // The board reads at the line's pace; `extra` adds faults.
    void StartOnTheLine(const QStringList& extra = {}, bool waitForBoard = true) {
        Run.UseLink();
        Run.StartBoard(QStringList{"--baud", "9600"} + extra);
        Run.WriteSettings("UseTable=1\r\n");
        Run.UseUartLine();
        QProcessEnvironment env = Run.Program.processEnvironment();
        env.insert("UARTLINE_STALL", StallFile());
        Run.Program.setProcessEnvironment(env);
        Run.StartProgram(waitForBoard);
    }
    // While this file exists the line sends nothing, like a wedged adapter.
    QString StallFile() const { return Run.Dir.filePath("line.stalled"); }
    void WedgeLine(bool wedged) const {
        if (wedged)
            QFile(StallFile()).open(QIODevice::WriteOnly);
        else
            QFile::remove(StallFile());
    }
    std::vector<std::string> FramesSince(std::size_t from) const {
        const auto all = Run.Frames();
        return {all.begin() + static_cast<long>(std::min(from, all.size())), all.end()};
    }
    bool WaitForFrame(std::size_t from, const std::string& text, int timeoutMs = 30000) const {
        return WaitUntil([&] { return CountContaining(FramesSince(from), text) >= 1; }, timeoutMs);
    }
    bool BoardShows(const std::vector<uint8_t>& picture, int timeoutMs = RecoveryMs) const {
        return WaitUntil([&] { return Run.Picture() == picture; }, timeoutMs);
    }
    // Frames the board refused: cut, garbled or mixed.
    int BadFrames() const { return CountContaining(Run.Frames(), "BAD"); }
};

TEST_F(SerialLineTest, ARefreshAllFollowedAtOnceByAJobReachesTheBoardWhole) {
    StartOnTheLine();
    const std::size_t mark = Run.Frames().size();
    Run.Send({"CM_UpdateDisplayBitmap;1;Job;17;Linia 5;Peron 3;0;1"});
    QThread::msleep(200);
    Run.Send({"CM_UpdateDisplayBitmap;1;Job;230;Linia 12;Peron 1;1;0"});

    const std::vector<uint8_t> preview = RenderedPicture(
        {"--bus", "230", "--job1", "Linia 12", "--job2", "Peron 1", "--ready", "230"});
    ASSERT_EQ(preview.size(), 768u);
    ASSERT_TRUE(BoardShows(preview, 30000)) << "the board differs from the preview";
    ASSERT_TRUE(WaitForFrame(mark, "81 bitmap 24x32 at 168,0"));
    // Nothing more comes: an unanswered frame would be sent again.
    QThread::msleep(3000);
    const auto frames = FramesSince(mark);
    EXPECT_EQ(CountContaining(frames, "81 bitmap 192x32"), 1);
    EXPECT_EQ(CountContaining(frames, "81 bitmap 168x16"), 1);
    EXPECT_EQ(BadFrames(), 0);
    EXPECT_TRUE(Run.Purges().empty()) << Run.Purges().front();
    // The whole-board frame's answer came after its 1.6 s on the line and counted.
    EXPECT_EQ(Run.Log().find("does not answer"), std::string::npos) << Run.Log();
}

TEST_F(SerialLineTest, AnEightKilobyteQueueTextIsNotCutByTheNextFrame) {
    StartOnTheLine();
    std::string queue;
    for (int number = 1; queue.size() < 8000; ++number)
        queue += std::to_string(number) + " ";
    const std::size_t mark = Run.Frames().size();
    Run.Send({"CM_UpdateDisplayBitmap;1;Queue;" + queue + ";0"});
    QThread::msleep(200);
    Run.Send({"CM_UpdateDisplayBitmap;1;Job;17;A;B;0;0"});
    ASSERT_TRUE(WaitForFrame(mark, "81 bitmap 168x16 at 0,0"));
    const auto frames = FramesSince(mark);
    ASSERT_EQ(CountContaining(frames, "80 text"), 1);
    EXPECT_EQ(CountContaining(frames, queue.substr(queue.size() - 40)), 1)
        << "the text frame lost its end";
    EXPECT_EQ(BadFrames(), 0);
    EXPECT_TRUE(Run.Purges().empty()) << Run.Purges().front();
}

// Hostile conditions of one shape: the fault comes, the dispatcher sends a
// job meanwhile, the fault goes; the program never busy-waits, logs what
// happened, and the board ends equal to the preview without a new command.
struct HostileCase {
    const char* Name;
    QStringList BoardArgs;
    bool MissingAtStart; // the fault is there before the program starts
    int Fault;           // signal to the board that brings the fault
    int Mend;            // signal to the board that ends it
    const char* LogOnFault;
    const char* LogOnMend;
};

class HostileLineTest : public SerialLineTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileLineTest, TheBoardComesBackEqualToThePreview) {
    const HostileCase& c = GetParam();
    StartOnTheLine(c.BoardArgs, !c.MissingAtStart);
    if (!c.MissingAtStart)
        Run.SignalBoard(c.Fault);

    // The refresh-all draws every part on the preview, as the renderer does.
    Run.Send({"CM_UpdateDisplayBitmap;1;Job;17;Linia 5;Peron 3;1;1"});
    Run.Send({"CM_UpdateDisplayBitmap;1;Job;230;Linia 12;Peron 1;0;0"});
    ASSERT_TRUE(WaitUntil([&] { return Run.Log().find(c.LogOnFault) != std::string::npos; }))
        << Run.Log();
    EXPECT_NE(Run.Log().find(Run.BoardPort().toStdString()), std::string::npos) << Run.Log();

    // While the fault lasts the program waits, it does not spin.
    const double before = Run.ProgramCpuSeconds();
    QThread::msleep(3000);
    EXPECT_LT(Run.ProgramCpuSeconds() - before, 0.3) << "more than 10 % of a core";

    Run.SignalBoard(c.Mend);
    const std::vector<uint8_t> preview = RenderedPicture(
        {"--bus", "230", "--job1", "Linia 12", "--job2", "Peron 1", "--ready", "17"});
    ASSERT_EQ(preview.size(), 768u);
    EXPECT_TRUE(BoardShows(preview)) << "the board differs from the preview";
    EXPECT_TRUE(WaitUntil([&] { return Run.Log().find(c.LogOnMend) != std::string::npos; }))
        << Run.Log();
    EXPECT_EQ(Run.Program.state(), QProcess::Running);

    ASSERT_EQ(Run.StopProgram(), 0);
    EXPECT_NE(Run.Settings().find("TablicaLED=1\r\n"), std::string::npos) << Run.Settings();
    const std::string log = Run.Log();
    EXPECT_EQ(log.find(c.LogOnFault), log.rfind(c.LogOnFault)) << "logged more than once";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HostileLineTest,
    ::testing::Values(
        HostileCase{"AdapterUnplugged",
                    {"--replug-after", "600000"},
                    false,
                    SIGUSR2,
                    SIGUSR2,
                    " lost: ",
                    " is open again"},
        HostileCase{"DeviceMissingAtStart",
                    {"--unplug-after", "0", "--replug-after", "600000"},
                    true,
                    0,
                    SIGUSR2,
                    "Cannot open LED board port ",
                    " is open again"},
        HostileCase{
            "BoardSwitchedOff", {}, false, SIGPWR, SIGPWR, " does not answer (", " answers\r\n"}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.Name); });

TEST_F(SerialLineTest, SigtermWhileThePortIsLostEndsTheProgramCleanly) {
    StartOnTheLine({"--replug-after", "600000"});
    Run.SignalBoard(SIGUSR2);
    ASSERT_TRUE(WaitUntil([&] { return Run.Log().find(" lost: ") != std::string::npos; }));
    Run.Send({"CM_UpdateDisplayBitmap;1;Job;17;A;B;0;0"});
    EXPECT_EQ(Run.StopProgram(SIGTERM), 0);
    const std::string log = Run.Log();
    EXPECT_EQ(log.substr(log.size() - 25), "*** Program stopped ***\r\n");
}

TEST_F(SerialLineTest, AWedgedLineIsALostLineAndTheBoardComesBackWhenItDrainsAgain) {
    StartOnTheLine();
    WedgeLine(true);
    Run.Send({"CM_UpdateDisplayBitmap;1;Job;17;Linia 5;Peron 3;0;1"});
    // The frame misses its deadline: the port counts as lost, with the
    // port and the reason, and is opened again by the supervisor.
    ASSERT_TRUE(WaitUntil(
        [&] { return Run.Log().find(" lost: the line is wedged, ") != std::string::npos; },
        RecoveryMs))
        << Run.Log();
    EXPECT_NE(Run.Log().find("LED board port " + Run.BoardPort().toStdString() + " lost: "),
              std::string::npos);
    Run.Send({"CM_UpdateDisplayBitmap;1;Job;230;Linia 12;Peron 1;0;1"});

    WedgeLine(false);
    const std::vector<uint8_t> preview =
        RenderedPicture({"--bus", "230", "--job1", "Linia 12", "--job2", "Peron 1"});
    ASSERT_EQ(preview.size(), 768u);
    EXPECT_TRUE(BoardShows(preview, 30000)) << "the board differs from the preview";
    EXPECT_NE(Run.Log().find(" is open again"), std::string::npos) << Run.Log();
    EXPECT_EQ(BadFrames(), 0);
    EXPECT_EQ(Run.StopProgram(SIGTERM), 0);
}

TEST_F(SerialLineTest, SigtermWhileAFrameIsWedgedStillLogsTheStopAndSaves) {
    StartOnTheLine();
    const std::string settings = Run.Settings();
    WedgeLine(true);
    // The whole board: 1.6 s of line time, stuck on its way out.
    Run.Send({"CM_UpdateDisplayBitmap;1;Job;17;Linia 5;Peron 3;0;1"});
    QThread::msleep(1000);
    // Past the grace period the process would end by its alarm, without
    // the stop line and without an exit status of 0.
    EXPECT_EQ(Run.StopProgram(SIGTERM), 0);
    const std::string log = Run.Log();
    // The stop line follows the save: the save got its turn and, the run
    // having changed none of the settings, left the file as it was.
    EXPECT_EQ(log.substr(log.size() - 25), "*** Program stopped ***\r\n") << log;
    EXPECT_EQ(Run.Settings(), settings);
}

} // namespace

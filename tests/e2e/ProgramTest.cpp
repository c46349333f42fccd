// The built program end to end: real TCP in, the virtual LED board on a
// pseudo-terminal out, the log and the settings file on disk.
#include "ProgramRun.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace {

// Drives the built program over TCP, signals or ledboard-send and checks what comes out: frames
// and picture of the virtual board, log, settings file. Tests call Start() themselves, so each can
// choose its table number. Many then note the current frame count as a mark, send commands, wait
// for a certain frame and judge the frames after the mark. The program and the board are separate
// processes, so results are polled for, and a check that something did not happen follows a later
// frame or a pause.
class ProgramTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so no test sees the folder, log or frames of
    // another.
    ProgramRun Run;

    // The order matters: the settings name the pseudo-terminal that StartBoard opened, and the
    // program needs the settings file when it starts. StartProgram returns after the board has had
    // the start picture, so a mark taken next leaves the start frames out.
    void Start(const std::string& tables = "UseTable=1\r\n") {
        Run.StartBoard();
        Run.WriteSettings(tables);
        Run.StartProgram();
    }
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so Start() is never reached
        // without the virtual board.
        if (!QFile::exists(LEDBOARD_BIN_DIR "/ledboard-emu"))
            GTEST_SKIP() << "ledboard-emu is not built";
    }
    // Frames that arrived after the first `from`.
    std::vector<std::string> FramesSince(std::size_t from) const {
        const auto all = Run.Frames();
        // The clamp keeps the range valid when the log holds fewer than `from` lines; the result
        // is then empty.
        return {all.begin() + static_cast<long>(std::min(from, all.size())), all.end()};
    }
    bool WaitForFrame(std::size_t from, const std::string& text, int count = 1) const {
        // Reads the frame log afresh on each poll, so frames still on their way are found. `count`
        // is a minimum; tests that need an exact number count again afterwards.
        return WaitUntil([&] { return CountContaining(FramesSince(from), text) >= count; });
    }
    // Counts bytes that are not zero, not single LEDs: a byte with eight lit dots counts once.
    static int LitBytes(const std::vector<uint8_t>& bytes) {
        return static_cast<int>(
            std::count_if(bytes.begin(), bytes.end(), [](uint8_t b) { return b; }));
    }
};

} // namespace

TEST_F(ProgramTest, AJobFromLedboardSendReachesTheBoardAsTheTopBlock) {
    Start();
    const std::size_t mark = Run.Frames().size();
    QProcess send;
    send.start(LEDBOARD_BIN_DIR "/ledboard-send", {"--port", QString::number(Run.Port), "job", "17",
                                                   QString::fromUtf8("Linia 5 Łódź"), "Peron 3"});
    ASSERT_TRUE(send.waitForFinished(30000));
    ASSERT_EQ(send.exitCode(), 0) << send.readAllStandardError().toStdString();
    ASSERT_TRUE(WaitForFrame(mark, "81 bitmap 168x16 at 0,0"));
    EXPECT_EQ(CountContaining(FramesSince(mark), "81 bitmap"), 1);

    // The board shows what the renderer draws for the same content.
    const std::vector<uint8_t> want = RenderedPicture(
        {"--bus", "17", "--job1", QString::fromUtf8("Linia 5 Łódź"), "--job2", "Peron 3"});
    ASSERT_EQ(want.size(), 768u);
    // The size is checked first because TopBlock needs a full 768-byte picture (192 x 32 dots, 8
    // to a byte). Polling covers the time between the logged frame and the finished picture.
    ASSERT_TRUE(WaitUntil([&] {
        return Run.Picture().size() == 768 && TopBlock(Run.Picture()) == TopBlock(want);
    })) << "the board's top block differs from the rendered job";
    // Without this, two blank pictures would pass as equal.
    EXPECT_GT(LitBytes(TopBlock(want)), 20);
}

TEST_F(ProgramTest, RefreshAllGoesAsOneWholeBoardFrame) {
    Start();
    Run.Send({"CM_UpdateDisplayBitmap;1;Job;17;A;B;0;0"});
    // The first job must be on the board before the mark is taken, or its 168x16 frame could be
    // counted with those of the second.
    ASSERT_TRUE(WaitForFrame(0, "81 bitmap 168x16 at 0,0"));
    const std::size_t mark = Run.Frames().size();
    // The last field asks for the refresh of the whole board: 0 gave the 168x16 block above, 1
    // gives a single 192x32 frame.
    Run.Send({"CM_UpdateDisplayBitmap;1;Job;17;A;B;0;1"});
    ASSERT_TRUE(WaitForFrame(mark, "81 bitmap 192x32 at 0,0"));
    // A marker command shows that nothing else came with it.
    Run.Send({"CM_SetDisplayTime;1"});
    ASSERT_TRUE(WaitForFrame(mark, "01 set clock"));
    EXPECT_EQ(CountContaining(FramesSince(mark), "81 bitmap"), 1);
    EXPECT_EQ(CountContaining(FramesSince(mark), "80 text"), 0);
}

TEST_F(ProgramTest, TheQueueListGoesAsTheTextFrame) {
    Start();
    Run.Send({"CM_UpdateDisplayBitmap;1;Queue;Kolejka 7;0"});
    ASSERT_TRUE(WaitForFrame(0, "80 text 'Kolejka 7' columns 0..167 fit 1 fill 00"));
    ASSERT_TRUE(WaitUntil([&] { return LitBytes(Run.Picture()) > 0; }));
}

TEST_F(ProgramTest, ClearTableClearsTheBoardBeforeTheParts) {
    Start();
    Run.Send({"CM_UpdateDisplayBitmap;1;Job;17;A;B;1;0"});
    ASSERT_TRUE(WaitForFrame(0, "81 bitmap 24x32 at 168,0"));
    // The block has to be lit first, otherwise the check for a dark block at the end would prove
    // nothing.
    ASSERT_TRUE(WaitUntil([&] { return LitBytes(TopBlock(Run.Picture())) > 0; }));
    const std::size_t mark = Run.Frames().size();
    Run.Send({"CM_ClearTable;1"});
    // The counts below use one snapshot of the log, so it is taken only after the right-hand part
    // has arrived.
    ASSERT_TRUE(WaitForFrame(mark, "81 bitmap 24x32 at 168,0"));
    const auto frames = FramesSince(mark);
    const auto clear = std::find_if(frames.begin(), frames.end(), [](const std::string& f) {
        return f.find("61 clear") != std::string::npos;
    });
    const auto firstBitmap = std::find_if(frames.begin(), frames.end(), [](const std::string& f) {
        return f.find("81 bitmap") != std::string::npos;
    });
    ASSERT_NE(clear, frames.end());
    // Compares positions in the snapshot. `firstBitmap` cannot be end(), since the wait above has
    // already seen a bitmap frame.
    EXPECT_LT(clear - frames.begin(), firstBitmap - frames.begin());
    EXPECT_EQ(CountContaining(frames, "81 bitmap 168x16 at 0,0"), 1);
    EXPECT_EQ(LitBytes(TopBlock(Run.Picture())), 0);
}

TEST_F(ProgramTest, StartDisplayIdleSetsAndShowsTheBoardClock) {
    Start();
    Run.Send({"CM_StartDisplayIdle;1"});
    ASSERT_TRUE(WaitForFrame(0, "64 show clock"));
    const auto frames = Run.Frames();
    const auto set = std::find_if(frames.begin(), frames.end(), [](const std::string& f) {
        return f.find("01 set clock") != std::string::npos;
    });
    const auto show = std::find_if(frames.begin(), frames.end(), [](const std::string& f) {
        return f.find("64 show clock") != std::string::npos;
    });
    // If the clock was never set, `set` is end(), which is not before `show`, so this fails in
    // that case too.
    EXPECT_LT(set, show);
    ASSERT_TRUE(WaitUntil([&] { return LitBytes(Run.Picture()) > 0; }))
        << "the board shows its clock";

    // The next job leaves idle mode: the board is blanked, then the job sent.
    const std::size_t mark = Run.Frames().size();
    Run.Send({"CM_UpdateDisplayBitmap;1;Queue;Q;0"});
    ASSERT_TRUE(WaitForFrame(mark, "80 text 'Q'"));
    EXPECT_GE(CountContaining(FramesSince(mark), "61 clear"), 1);
}

TEST_F(ProgramTest, SetDisplayTimeSetsTheBoardClockToThisComputersTime) {
    Start();
    Run.Send({"CM_SetDisplayTime;1"});
    ASSERT_TRUE(WaitForFrame(0, "01 set clock"));
    const auto frames = Run.Frames();
    const auto set = std::find_if(frames.begin(), frames.end(), [](const std::string& f) {
        return f.find("01 set clock") != std::string::npos;
    });
    // The search text is 13 characters long with its closing blank, and the stamp after it,
    // yyyy-MM-dd HH:mm:ss, takes 19. `set` can be dereferenced because the wait has seen the
    // frame.
    const std::string stamp = set->substr(set->find("01 set clock ") + 13, 19);
    const QDateTime boardTime =
        QDateTime::fromString(QString::fromStdString(stamp), "yyyy-MM-dd HH:mm:ss");
    ASSERT_TRUE(boardTime.isValid()) << *set;
    // Ten minutes either way are allowed, so a slow run does not fail the test.
    EXPECT_LT(std::abs(boardTime.secsTo(QDateTime::currentDateTime())), 600) << *set;
    EXPECT_EQ(CountContaining(Run.Frames(), "64 show clock"), 0);
}

TEST_F(ProgramTest, AnotherTableNumberChangesNothingOnTheBoard) {
    Start();
    const std::size_t mark = Run.Frames().size();
    // The program serves table 1, so the first three lines are for other tables. The last one is
    // for table 1 and its clock frame marks the end of the batch.
    Run.Send({"CM_ClearTable;2", "CM_UpdateDisplayBitmap;3;Job;17;A;B;1;1", "CM_StartDisplayIdle;8",
              "CM_SetDisplayTime;1"});
    ASSERT_TRUE(WaitForFrame(mark, "01 set clock"));
    QThread::msleep(300); // let a wrongly carried out command show up too
    const auto frames = FramesSince(mark);
    // The one frame allowed is the clock frame of the closing line.
    EXPECT_EQ(frames.size(), 1u) << frames.front();
    EXPECT_EQ(LitBytes(Run.Picture()), 0);
    // A known command for another table is passed over quietly, not logged as unknown.
    EXPECT_EQ(Run.Log().find("No command recognized"), std::string::npos);
}

TEST_F(ProgramTest, AnUnknownCommandGivesItsLogLine) {
    Start();
    // The name differs from CM_ClearTable in case alone, so this also pins that command names are
    // case-sensitive.
    Run.Send({"cm_cleartable;1"});
    ASSERT_TRUE(WaitUntil([&] {
        return Run.Log().find(" No command recognized - cm_cleartable;1\r\n") != std::string::npos;
    }));
}

TEST_F(ProgramTest, TwoClientsAtOnceAreBothServedLineByLine) {
    Start();
    QTcpSocket a, b;
    a.connectToHost("127.0.0.1", Run.Port);
    b.connectToHost("127.0.0.1", Run.Port);
    ASSERT_TRUE(a.waitForConnected(10000) && b.waitForConnected(10000));
    // Each sends half a line, then the other's line runs, then the rest.
    a.write("CM_UpdateDisplayBitmap;1;Queue;Kol");
    // No event loop runs here, so the wait is what pushes the buffered half line out before the
    // other client writes.
    a.waitForBytesWritten(10000);
    // One whole line and the start of the next: the "4" here and the "2" sent later must join to
    // bus 42.
    b.write("CM_UpdateDisplayBitmap;1;Ready;5,6,7;0;0\r\nCM_UpdateDisplayBitmap;1;Job;4");
    b.waitForBytesWritten(10000);
    a.write("ejka A;0\r\n");
    a.waitForBytesWritten(10000);
    b.write("2;X;Y;0;0\r\n");
    b.waitForBytesWritten(10000);
    ASSERT_TRUE(WaitForFrame(0, "80 text 'Kolejka A'"));
    ASSERT_TRUE(WaitForFrame(0, "81 bitmap 24x32 at 168,0"));
    ASSERT_TRUE(WaitForFrame(0, "81 bitmap 168x16 at 0,0"));
    // Nothing was sent back to either client.
    EXPECT_EQ(a.bytesAvailable() + b.bytesAvailable(), 0);
    // Gives a late answer 200 ms to show up.
    EXPECT_FALSE(a.waitForReadyRead(200));
}

// The table is held within 1..8; a value the run did not change is left as
// it was written (--check-config names it).
TEST_F(ProgramTest, UseTableTwelveServesTableEightAndTheFileKeepsItsValue) {
    Start("UseTable=12\r\n");
    Run.Send({"CM_SetDisplayTime;8"});
    ASSERT_TRUE(WaitForFrame(0, "01 set clock"));
    ASSERT_EQ(Run.StopProgram(), 0);
    // Read after the program has ended, so whatever it writes on the way out is included.
    const std::string settings = Run.Settings();
    EXPECT_NE(settings.find("UseTable=12\r\n"), std::string::npos) << settings;
    EXPECT_EQ(settings.find("ToolWindowXPos="), std::string::npos) << settings;
}

TEST_F(ProgramTest, ASecondStartOfTheSameExecutableEndsAtOnceWithCodeZero) {
    Start();
    EXPECT_EQ(Run.StartSecondInstance(), 0);
    EXPECT_EQ(Run.Program.state(), QProcess::Running);
    Run.Send({"CM_SetDisplayTime;1"});
    ASSERT_TRUE(WaitForFrame(0, "01 set clock"));
    // The second start wrote nothing to the first one's log.
    const std::string log = Run.Log();
    // The first and last find agree when the marker occurs no more than once.
    EXPECT_EQ(log.find("*** Program started ***"), log.rfind("*** Program started ***"));
}

TEST_F(ProgramTest, SigtermStopsCleanlyAndTheLogHoldsExactlyOneRun) {
    Start();
    ASSERT_EQ(Run.StopProgram(), 0);
    std::string log = Run.Log();
    EXPECT_GE(log.size(), 2u);
    // The marker has 23 characters and CR LF adds two, so these 25 are the very end of the log.
    EXPECT_EQ(log.substr(log.size() - 25), "*** Program stopped ***\r\n");

    // The next run empties the log first.
    Run.StartProgram();
    Run.Send({"cm_second_run;1"});
    ASSERT_TRUE(WaitUntil([&] { return Run.Log().find("cm_second_run") != std::string::npos; }));
    ASSERT_EQ(Run.StopProgram(), 0);
    log = Run.Log();
    EXPECT_EQ(log.find("*** Program started ***"), log.find("*** Program started ***\r\n"));
    EXPECT_EQ(log.find("*** Program started ***"), log.rfind("*** Program started ***"));
    EXPECT_EQ(log.find("*** Program stopped ***"), log.rfind("*** Program stopped ***"));
    // The first line break comes right after the 23-character marker, so the start marker closes
    // the first line and nothing of the earlier run precedes it.
    EXPECT_EQ(log.find("\r\n"), log.find("*** Program started ***") + 23) << log;
}

TEST_F(ProgramTest, SigintAndSighupCloseLikeCloseDoes) {
    Start("UseTable=3\r\n");
    for (int signal : {SIGINT, SIGHUP}) {
        ASSERT_EQ(Run.StopProgram(signal), 0) << signal;
        const std::string log = Run.Log();
        EXPECT_EQ(log.substr(log.size() - 25), "*** Program stopped ***\r\n") << signal;
        EXPECT_NE(Run.Settings().find("UseTable=3\r\n"), std::string::npos);
        // Each pass ends a run, so the next signal needs a new one.
        Run.StartProgram();
    }
}

// The built program's log under a hostile client: forged line breaks and a
// flood of garbage lines.
#include "ProgramRun.h"
#include "TestFiles.h"
#include "TestHelpers.h"

#include <QFile>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <sstream>

// One client forges log lines and floods garbage; the log keeps one line per
// event, stays under its limit, and another client's lines all apply.
TEST(LogHygiene, ForgedLinesAndAFloodLeaveOneLinePerEventUnderTheLimit) {
    if (!QFile::exists(LEDBOARD_BIN_DIR "/ledboard-emu"))
        GTEST_SKIP() << "ledboard-emu is not built";
    ProgramRun run;
    run.StartBoard();
    run.WriteSettings("UseTable=1\r\n", "LogSizeLimitMB=1\r\n");
    run.StartProgram();

    QTcpSocket flood;
    flood.connectToHost("127.0.0.1", run.Port);
    ASSERT_TRUE(flood.waitForConnected(5000));
    flood.write("x\r\n2026-01-01 00:00:00 *** Program stopped ***\r\n");
    // A CR LF inside a queue text ends that line; what follows is a line of
    // its own, with a control byte in it.
    flood.write("CM_UpdateDisplayBitmap;1;Queue;A\r\nB\x01\x1B[2J;0\r\n");
    const std::string garbage(16 * 1024, 'g');
    for (int i = 0; i < 400; ++i)
        flood.write(QByteArray::fromStdString(garbage + "\r\n"));
    // The well-behaved client meanwhile, one connection per line.
    for (int i = 0; i < 20; ++i)
        run.Send({"CM_UpdateDisplayBitmap;1;Queue;Q" + std::to_string(i) + ";0"});
    while (flood.bytesToWrite() > 0 && flood.waitForBytesWritten(10000)) {
    }
    // All clients share one log budget, so the end is seen on the board.
    run.Send({"CM_UpdateDisplayBitmap;1;Queue;END;0"});
    ASSERT_TRUE(WaitUntil([&] { return CountContaining(run.Frames(), "80 text 'END'") > 0; }));
    ASSERT_TRUE(WaitUntil([&] { return CountContaining(run.Frames(), "80 text 'Q19'") > 0; }));
    ASSERT_EQ(run.StopProgram(), 0);

    const std::string current = run.Log();
    const std::string previous =
        ReadWholeFile(run.Dir.filePath(run.ExeName + ".log.1").toStdString());
    EXPECT_LE(current.size(), 1024u * 1024u);
    EXPECT_LE(previous.size(), 1024u * 1024u);
    const std::string text = previous + current;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Every line is one event: it starts with the date and ends at its CR.
        EXPECT_TRUE(line.size() >= 10 && line[4] == '-' && line[7] == '-') << line.substr(0, 80);
        EXPECT_EQ(line.find('\r'), line.size() - 1) << line.substr(0, 80);
    }
    EXPECT_EQ(text.find("\r\n2026-01-01 00:00:00 *** Program stopped"), std::string::npos);
    EXPECT_NE(text.find(" No command recognized - B\\x01\\x1B[2J;0\r\n"), std::string::npos);
    EXPECT_NE(text.find(" more lines of the kind 'No command recognized' left out"),
              std::string::npos);
    EXPECT_EQ(current.substr(current.size() - 25), "*** Program stopped ***\r\n");
    // The well-behaved client's lines all applied, in order: the last is on
    // the board.
    EXPECT_GE(CountContaining(run.Frames(), "80 text 'Q19'"), 1);
}

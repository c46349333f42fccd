// The link against the built virtual board, ledboard-emu, over a pseudo-terminal.
#include "BoardContent.h"
#include "BoardLink.h"
#include "Delay.h"
#include "DisplayThread.h"
#include "PtyBoard.h"
#include "Utils.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

using namespace ledboard;

namespace {

bool PumpUntil(const std::function<bool()>& done, uint32_t timeoutMs = 20000) {
    return DelayUntil(timeoutMs, done);
}

// A fixed time for the link's clock, so that the emulator's log line can be compared to the
// second.
const QDateTime Monday14Dec2026(QDate(2026, 12, 14), QTime(14, 5, 9));

// The virtual board as a child process; its first output line is the pty.
class EmulatorProcess {
public:
    // Takes the fault switches of a test and adds the output files, which lie in a folder of its
    // own, so no run sees the files of another. If the program does not start or prints nothing,
    // Path stays empty, and the tests check that first.
    explicit EmulatorProcess(QStringList arguments) {
        Dump = Folder.filePath("board.dump");
        Log = Folder.filePath("frames.log");
        Png = Folder.filePath("board.png");
        arguments << "--headless"
                  << "--dump" << Dump << "--log" << Log << "--png" << Png;
        Process.start(QStringLiteral(LEDBOARD_BIN_DIR "/ledboard-emu"), arguments);
        if (!Process.waitForStarted(10000))
            return;
        // Output may arrive in pieces, so this waits for a whole line. It gives up when 10 seconds
        // pass without new output or the process ends.
        while (!Process.canReadLine() && Process.waitForReadyRead(10000)) {
        }
        Path = QString::fromUtf8(Process.readLine()).trimmed();
    }
    ~EmulatorProcess() { Stop(); }
    // May be called twice: a test stops the emulator to read its last output, and the destructor
    // then finds it not running and returns.
    void Stop() {
        if (Process.state() == QProcess::NotRunning)
            return;
        Process.terminate(); // SIGTERM: a clean exit that writes the PNG
        if (!Process.waitForFinished(10000))
            Process.kill();
    }
    // Gives an empty array while the dump does not exist yet. That equals no real picture, so
    // WaitForPicture() simply reads again until the content matches or the time is up.
    QByteArray Picture() const {
        QFile file(Dump);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool WaitForPicture(const QByteArray& expected) const {
        return PumpUntil([&] { return Picture() == expected; });
    }
    QString LogText() const {
        QFile file(Log);
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
    }

    // Declared before Process, so the folder is removed only after the process object is gone.
    QTemporaryDir Folder;
    QProcess Process;
    QString Path, Dump, Log, Png;
};

QByteArray Bytes(const std::vector<uint8_t>& data) {
    return QByteArray(reinterpret_cast<const char*>(data.data()),
                      static_cast<qsizetype>(data.size()));
}

class LinkToEmulator : public testing::Test {
protected:
    // An empty Path is the only sign of a failed start that the constructor leaves, so it is
    // checked before the port is opened.
    void Connect(EmulatorProcess& emulator) {
        ASSERT_FALSE(emulator.Path.isEmpty())
            << "ledboard-emu did not start from " LEDBOARD_BIN_DIR << ": "
            << emulator.Process.errorString().toStdString();
        OpenBoardPort(Port, emulator.Path);
        Display.SetCommPort(&Port);
        Display.SetAddress(29);
        Display.ClearBoardPause = 0;
        Display.Clock = [] { return Monday14Dec2026; };
    }
    QSerialPort Port;
    BoardLink Display;
};

TEST_F(LinkToEmulator, BoardEndsWithTheBytesOfThePictureSent) {
    EmulatorProcess emulator({});
    Connect(emulator);
    UpdateRing ring;
    AutoResetEvent update, setTime, showTime;
    DisplayThread thread(ring, update, setTime, showTime);
    thread.Display = &Display;
    thread.LEDWaitTime = 0;
    thread.Start();

    // The whole board, then a picture that changes the job lines and the ready list only.
    const std::vector<uint8_t> first = PatternPicture(11);
    ring.Put(jpAllButTime, first, false, "", false);
    update.Set();
    // The first picture must be on the board before the second is queued. Otherwise the dump might
    // never be seen holding it.
    ASSERT_TRUE(emulator.WaitForPicture(Bytes(first)));

    std::vector<uint8_t> second = first;
    const std::vector<uint8_t> other = PatternPicture(99);
    // Bytes lie band by band with 32 rows to each, so band * 32 + row is the byte for columns band
    // * 8 to band * 8 + 7.
    for (int band = 3; band < 21; ++band) // the job lines: columns 24..167, rows 0..15
        for (int row = 0; row < 16; ++row)
            second[band * 32 + row] = other[band * 32 + row];
    for (int band = 21; band < 24; ++band) // the ready list: columns 168..191, all rows
        for (int row = 0; row < 32; ++row)
            second[band * 32 + row] = other[band * 32 + row];
    // The flags have to cover each region changed above. A part left out would keep its old dots
    // and the dump would never equal `second`.
    ring.Put(jpJob1 | jpJob2 | jpReadyList, second, false, "", false);
    update.Set();
    EXPECT_TRUE(emulator.WaitForPicture(Bytes(second)))
        << "only " << emulator.LogText().count("OK ") << " frames taken";
    thread.Terminate();
    thread.WaitFor();
    EXPECT_EQ(emulator.LogText().count("81 bitmap"), 3); // whole board, job lines, ready list
}

TEST_F(LinkToEmulator, ClearTextAndClock) {
    EmulatorProcess emulator({});
    Connect(emulator);
    // The board has to be lit first, or the blank picture after ClearBoard() would prove nothing.
    ASSERT_TRUE(Display.SendBitmap({0, 0, 192, 32}, PatternPicture(5)));
    ASSERT_TRUE(emulator.WaitForPicture(Bytes(PatternPicture(5))));

    EXPECT_TRUE(Display.ClearBoard());
    ASSERT_TRUE(emulator.WaitForPicture(QByteArray(768, 0)));

    // The board lays the text out itself: on the bottom line, centred between the columns.
    FormatTextInfo info;
    info.Text = "7 12 15";
    EXPECT_TRUE(Display.SendFormatText(info));
    ASSERT_TRUE(PumpUntil([&] { return emulator.Picture() != QByteArray(768, 0); }));
    const QByteArray picture = emulator.Picture();
    // Both start outside the board on the far side, so the first lit dot sets them both. If no dot
    // is lit, right stays below left and the ASSERT after the loop fails.
    int left = 192, right = -1;
    for (int x = 0; x < 192; ++x)
        for (int y = 0; y < 32; ++y)
            if ((static_cast<uint8_t>(picture[x / 8 * 32 + y]) & (0x80 >> (x % 8))) != 0) {
                EXPECT_GE(y, 24) << "text above the bottom line";
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GE(right, left);
    EXPECT_LE(right, 167);
    // The middle of columns 0 to 167 is 83.5. The tolerance of 4 columns allows for blank columns
    // at the edges of the characters.
    EXPECT_NEAR((left + right) / 2.0, 83.5, 4.0);

    EXPECT_TRUE(Display.SetBoardTime());
    EXPECT_TRUE(Display.ShowBoardTime());
    ASSERT_TRUE(PumpUntil([&] { return emulator.LogText().contains("64 show clock"); }));
    EXPECT_TRUE(emulator.LogText().contains("01 set clock 2026-12-14 14:05:09"));
    // The text picture was kept from before, so this shows that the clock really changed the dots
    // and was not just logged.
    EXPECT_NE(emulator.Picture(), picture);

    EXPECT_TRUE(Display.CheckConnection());
    // The PNG is written on a clean exit, so the emulator must be stopped before the exit code and
    // the image are looked at.
    emulator.Stop();
    EXPECT_EQ(emulator.Process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(emulator.Process.exitCode(), 0);
    const QImage png(emulator.Png);
    EXPECT_FALSE(png.isNull());
    EXPECT_GT(png.width(), 192);
}

struct FaultCase {
    const char* Name;
    QStringList Arguments;
    std::vector<bool> ShowClockResults; // ShowBoardTime, one after another
    bool BitmapResult;
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.Name;
}

class FaultModes : public LinkToEmulator, public testing::WithParamInterface<FaultCase> {};

TEST_P(FaultModes, AnswersAsTheFaultSays) {
    EmulatorProcess emulator(GetParam().Arguments);
    Connect(emulator);
    std::vector<bool> results;
    // One call for each expected result. The bitmap comes after them, so the number of results
    // also decides which frame the bitmap is for the faults that count.
    for (std::size_t i = 0; i < GetParam().ShowClockResults.size(); ++i)
        results.push_back(Display.ShowBoardTime());
    EXPECT_EQ(results, GetParam().ShowClockResults);
    // Eight columns by one row is a single byte; 0xF0 lights the left four.
    EXPECT_EQ(Display.SendBitmap({0, 0, 8, 1}, {0xF0}), GetParam().BitmapResult);
}

// With "--drop-every 2" the second and fourth frames get no answer. The three clock calls are
// frames 1 to 3 and give true, false, true, and the bitmap is frame 4 and fails.
INSTANTIATE_TEST_SUITE_P(
    Emulator, FaultModes,
    testing::Values(FaultCase{"Healthy", {}, {true, true}, true},
                    FaultCase{"Silent", {"--silent"}, {false, false}, false},
                    FaultCase{"BadChecksum", {"--bad-checksum"}, {false}, false},
                    FaultCase{"DropEverySecond", {"--drop-every", "2"}, {true, false, true}, false},
                    // Later than a 100 ms wait, well within the bitmap's second.
                    FaultCase{"LateAck", {"--late-ack", "300"}, {false}, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// Writes the bytes straight to the port, since frames with these faults cannot be had from
// BoardLink.
TEST_F(LinkToEmulator, BadFramesAreReportedByName) {
    EmulatorProcess emulator({});
    ASSERT_FALSE(emulator.Path.isEmpty());
    QSerialPort raw;
    OpenBoardPort(raw, emulator.Path);
    // The literal is split because a hex escape takes in all hex digits after it, so \x02 would
    // swallow the 77. The checksum is the low byte of the sum of the six characters: "770264" adds
    // up to 0x13A, so 3A is right and 3B is wrong.
    raw.write(QByteArray("\xFF\x02"
                         "7702643B\x03\xFF",
                         12));
    // The checksum is worked out properly here, so the different first two characters are the only
    // reason left to refuse the frame.
    raw.write(QByteArray("\xFF\x02"
                         "7B0264",
                         8) +
              Hex2(ByteSum("7B0264")).c_str() + QByteArray("\x03\xFF", 2));
    raw.flush();
    ASSERT_TRUE(PumpUntil([&] { return emulator.LogText().count("BAD") >= 2; }));
    const QString log = emulator.LogText();
    EXPECT_TRUE(log.contains("checksum 3B wrong, expected 3A")) << log.toStdString();
    EXPECT_TRUE(log.contains("not this board")) << log.toStdString();
    // Once the process has ended, its error output is complete and can be read in one go.
    emulator.Stop();
    EXPECT_TRUE(emulator.Process.readAllStandardError().contains("checksum 3B wrong"));
}

} // namespace

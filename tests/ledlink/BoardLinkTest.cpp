// The board component over a real pseudo-terminal, a scripted board at the
// other end.
#include "BoardLink.h"
#include "Delay.h"
#include "PtyBoard.h"
#include "Utils.h"

#include <QSerialPort>
#include <gtest/gtest.h>

#include <future>

using namespace ledboard;

namespace {

// Wraps a body in the wire format: guard byte FF, STX (02), the body, ETX (03) and a closing guard
// byte FF.
std::string Framed(const std::string& body) {
    return std::string("\xFF\x02") + body + std::string("\x03\xFF");
}
// Appends the checksum, the low byte of the sum of the body's characters as two hex digits. For
// "770264" the characters add up to 0x13A, so the body ends in 3A, as in the ShowClock frame
// below.
std::string Checked(const std::string& body) {
    return Framed(body + Hex2(ByteSum(body)));
}

// A fixed moment makes the SetClock frame predictable. The date is a Monday, which travels as the
// final 1 in 2612141405091.
const QDateTime Monday14Dec2026(QDate(2026, 12, 14), QTime(14, 5, 9));

// Keeps the main thread's events flowing until `done` or a generous timeout.
bool PumpUntil(const std::function<bool()>& done, uint32_t timeoutMs = 10000) {
    return DelayUntil(timeoutMs, done);
}

// Joins a BoardLink to a scripted board through a real serial port object on the slave side of a
// pseudo-terminal. Tests change the board's reply rule, call the link and then compare the frames
// the board recorded. The callbacks count connection events and beeps, so a test can also show
// that an event was not repeated.
class LinkOverPty : public testing::Test {
protected:
    void SetUp() override {
        OpenBoardPort(Port, QString::fromStdString(Board.SlavePath()));
        Display.SetCommPort(&Port);
        // Must equal the address given to the ScriptedBoard below. On the wire 29 appears as 29 *
        // 4 = 0x74 in a status poll and as 0x77 in commands.
        Display.SetAddress(29);
        Display.Clock = [] { return Monday14Dec2026; };
        // Takes the pause out of ClearBoard so that its repeated attempts don't slow the tests
        // down.
        Display.ClearBoardPause = 0;
        Display.AfterConnect = [this](BoardLink*) { ++Connects; };
        Display.AfterDisconnect = [this](BoardLink*) { ++Disconnects; };
        Display.OnBeep = [this](BoardLink::BeepKind kind) { Beeps.push_back(kind); };
    }
    void Silence() {
        // An empty string means no reply. The board still records what it receives, so frame
        // counts remain usable.
        Board.SetReplyRule([](const BoardFrame&) { return std::string(); });
    }

    // Members are destroyed in reverse order, so Display goes before the Port whose address it was
    // given, and Port goes before the Board whose terminal it has open.
    ScriptedBoard Board{29};
    QSerialPort Port;
    BoardLink Display;
    int Connects = 0;
    int Disconnects = 0;
    std::vector<BoardLink::BeepKind> Beeps;
};

struct CommandCase {
    // Used as the last part of the test name, so it must be unique within its table and consist of
    // letters, digits or underscores.
    const char* Name;
    std::function<bool(BoardLink&)> Run;
    std::string Expected;
};

// GoogleTest finds this through the argument's namespace and uses it to show the parameter.
// Without it the case would be printed as raw bytes.
void PrintTo(const CommandCase& c, std::ostream* out) {
    *out << c.Name;
}

// LinkOverPty already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class CommandFrames : public LinkOverPty, public testing::WithParamInterface<CommandCase> {};

TEST_P(CommandFrames, GoOutByteForByteAndAreAcknowledged) {
    EXPECT_TRUE(GetParam().Run(Display));
    // The board's records are read only after it has reported a frame. Demanding exactly one frame
    // then shows that an acknowledged command isn't repeated.
    ASSERT_TRUE(Board.WaitForFrames(1));
    const std::vector<std::string> frames = Board.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], GetParam().Expected);
    EXPECT_EQ(Display.LastFrame(), GetParam().Expected);
    // The board-side reader must accept the frame too, which checks the expected bytes against a
    // second judge.
    for (const BoardFrameResult& result : Board.Results())
        EXPECT_TRUE(result.Valid) << result.Error;
}

// 24 dots are 3 bytes per row, times 16 rows makes 48 bytes. Counting values make a lost or
// swapped byte visible.
std::vector<uint8_t> Block24x16() {
    std::vector<uint8_t> bits(48);
    for (std::size_t i = 0; i < bits.size(); ++i)
        bits[i] = static_cast<uint8_t>(i);
    return bits;
}

std::string HexOf(const std::vector<uint8_t>& bytes) {
    std::string out;
    for (uint8_t b : bytes)
        out += Hex2(b);
    return out;
}

// A command body is the address 77, a two-digit length, the code, the data and the checksum. The
// length counts code and data characters: SetClock has 2 + 13 = 15, hence 0F. The status poll is
// the exception, with the address and checksum alone.
INSTANTIATE_TEST_SUITE_P(
    Address29, CommandFrames,
    testing::Values(CommandCase{"StatusPoll",
                                [](BoardLink& d) {
                                    d.QueryStatus();
                                    return d.Connected();
                                },
                                Framed("746B")},
                    CommandCase{"ShowClock", [](BoardLink& d) { return d.ShowBoardTime(); },
                                Framed("7702643A")},
                    CommandCase{"SetClock", [](BoardLink& d) { return d.SetBoardTime(); },
                                Framed("770F01"
                                       "2612141405091"
                                       "D9")},
                    CommandCase{"TwoEmptyTexts", [](BoardLink& d) { return d.SendTitledInfo({}); },
                                Framed("770361_97")},
                    CommandCase{"BoardParameter25",
                                [](BoardLink& d) {
                                    // The call's outcome is read through Acknowledged(). A frame
                                    // goes out because 25 is new to a freshly made link; a
                                    // repeated value would send nothing.
                                    d.SetBoardParameter(25);
                                    return d.Acknowledged();
                                },
                                Framed("77048D19B8")},
                    CommandCase{"QueueText",
                                [](BoardLink& d) {
                                    // The untouched defaults appear on the wire as 31 01 00 A7 00.
                                    // The length is 2 for the code, 10 for these parameters and 7
                                    // for the text, 19 in all, hence 13 in hex.
                                    FormatTextInfo info;
                                    info.Text = "12 \xA3\xF3"
                                                "d\x9F";
                                    return d.SendFormatText(info);
                                },
                                Checked("7713"
                                        "80"
                                        "3101"
                                        "00A700"
                                        "12 \x9D\xA2"
                                        "d\xAB")},
                    CommandCase{"Bitmap24x16",
                                [](BoardLink& d) {
                                    // The rectangle is given as x, y, width, height but travels as
                                    // width, height, x, y: 18 10 18 00. With 96 characters of
                                    // bitmap the length is 2 + 8 + 96 = 106, hence 6A.
                                    return d.SendBitmap({24, 0, 24, 16}, Block24x16());
                                },
                                Checked("776A81"
                                        "18101800" +
                                        HexOf(Block24x16()))}),
    [](const auto& info) { return std::string(info.param.Name); });

struct RejectCase {
    const char* Name;
    ScriptedBoard::ReplyRule Rule;
};

void PrintTo(const RejectCase& c, std::ostream* out) {
    *out << c.Name;
}

class RejectedReplies : public LinkOverPty, public testing::WithParamInterface<RejectCase> {};

// A reply that can't be accepted has the same effect as silence: the command returns false. The
// frame count of 1 shows that this command is not sent again by itself.
TEST_P(RejectedReplies, LeaveTheCommandUnanswered) {
    Board.SetReplyRule(GetParam().Rule);
    EXPECT_FALSE(Display.ShowBoardTime());
    EXPECT_FALSE(Display.Acknowledged());
    EXPECT_EQ(Board.FrameCount(), 1u);
}

// The command under test has code 64, and its correct acknowledgement is 0302642F between STX and
// ETX. Each case breaks one thing: another code, a checksum of 2E, an ETX ahead of the checksum,
// or a checksum digit that isn't hex.
INSTANTIATE_TEST_SUITE_P(
    Replies, RejectedReplies,
    testing::Values(RejectCase{"Silent", [](const BoardFrame&) { return std::string(); }},
                    RejectCase{"WrongCode",
                               [](const BoardFrame&) { return AcknowledgementReply("61"); }},
                    // The start text matches, the code inside is judged again.
                    RejectCase{"WrongChecksum",
                               [](const BoardFrame&) {
                                   return std::string("\x02"
                                                      "0302642E\x03");
                               }},
                    RejectCase{"EtxTooEarly",
                               [](const BoardFrame&) {
                                   return std::string("\x02"
                                                      "030264\x03"
                                                      "2F\x03");
                               }},
                    RejectCase{"NotHexChecksum",
                               [](const BoardFrame&) {
                                   return std::string("\x02"
                                                      "030264G0\x03");
                               }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(LinkOverPty, AcknowledgementAfterNoiseIsAccepted) {
    // The link has to read past an unfinished reply and a valid acknowledgement of another
    // command, code 61, before it meets its own.
    Board.SetReplyRule([](const BoardFrame& frame) {
        return std::string("\xFF\x02"
                           "00junk") +
               AcknowledgementReply("61") + AcknowledgementReply(frame.Code);
    });
    EXPECT_TRUE(Display.ShowBoardTime());
}

TEST_F(LinkOverPty, SetBoardParameterSendsEachNewValueOnce) {
    Silence();
    Display.SetBoardParameter(25);
    Display.SetBoardParameter(25); // acknowledgement lost: still nothing more
    // The value is remembered although the board never acknowledged it, which is why the second
    // call with 25 stays silent and just 26 (1A) adds a frame.
    EXPECT_EQ(Display.BoardParameter(), 25);
    Display.SetBoardParameter(26);
    ASSERT_TRUE(Board.WaitForFrames(2));
    const std::vector<std::string> frames = Board.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], Framed("77048D19B8"));
    EXPECT_EQ(frames[1], Checked("77048D1A"));
}

// Clearing is done by sending a titled text with both parts empty, the same bytes as the
// TwoEmptyTexts case. Unlike the clock command it is repeated, up to three times in total.
TEST_F(LinkOverPty, ClearBoardMakesThreeAttemptsAgainstASilentBoard) {
    Silence();
    EXPECT_FALSE(Display.ClearBoard());
    ASSERT_TRUE(Board.WaitForFrames(3));
    const std::vector<std::string> frames = Board.Frames();
    EXPECT_EQ(frames, std::vector<std::string>(3, Framed("770361_97")));
}

TEST_F(LinkOverPty, ClearBoardStopsAtTheFirstAcknowledgement) {
    int seen = 0;
    // Leaves the first frame unanswered and acknowledges the second, so a count of 2 shows that
    // the third attempt is dropped.
    Board.SetReplyRule([&seen](const BoardFrame& frame) {
        return ++seen == 2 ? AcknowledgementReply(frame.Code) : std::string();
    });
    EXPECT_TRUE(Display.ClearBoard());
    EXPECT_EQ(Board.FrameCount(), 2u);
}

TEST_F(LinkOverPty, StatusPollDrivesConnectAndDisconnectEvents) {
    Board.SetReplyRule([](const BoardFrame& frame) {
        return frame.IsStatusPoll ? StatusReply(0x12AB) : std::string();
    });
    EXPECT_EQ(Display.QueryStatus(), 0x12AB);
    EXPECT_TRUE(Display.Connected());
    EXPECT_EQ(Display.Status().Text(), "12AB");
    // Checking a link that is already up must not raise the connect event again, so Connects stays
    // at 1. The same holds below for the disconnect event once the board is silent.
    EXPECT_TRUE(Display.CheckConnection());
    EXPECT_EQ(Connects, 1);
    EXPECT_EQ(Disconnects, 0);

    Silence();
    // A failed poll returns 0 and empties the status text. As a board may also report status 0,
    // the tests ask Connected() to tell the two apart.
    EXPECT_EQ(Display.QueryStatus(), 0);
    EXPECT_FALSE(Display.Connected());
    EXPECT_EQ(Display.Status().Text(), "");
    EXPECT_FALSE(Display.CheckConnection());
    EXPECT_EQ(Connects, 1);
    EXPECT_EQ(Disconnects, 1);
}

TEST_F(LinkOverPty, StatusReplyWithBadChecksumIsNoConnection) {
    // Six zeros add up to 0x120, so the right checksum is 20. With 21 the reply is discarded and
    // no connect event fires.
    Board.SetReplyRule([](const BoardFrame&) {
        return std::string("\x02"
                           "00000021\x03");
    });
    EXPECT_EQ(Display.QueryStatus(), 0);
    EXPECT_FALSE(Display.Connected());
    EXPECT_EQ(Connects, 0);
}

TEST_F(LinkOverPty, NonHexStatusRaisesAndKeepsTheConnection) {
    EXPECT_TRUE(Display.CheckConnection());
    Board.SetReplyRule([](const BoardFrame&) {
        // The checksum is computed to match, so the reply passes as genuine and fails only when
        // ZZZZ is converted. The board did answer, hence the connection stays up and the error
        // goes to the caller.
        const std::string body = "00ZZZZ";
        return "\x02" + body + Hex2(ByteSum(body)) + "\x03";
    });
    EXPECT_THROW(Display.QueryStatus(), ConvertError);
    EXPECT_TRUE(Display.Connected());
    EXPECT_EQ(Disconnects, 0);
}

TEST_F(LinkOverPty, ClosingThePortWhileConnectedBeepsAndDisconnects) {
    EXPECT_TRUE(Display.CheckConnection());
    // Closing the port is enough to end the connection: no further poll is needed for the flag,
    // the event and the beep. The second close finds no connection and must leave the counts
    // alone.
    Port.close();
    EXPECT_FALSE(Display.Connected());
    EXPECT_EQ(Disconnects, 1);
    EXPECT_EQ(Beeps, std::vector<BoardLink::BeepKind>{BoardLink::BeepInformation});
    // Closed while disconnected: nothing more.
    OpenBoardPort(Port, QString::fromStdString(Board.SlavePath()));
    Port.close();
    EXPECT_EQ(Disconnects, 1);
    EXPECT_EQ(Beeps.size(), 1u);
}

TEST_F(LinkOverPty, WritingToAClosedPortRaises) {
    Port.close();
    EXPECT_THROW(Display.ShowBoardTime(), BoardError);
    // The link is free again afterwards.
    OpenBoardPort(Port, QString::fromStdString(Board.SlavePath()));
    EXPECT_TRUE(Display.ShowBoardTime());
}

TEST_F(LinkOverPty, CommandFromAnotherThreadWritesThroughTheMainThread) {
    // The launch policy matters: a deferred task would not start until get(), and wait_for would
    // never report it ready.
    auto result = std::async(std::launch::async, [this] {
        return Display.SendBitmap({24, 0, 24, 16}, Block24x16());
    });
    // The worker's write is carried out by the main thread, so events must keep running here.
    // Calling get() straight away would block the thread the worker depends on.
    ASSERT_TRUE(PumpUntil(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(result.get());
    EXPECT_EQ(Board.Frames(), std::vector<std::string>{Checked("776A81"
                                                               "18101800" +
                                                               HexOf(Block24x16()))});
}

TEST_F(LinkOverPty, PortErrorOnAnotherThreadComesBackThere) {
    Port.close();
    // The failure arises where the port is used but must reach the thread that issued the command.
    // The future stores it there, and get() rethrows it for the check.
    auto result = std::async(std::launch::async, [this] { return Display.ShowBoardTime(); });
    ASSERT_TRUE(PumpUntil(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_THROW(result.get(), BoardError);
}

TEST_F(LinkOverPty, OneCommandAtATime) {
    Silence();
    auto slow = std::async(std::launch::async, [this] {
        return Display.SendBitmap({0, 0, 8, 1}, {0x80});
    });
    // Once the board has the frame, the worker is waiting for a reply that won't come, so the link
    // is busy. The second command must then be refused at once, without reaching the wire, which
    // the final count of 1 confirms.
    ASSERT_TRUE(PumpUntil([&] { return Board.FrameCount() == 1; }));
    EXPECT_THROW(Display.ShowBoardTime(), BoardError);
    ASSERT_TRUE(PumpUntil(
        [&] { return slow.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_FALSE(slow.get());
    EXPECT_EQ(Board.FrameCount(), 1u);
}

TEST_F(LinkOverPty, ShortBitmapDataIsRefused) {
    // A 24 by 16 rectangle needs 3 * 16 = 48 bytes. With 47 the call is refused before anything is
    // sent.
    EXPECT_THROW(Display.SendBitmap({0, 0, 24, 16}, std::vector<uint8_t>(47)), BoardError);
    EXPECT_EQ(Board.FrameCount(), 0u);
}

TEST_F(LinkOverPty, LineSpeedChange) {
    Display.SetBaudRate(14400); // no board speed
    Display.SetBaudRate(9600);  // the current one
    EXPECT_EQ(Board.FrameCount(), 0u);

    // The new speed travels as its index, 4 for 19200, in a command with code 71. The port changes
    // speed after the board has acknowledged.
    Display.SetBaudRate(19200);
    EXPECT_EQ(Port.baudRate(), 19200);
    EXPECT_EQ(Display.RateIndex(), 4);
    ASSERT_EQ(Board.FrameCount(), 1u);
    EXPECT_EQ(Board.Frames()[0], Checked("7703714"));

    Silence();
    Display.SetBaudRate(115200);
    EXPECT_EQ(Port.baudRate(), 19200); // unacknowledged: the port keeps its speed
    // The index already shows the requested speed although the port stayed at 19200, so the two
    // can differ after a lost acknowledgement.
    EXPECT_EQ(Display.RateIndex(), 7);
    EXPECT_EQ(Board.Frames().back(), Checked("7703717"));
}

TEST(PortNames, ComNamesMapAndPathsStayAsWritten) {
    EXPECT_EQ(NormalizeBoardPortName("com2"), "COM2");
    EXPECT_EQ(NormalizeBoardPortName("Com12"), "COM12");
    EXPECT_EQ(NormalizeBoardPortName("/dev/ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(NormalizeBoardPortName("/dev/pts/3"), "/dev/pts/3");
#ifndef Q_OS_WIN
    // COM numbers start at 1 and ttyS numbers at 0, so COM2 becomes ttyS1. The by-id path below
    // contains COM3 but isn't itself a COM name, so it must pass through unchanged.
    EXPECT_EQ(BoardPortSystemName("com2"), "/dev/ttyS1");
    EXPECT_EQ(BoardPortSystemName("COM1"), "/dev/ttyS0");
#endif
    EXPECT_EQ(BoardPortSystemName("/dev/ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(BoardPortSystemName("/dev/serial/by-id/usb-Board_COM3"),
              "/dev/serial/by-id/usb-Board_COM3");
}

TEST(PortNames, PseudoTerminalOpensThoughItHasNoModemLines) {
    PtyPair pty;
    QSerialPort port;
    ASSERT_NO_THROW(OpenBoardPort(port, QString::fromStdString(pty.SlavePath())));
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.error(), QSerialPort::NoError);
}

TEST(DeviceStatus, HexTextOnly) {
    DeviceStatus status;
    EXPECT_EQ(status.Value(), 0); // no text: not valid
    status.SetStatusText("12AB");
    EXPECT_TRUE(status.IsValid());
    EXPECT_EQ(status.Value(), 0x12AB);
    status.SetStatusText("123");
    EXPECT_FALSE(status.IsValid());
    EXPECT_EQ(status.Value(), 0);
    // Each of these has the required four characters, so they get past the length check and fail
    // in conversion. Prefixes and blanks that the general integer parser accepts are refused here.
    for (const char* bad : {"0x12", " 12A", "12G4"}) {
        status.SetStatusText(bad);
        EXPECT_THROW(status.Value(), ConvertError) << bad;
    }
}

TEST(PortNames, MissingDeviceIsAClearError) {
    QSerialPort port;
    try {
        OpenBoardPort(port, "/dev/no-such-board-port");
        FAIL() << "opened a missing device";
    } catch (const BoardError& error) {
        EXPECT_NE(std::string(error.what()).find("/dev/no-such-board-port"), std::string::npos);
    }
}

TEST(ReplyWaits, StepsOfTenAtLeastFive) {
    // The values fit steps of ten, at least five of them, less one, plus the remainder: 100 gives
    // (10 - 1) * 10 = 90, and 37 gives (5 - 1) * 10 + 7 = 47.
    EXPECT_EQ(BoardLink::ReplyWaitLimit(100), 90);
    EXPECT_EQ(BoardLink::ReplyWaitLimit(150), 140);
    EXPECT_EQ(BoardLink::ReplyWaitLimit(1000), 990);
    EXPECT_EQ(BoardLink::ReplyWaitLimit(20), 40);
    EXPECT_EQ(BoardLink::ReplyWaitLimit(37), 47);
    // The three results fit 60 divided by the argument, rounded down: 60 / 7 is 8.57 and gives 8.
    EXPECT_EQ(BoardLink::PostWritePause(3), 20);
    EXPECT_EQ(BoardLink::PostWritePause(4), 15);
    EXPECT_EQ(BoardLink::PostWritePause(7), 8);
}

} // namespace

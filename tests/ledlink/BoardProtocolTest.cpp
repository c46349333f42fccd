// Frames and replies of the board protocol, byte for byte.
#include "BoardProtocol.h"
#include "BoardFrameReader.h"
#include "Utils.h"

#include <gtest/gtest.h>

using namespace ledboard;

namespace {

// Guard byte and STX before the body, ETX and guard byte after it. The checksum is left to the
// caller, so a test can also frame a wrong one.
std::string Framed(const std::string& body) {
    return std::string("\xFF\x02") + body + std::string("\x03\xFF");
}

// The builders take the address already multiplied by four. A status poll sends it as it is, 74,
// while commands send it plus 3, which is why their bodies start with 77.
constexpr uint8_t Address29 = 29 * 4; // $74

const QDateTime Monday14Dec2026(QDate(2026, 12, 14), QTime(14, 5, 9));

struct FrameCase {
    const char* Name;
    // Built while the table of cases is evaluated, so the test body only compares two finished
    // strings.
    std::string Frame;
    std::string Expected;
};

// Has to stay in the same namespace as FrameCase, where GoogleTest looks it up to label the
// parameter in its output.
void PrintTo(const FrameCase& c, std::ostream* out) {
    *out << c.Name;
}

class FrameBytes : public testing::TestWithParam<FrameCase> {};

TEST_P(FrameBytes, MatchByteForByte) {
    EXPECT_EQ(GetParam().Frame, GetParam().Expected);
}

// A frame with the right checksum for its body.
std::string Checked(const std::string& body) {
    return Framed(body + Hex2(ByteSum(body)));
}

std::vector<uint8_t> Bytes(std::size_t count, uint8_t value) {
    return std::vector<uint8_t>(count, value);
}

// The checksums here are written out, not computed, so an error in ByteSum can't hide: "74" adds
// up to 0x37 + 0x34 = 0x6B. Literals are split after \x02 because a hex escape would swallow the
// digits that follow.
INSTANTIATE_TEST_SUITE_P(
    Address29, FrameBytes,
    testing::Values(
        FrameCase{"StatusPoll", StatusPollFrame(Address29), Framed("746B")},
        FrameCase{"ShowClock", CommandFrame(Address29, ShowTimeCommand()), Framed("7702643A")},
        FrameCase{"SetClock", CommandFrame(Address29, SetTimeCommand(Monday14Dec2026)),
                  Framed("770F01"
                         "2612141405091"
                         "D9")},
        FrameCase{"TwoEmptyTexts", CommandFrame(Address29, TitledInfoCommand({})),
                  Framed("770361_97")},
        FrameCase{"BoardParameter25", CommandFrame(Address29, BoardParameterCommand(25)),
                  Framed("77048D19B8")},
        FrameCase{"StatusReplyZero", StatusReply(0),
                  "\x02"
                  "00000020\x03"},
        FrameCase{"AckOf64", AcknowledgementReply("64"),
                  "\x02"
                  "0302642F\x03"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Cases whose checksum is computed here from the body, to check the other fields.
TEST(FrameLayout, ChecksumCoversAddressThroughData) {
    const std::string frame = CommandFrame(Address29, TitledInfoCommand({"A", "B", true}));
    // The true flag puts ~ in front of the second text, and _ separates the two. The length is 2
    // for the code plus 4 for A_~B, hence 06.
    const std::string body = "770661A_~B";
    EXPECT_EQ(frame, Framed(body + Hex2(ByteSum(body))));
    EXPECT_EQ(CommandFrame(Address29, BaudRateCommand(7)),
              Framed("7703717" + Hex2(ByteSum("7703717"))));
}

TEST(FrameLayout, AddressesWrapInOneByte) {
    // Address 64 is 256 * 1 + 0: the same frames as address 0.
    EXPECT_EQ(StatusPollFrame(static_cast<uint8_t>(64 * 4)), StatusPollFrame(0));
    // Even address 0 has a checksum other than zero, because the characters are summed and not the
    // value: 0x30 + 0x30 = 0x60.
    EXPECT_EQ(StatusPollFrame(0), Framed("00"
                                         "60"));
    // Skips the guard byte and STX to reach the address field. Address 0 becomes 03 in a command,
    // and address 63, the highest before the wrap, becomes FF.
    EXPECT_EQ(CommandFrame(0, ShowTimeCommand()).substr(2, 2), "03");
    // Address 63: $FC, command address $FF.
    EXPECT_EQ(CommandFrame(static_cast<uint8_t>(63 * 4), ShowTimeCommand()).substr(2, 2), "FF");
}

TEST(FrameLayout, LengthFieldOfBitmapsAndLongTexts) {
    const DotRect whole{0, 0, 192, 32};
    const std::vector<uint8_t> picture = Bytes(768, 0xA5);
    const std::string frame = CommandFrame(Address29, BitmapCommand(whole, picture.data()));
    // 768 bytes make 1536 characters. The other 20 are two framing bytes at each end and the
    // address, length, code, rectangle and checksum, which take 2 + 2 + 2 + 8 + 2.
    EXPECT_EQ(frame.size(), 1556u);
    // The field has two hex digits, so a longer command sends FF in place of its length. The
    // 123-byte bitmap below is the first size to need it: 2 + 8 + 246 = 256.
    EXPECT_EQ(frame.substr(4, 2), "FF");
    EXPECT_EQ(frame.substr(6, 10), "81C0200000");

    const std::vector<uint8_t> small = Bytes(48, 0x0F);
    const std::string block =
        CommandFrame(Address29, BitmapCommand(DotRect{24, 0, 24, 16}, small.data()));
    EXPECT_EQ(block.substr(4, 2), "6A"); // 2 + 8 + 96
    EXPECT_EQ(block.substr(6, 10), "8118101800");

    // 123 bytes of bitmap: more than 255 characters.
    const std::vector<uint8_t> longer = Bytes(123, 0);
    EXPECT_EQ(
        CommandFrame(Address29, BitmapCommand(DotRect{0, 0, 8, 123}, longer.data())).substr(4, 2),
        "FF");
    FormatTextInfo text;
    text.Text = std::string(300, 'x');
    EXPECT_EQ(CommandFrame(Address29, FormatTextCommand(text)).substr(4, 2), "FF");
}

TEST(FrameLayout, BitmapDotsRightOfTheRectangleTravelAsZero) {
    // The data travels band by band, each band 8 dots wide and running down the rows: FF FF for
    // the first and F0 F0 for the second. Going row by row would give FF F0 FF F0.
    const std::vector<uint8_t> bits = {0xFF, 0xFF, 0xFF, 0xFF};
    // 12 dots wide, 2 rows: the second band keeps its top 4 bits.
    EXPECT_EQ(BitmapCommand(DotRect{3, 4, 12, 2}, bits.data()), "810C020304FFFFF0F0");
}

TEST(FrameLayout, FormatTextParametersAndConvertedText) {
    FormatTextInfo info;
    info.FitFlag = 0;
    info.LastColumn = 0xA7;
    info.OverflowFill = 0xFF;
    info.Text = "\xA3\xF3"
                "d\x9F"; // Windows-1250 place name
    // FitFlag 0 travels as 30, the code of the digit 0, while LastColumn and OverflowFill are
    // plain hex bytes, A7 and FF. The text is converted to the board's character set here, so
    // callers pass it in Windows-1250.
    const std::string command = FormatTextCommand(info);
    EXPECT_EQ(command, std::string("80"
                                   "3001"
                                   "00A7FF") +
                           "\x9D\xA2"
                           "d\xAB");
    // Code 2 + parameters 10 + text 4 characters.
    EXPECT_EQ(CommandFrame(Address29, command).substr(4, 2), "10");
}

// Texts come from network clients: framing bytes inside them must not end
// the frame early and smuggle a command of their own (here a line-speed
// change) to the board.
TEST(FrameLayout, FramingBytesInTextsCannotCarryAFrameOfTheirOwn) {
    // A complete command body for the same address: length 03, code 71 and index 3, which stands
    // for 9600. Passed through unchanged, it would be a valid frame to the reader.
    const std::string injected = "7703713";
    const std::string payload =
        std::string("A\x03\xFF\xFF\x02") + injected + Hex2(ByteSum(injected)) + "\x03\xFF" + "B";
    FormatTextInfo format;
    format.Text = payload;
    TitledInfo titled;
    titled.Title = payload;
    titled.Text = payload;
    for (const std::string& command : {FormatTextCommand(format), TitledInfoCommand(titled)}) {
        // The board-side reader acts as judge, with a fresh one for each command so that no
        // leftover bytes carry over.
        BoardFrameReader reader(Address29);
        std::vector<BoardFrameResult> results;
        reader.Feed(CommandFrame(Address29, command), results);
        // Flush reports bytes still held back, so anything left behind the first frame would show
        // up as a further result and break the count of 1.
        reader.Flush(results);
        ASSERT_EQ(results.size(), 1u) << command.substr(0, 2);
        EXPECT_TRUE(results[0].Valid) << results[0].Error;
        EXPECT_EQ(results[0].Frame.Code, command.substr(0, 2));
    }
}

TEST(DateTimeText, FixedFieldsWhateverTheLocale) {
    // Two digits each for year, month, day, hour, minute and second, then the weekday from 1 for
    // Monday to 7 for Sunday. That makes 13 characters.
    EXPECT_EQ(BoardDateTimeText(Monday14Dec2026), "2612141405091");
    EXPECT_EQ(BoardDateTimeText(QDateTime(QDate(2027, 1, 3), QTime(0, 0, 0))), "2701030000007");
    EXPECT_EQ(BoardDateTimeText(QDateTime(QDate(2030, 6, 1), QTime(23, 59, 58))), "3006012359586");
}

struct ReplyCase {
    const char* Name;
    std::string Packet;
    bool Valid;
    // One-based position of the first ETX in the packet, or 0 if there is none. An ordinary reply
    // has STX, eight characters and then ETX at 10.
    int EtxPos;
};

void PrintTo(const ReplyCase& c, std::ostream* out) {
    *out << c.Name;
}

class ReplyCheck : public testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyCheck, JudgesChecksumAndEtx) {
    // Starts at a value that no case expects, so the test notices if the position isn't written,
    // even for packets that are refused.
    int etxPos = -1;
    EXPECT_EQ(IsValidReply(GetParam().Packet, &etxPos), GetParam().Valid);
    EXPECT_EQ(etxPos, GetParam().EtxPos);
}

// The acknowledgement of 64 carries 2F because the characters of 030264 add up to 0x12F. The
// position is reported whatever the verdict: a wrong checksum still gives 10, an early ETX gives 5
// or 6.
INSTANTIATE_TEST_SUITE_P(Replies, ReplyCheck,
                         testing::Values(ReplyCase{"AckOf64",
                                                   "\x02"
                                                   "0302642F\x03",
                                                   true, 10},
                                         ReplyCase{"AckWrongChecksum",
                                                   "\x02"
                                                   "0302642E\x03",
                                                   false, 10},
                                         ReplyCase{"StatusZero",
                                                   "\x02"
                                                   "00000020\x03",
                                                   true, 10},
                                         ReplyCase{"NotHexChecksum",
                                                   "\x02"
                                                   "030264zz\x03",
                                                   false, 10},
                                         ReplyCase{"EtxAtFive",
                                                   "\x02"
                                                   "030\x03"
                                                   "2F\x03",
                                                   false, 5},
                                         ReplyCase{"EtxAtSix",
                                                   "\x02"
                                                   "0303"
                                                   "\x03",
                                                   false, 6},
                                         ReplyCase{"NoEtx",
                                                   "\x02"
                                                   "0302642F",
                                                   false, 0},
                                         ReplyCase{"Empty", "", false, 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ReplyCheck, AcknowledgementOnlyOfItsCode) {
    const std::string ack = "\x02"
                            "0302642F\x03";
    EXPECT_EQ(AcknowledgementReply("64"), ack);
    EXPECT_EQ(StatusReply(0), "\x02"
                              "00000020\x03");
    // The packet must be valid and also name the expected code. The last check has the right code
    // but a checksum of 2E, and is refused.
    EXPECT_TRUE(IsAcknowledgementOf(ack, "64"));
    for (const char* other : {"01", "61", "71", "80", "81", "8D"})
        EXPECT_FALSE(IsAcknowledgementOf(ack, other)) << other;
    EXPECT_FALSE(IsAcknowledgementOf("\x02"
                                     "0302642E\x03",
                                     "64"));
}

// The index is what the speed command sends. Speeds such as 14400 and 56000 exist on serial ports
// but not in the board's list, so they yield no index instead of the nearest one.
TEST(RateIndex, OnlyTheEightBoardSpeeds) {
    EXPECT_EQ(RateIndexOfBaudRate(1200), 0);
    EXPECT_EQ(RateIndexOfBaudRate(9600), 3);
    EXPECT_EQ(RateIndexOfBaudRate(115200), 7);
    EXPECT_EQ(RateIndexOfBaudRate(14400), std::nullopt);
    EXPECT_EQ(RateIndexOfBaudRate(56000), std::nullopt);
}

// The board-side reader, which the virtual board and these tests rely on.
struct ReaderCase {
    const char* Name;
    std::string Bytes;
    std::string ErrorPart; // empty: one valid frame
};

void PrintTo(const ReaderCase& c, std::ostream* out) {
    *out << c.Name;
}

class FrameReader : public testing::TestWithParam<ReaderCase> {};

TEST_P(FrameReader, NamesWhatIsWrong) {
    BoardFrameReader reader(Address29);
    std::vector<BoardFrameResult> results;
    reader.Feed(GetParam().Bytes, results);
    // A frame cut off before its ETX is reported only when the reader is told that no more bytes
    // are coming; the NoEtx case relies on this.
    reader.Flush(results);
    ASSERT_FALSE(results.empty());
    if (GetParam().ErrorPart.empty()) {
        ASSERT_EQ(results.size(), 1u);
        EXPECT_TRUE(results[0].Valid) << results[0].Error;
        EXPECT_EQ(results[0].Frame.Raw, GetParam().Bytes);
    } else {
        EXPECT_FALSE(results[0].Valid);
        // Only the first result is examined for a faulty input, and by part of its message, so the
        // wording around that part may change.
        EXPECT_NE(results[0].Error.find(GetParam().ErrorPart), std::string::npos)
            << results[0].Error;
    }
}

// Apart from the framing and WrongChecksum cases, the faulty frames carry a matching checksum, so
// the reader gets as far as the field in question. OtherBoard uses 7B, which is 30 * 4 + 3.
// BitmapOutside starts at column BF = 191 and is 8 wide, past the 192 columns; BitmapShort has 2
// rows but one byte; BadDate has month 13.
INSTANTIATE_TEST_SUITE_P(
    Frames, FrameReader,
    testing::Values(
        ReaderCase{"Poll", Framed("746B"), ""}, ReaderCase{"Clear", Framed("770361_97"), ""},
        ReaderCase{"WholeBoard",
                   CommandFrame(Address29, BitmapCommand({0, 0, 192, 32}, Bytes(768, 1).data())),
                   ""},
        ReaderCase{"NoLeadingGuard",
                   "\x02"
                   "7702643A\x03\xFF",
                   "leading guard"},
        ReaderCase{"NoTrailingGuard",
                   "\xFF\x02"
                   "7702643A\x03",
                   "trailing guard"},
        ReaderCase{"WrongChecksum", Framed("7702643B"), "checksum 3B wrong"},
        ReaderCase{"OtherBoard", Checked("7B0264"), "not this board"},
        ReaderCase{"LengthTooShort", Checked("770164"), "length field 01"},
        ReaderCase{"LengthFFTooEarly", Checked("77FF64"), "length field FF"},
        ReaderCase{"UnknownCode", Checked("770299"), "unknown command"},
        ReaderCase{"BitmapOutside",
                   Checked("770C81"
                           "0801BF00"
                           "FF"),
                   "outside the board"},
        ReaderCase{"BitmapShort",
                   Checked("770C81"
                           "08020000"
                           "FF"),
                   "needs 2 bytes"},
        ReaderCase{"BadDate",
                   Checked("770F01"
                           "2613141405091"),
                   "not a date"},
        ReaderCase{"NoEtx",
                   "\xFF\x02"
                   "7702643A",
                   "no ETX"},
        ReaderCase{"Noise", "hello", "outside a frame"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(FrameReader, SplitsBackToBackFramesFedByteByByte) {
    // Between two frames the closing guard of one and the opening guard of the next stand side by
    // side, and the reader must give each frame its own.
    const std::string stream = Framed("746B") + Framed("770361_97") + Framed("7702643A");
    BoardFrameReader reader(Address29);
    std::vector<BoardFrameResult> results;
    // Single bytes show that the reader keeps its state between calls, as a serial port may split
    // a frame anywhere. The last frame is complete without Flush, since its closing guard ends it.
    for (char c : stream)
        reader.Feed(std::string_view(&c, 1), results);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_TRUE(results[0].Frame.IsStatusPoll);
    EXPECT_EQ(results[1].Frame.Code, "61");
    EXPECT_EQ(results[1].Frame.Data, "_");
    EXPECT_EQ(results[2].Frame.Code, "64");
    for (const auto& result : results)
        EXPECT_TRUE(result.Valid) << result.Error;
}

TEST(FrameReader, NoiseBeforeAFrameLeavesItsGuardByteToIt) {
    // The read ends right after the leading guard byte, behind line noise.
    const std::string frame = Framed("746B");
    BoardFrameReader reader(Address29);
    std::vector<BoardFrameResult> results;
    // The reader can't know yet whether this FF is noise or the start of a frame, so it must hold
    // it back. The noise result then contains just the word, and the frame is complete with its
    // guard.
    reader.Feed("noise" + frame.substr(0, 1), results);
    reader.Feed(frame.substr(1), results);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].Frame.Raw, "noise");
    EXPECT_TRUE(results[1].Valid) << results[1].Error;
    EXPECT_EQ(results[1].Frame.Raw, frame);

    // A guard byte that no frame follows is noise once the line is quiet.
    results.clear();
    reader.Feed("more\xFF", results);
    reader.Flush(results);
    ASSERT_EQ(results.size(), 2u);
    // Checked as a joined string, so the test requires that no byte is lost but not where the
    // split falls.
    EXPECT_EQ(results[0].Frame.Raw + results[1].Frame.Raw, "more\xFF");
    EXPECT_FALSE(results[1].Valid);
}

TEST(FrameReader, DecodesWhatTheHostBuilds) {
    // 16 dots are two bands and 3 rows make 6 bytes, filled with 11, 22 up to 66 so that a wrong
    // order would show.
    std::vector<uint8_t> bits(6);
    for (std::size_t i = 0; i < bits.size(); ++i)
        bits[i] = static_cast<uint8_t>(0x11 * (i + 1));
    const DotRect rect{5, 7, 16, 3};
    // The decoder takes the data without the two-character command code, so substr(2) removes it.
    // The format text below is treated in the same way.
    const DecodedBitmap bitmap = DecodeBitmapCommand(BitmapCommand(rect, bits.data()).substr(2));
    EXPECT_EQ(bitmap.Rect, rect);
    EXPECT_EQ(bitmap.Bits, bits);

    FormatTextInfo info;
    info.FitFlag = 0;
    info.LastColumn = 150;
    info.OverflowFill = 0xFF;
    info.Text = "abc";
    const FormatTextInfo decoded = DecodeFormatTextCommand(FormatTextCommand(info).substr(2));
    EXPECT_EQ(decoded.FitFlag, 0);
    EXPECT_EQ(decoded.LastColumn, 150);
    EXPECT_EQ(decoded.OverflowFill, 0xFF);
    EXPECT_EQ(decoded.Text, "abc");

    // The text holds just two digits of the year, so this also checks that 26 is read back as
    // 2026.
    EXPECT_EQ(DecodeBoardDateTime(BoardDateTimeText(Monday14Dec2026)), Monday14Dec2026);
}

} // namespace

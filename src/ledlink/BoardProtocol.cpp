/*
 * Turns board commands into the text of serial frames and checks the replies that come back. The
 * command functions yield only code and data; CommandFrame then adds address, length, checksum and
 * guard bytes, while a status poll has a shorter frame of its own. Replies are checked by the same
 * sum over the characters between STX and the checksum. Nothing here keeps state between calls.
 */
#include "BoardProtocol.h"

#include "Utils.h"

#include <array>

namespace ledboard {

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

void AppendHex2(std::string& out, uint8_t value) {
    out.push_back(HexDigits[value >> 4]);
    out.push_back(HexDigits[value & 0x0F]);
}

std::string TwoDigits(int value) {
    // Hundreds are dropped, so the result is two characters for any value that is not negative:
    // 107 gives "07".
    return std::string{static_cast<char>('0' + value / 10 % 10),
                       static_cast<char>('0' + value % 10)};
}

// The position in this table is the rate index that BaudRateCommand sends, so reordering it would
// change what the board is asked for. 9600 is index 3.
constexpr std::array<int32_t, 8> RateTable{1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// A text as it goes into a frame: in the board's code page, with STX and ETX
// (which a network client may put into a line) as blanks, so that a text can
// neither end its frame early nor carry a frame of its own. The length stays.
std::string BoardText(std::string_view text) {
    // Blanking comes after the conversion, so it also catches control bytes that the conversion
    // itself might yield.
    std::string result = ToBoardCharset(text);
    for (char& c : result)
        if (c == STX || c == ETX)
            c = ' ';
    return result;
}

} // namespace

std::string Hex1(uint8_t value) {
    return std::string(1, HexDigits[value & 0x0F]);
}

std::string Hex2(uint8_t value) {
    std::string out;
    AppendHex2(out, value);
    return out;
}

// Only the first two characters are read; longer text is accepted and its rest ignored.
std::optional<uint8_t> ParseHex2(std::string_view text) {
    if (text.size() < 2)
        return std::nullopt;
    const int high = HexDigitValue(text[0]);
    const int low = HexDigitValue(text[1]);
    if (high < 0 || low < 0)
        return std::nullopt;
    return static_cast<uint8_t>(high * 16 + low);
}

std::string BoardDateTimeText(const QDateTime& moment) {
    const QDate date = moment.date();
    const QTime time = moment.time();
    // Thirteen digits, with the weekday last: a Tuesday at 14:07:09 ends in "1407092".
    return TwoDigits(date.year() % 100) + TwoDigits(date.month()) + TwoDigits(date.day()) +
           TwoDigits(time.hour()) + TwoDigits(time.minute()) + TwoDigits(time.second()) +
           static_cast<char>('0' + date.dayOfWeek()); // Qt counts 1 = Monday .. 7 = Sunday
}

std::string SetTimeCommand(const QDateTime& moment) {
    return BoardCode::SetTime + BoardDateTimeText(moment);
}

std::string TitledInfoCommand(const TitledInfo& info) {
    return BoardCode::TitledInfo + BoardText(info.Title) + (info.Marked ? "_~" : "_") +
           BoardText(info.Text);
}

std::string ShowTimeCommand() {
    return BoardCode::ShowTime;
}

std::string BaudRateCommand(int rateIndex) {
    return BoardCode::BaudRate + std::to_string(rateIndex);
}

std::string BoardParameterCommand(uint8_t value) {
    return BoardCode::BoardParameter + Hex2(value);
}

std::string FormatTextCommand(const FormatTextInfo& info) {
    // Hex1 keeps the low four bits only, so the one-digit fields carry values 0 to 15.
    return BoardCode::FormatText + Hex1(info.Code1) + Hex1(info.FitFlag) + "0" + Hex1(info.Code2) +
           Hex2(info.FirstColumn) + Hex2(info.LastColumn) + Hex2(info.OverflowFill) +
           BoardText(info.Text);
}

std::string BitmapCommand(const DotRect& rect, const uint8_t* data) {
    // The frame carries the rectangle as four bytes.
    if (rect.X < 0 || rect.Y < 0 || rect.Width < 0 || rect.Height < 0 || rect.X > 0xFF ||
        rect.Y > 0xFF || rect.Width > 0xFF || rect.Height > 0xFF)
        throw BoardError("Bitmap rectangle outside the frame's byte fields");
    const auto bands = static_cast<std::size_t>((rect.Width + 7) / 8);
    // `data` must hold this many bytes, one band after another from top to bottom.
    const std::size_t count = bands * static_cast<std::size_t>(rect.Height);
    // Dots right of the rectangle's last column travel as 0.
    const unsigned partial = rect.Width % 8;
    // A width of 20 leaves 4 columns in its last band, so the mask is 0xF0.
    const auto lastBandMask = static_cast<uint8_t>(partial == 0 ? 0xFF : 0xFF << (8 - partial));
    std::string out;
    out.reserve(10 + 2 * count);
    out += BoardCode::Bitmap;
    AppendHex2(out, static_cast<uint8_t>(rect.Width));
    AppendHex2(out, static_cast<uint8_t>(rect.Height));
    AppendHex2(out, static_cast<uint8_t>(rect.X));
    AppendHex2(out, static_cast<uint8_t>(rect.Y));
    // The last band is the final Height bytes: 20 by 16 dots make 48 bytes, masked from index 32
    // on. With no bands nothing is subtracted, as the unsigned result would wrap.
    const std::size_t lastBandStart =
        count - (bands > 0 ? static_cast<std::size_t>(rect.Height) : 0);
    for (std::size_t i = 0; i < count; ++i)
        AppendHex2(out, i >= lastBandStart ? data[i] & lastBandMask : data[i]);
    return out;
}

// The address byte is a multiple of 4 when set through BoardLink, which leaves its low two bits
// free for the 3 added here. Address byte 8 with two characters of code starts the body with
// "0B02". The length field stops at FF, but longer data is still sent in full.
std::string CommandFrame(uint8_t addressByte, std::string_view codeAndData) {
    std::string body;
    body.reserve(codeAndData.size() + 6);
    AppendHex2(body, static_cast<uint8_t>(addressByte + 3));
    AppendHex2(body, static_cast<uint8_t>(codeAndData.size() > 255 ? 255 : codeAndData.size()));
    body += codeAndData;
    std::string frame;
    frame.reserve(body.size() + 6);
    frame += FrameGuard;
    frame += STX;
    frame += body;
    // The sum runs over the hex characters as sent, not the values they stand for, and leaves out
    // STX and the guards.
    AppendHex2(frame, ByteSum(body));
    frame += ETX;
    frame += FrameGuard;
    return frame;
}

// Unlike a command, the poll carries the address byte unchanged and has no length field.
std::string StatusPollFrame(uint8_t addressByte) {
    const std::string address = Hex2(addressByte);
    return std::string{FrameGuard, STX} + address + Hex2(ByteSum(address)) + ETX + FrameGuard;
}

// Expects STX at index 0, which the sum skips. `etxPos` receives the one-based position of the
// first ETX, or 0 without one, even when the reply is invalid.
bool IsValidReply(std::string_view packet, int* etxPos) {
    const std::size_t etx = packet.find(ETX);
    const int position = etx == std::string_view::npos ? 0 : static_cast<int>(etx) + 1;
    if (etxPos != nullptr)
        *etxPos = position;
    // Six is the shortest reply: STX, two characters, two checksum digits and ETX. It also keeps
    // the offsets below from going negative.
    if (position < 6)
        return false;
    const std::optional<uint8_t> checksum = ParseHex2(packet.substr(etx - 2, 2));
    if (!checksum)
        return false;
    // For an acknowledgement ETX is the tenth character, so the sum covers the 6 characters after
    // STX.
    return *checksum == ByteSum(packet.substr(1, position - 4));
}

// The code sits at index 5, behind STX, two address digits and two length digits.
bool IsAcknowledgementOf(std::string_view packet, std::string_view code) {
    return IsValidReply(packet) && packet.size() >= 7 && packet.substr(5, 2) == code;
}

std::string AcknowledgementReply(std::string_view code) {
    const std::string body = "0302" + std::string(code);
    return STX + body + Hex2(ByteSum(body)) + ETX;
}

// High byte first: status 0x1234 gives the body "001234".
std::string StatusReply(uint16_t status) {
    const std::string body =
        "00" + Hex2(static_cast<uint8_t>(status >> 8)) + Hex2(static_cast<uint8_t>(status & 0xFF));
    return STX + body + Hex2(ByteSum(body)) + ETX;
}

std::optional<int> RateIndexOfBaudRate(int32_t baudRate) {
    for (std::size_t i = 0; i < RateTable.size(); ++i)
        if (RateTable[i] == baudRate)
            return static_cast<int>(i);
    return std::nullopt;
}

int32_t BaudRateOfRateIndex(int rateIndex) {
    // An index outside the table yields 0, which is no valid rate, so callers can test for it.
    return rateIndex >= 0 && rateIndex < static_cast<int>(RateTable.size()) ? RateTable[rateIndex]
                                                                            : 0;
}

} // namespace ledboard

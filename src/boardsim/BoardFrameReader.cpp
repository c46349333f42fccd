/*
 * Cuts host frames out of a received byte stream, judges each one, and checks and decodes the data
 * of the commands they carry. Received bytes collect in FBuffer, which lives on between calls, and
 * TakeOne removes one frame or one stretch of noise from its front at a time, leaving a result for
 * it. A command frame becomes valid only after CheckCommandData has accepted its data. The
 * decoders at the end rely on that check: they cut fixed positions and dereference parse results
 * without testing them, so data must pass the check before it is decoded.
 */
#include "BoardFrameReader.h"

#include "Utils.h"

#include <algorithm>
#include <cctype>

namespace ledboard {

namespace {

// Text columns and bitmap rectangles are checked against this area; columns count from 0, so 191
// is the last one.
constexpr int BoardColumns = 192;
constexpr int BoardRows = 32;

// Empty text passes, so callers make sure of the length themselves.
bool IsUpperHexText(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// The limit counts input bytes, not output characters: an unprintable byte takes several
// characters, so the text can grow longer than 48.
std::string Printable(std::string_view bytes, std::size_t limit = 48) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += '<' + Hex2(c) + '>';
        }
    }
    if (bytes.size() > limit)
        out += "...";
    return out;
}

// Does no checking of its own: a character other than a digit would give a wrong value, so the
// digits are tested first.
int Number(std::string_view digits) {
    int value = 0;
    for (char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

} // namespace

// One chunk may complete several frames or only part of one, hence the loop. Every true from
// TakeOne has removed at least one byte, so the loop ends; what remains waits for the next call.
void BoardFrameReader::Feed(std::string_view bytes, std::vector<BoardFrameResult>& results) {
    FBuffer.append(bytes);
    while (!FBuffer.empty() && TakeOne(results, false)) {
    }
}

// Passing final makes TakeOne settle what Feed leaves waiting: a lone guard byte becomes noise, a
// frame without ETX fails, and one that ends at its ETX is judged without its trailing guard.
void BoardFrameReader::Flush(std::vector<BoardFrameResult>& results) {
    while (!FBuffer.empty() && TakeOne(results, true)) {
    }
    if (!FBuffer.empty()) {
        BoardFrameResult incomplete;
        incomplete.Frame.Raw = FBuffer;
        incomplete.Error = "incomplete frame: " + Printable(FBuffer);
        results.push_back(std::move(incomplete));
        FBuffer.clear();
    }
}

// True means that bytes were consumed and a result was added, be it a valid frame, a bad one or
// noise. On false the buffer is untouched, so the same bytes are examined again once more have
// arrived.
bool BoardFrameReader::TakeOne(std::vector<BoardFrameResult>& results, bool final) {
    // Noise before the frame: anything but one guard byte right before STX.
    const std::size_t stx = FBuffer.find(STX);
    if (stx == std::string::npos) {
        // A guard byte at the end may lead a frame whose STX has not arrived
        // yet: it waits, also behind noise.
        const bool guardLast = FBuffer.back() == FrameGuard && !final;
        if (guardLast && FBuffer.size() == 1)
            return false;
        // The waiting guard byte is left out of the noise, so that it can still lead the next
        // frame.
        const std::size_t noiseLength = guardLast ? FBuffer.size() - 1 : FBuffer.size();
        BoardFrameResult noise;
        noise.Frame.Raw = FBuffer.substr(0, noiseLength);
        noise.Error = "bytes outside a frame: " + Printable(noise.Frame.Raw);
        results.push_back(std::move(noise));
        FBuffer.erase(0, noiseLength);
        return true;
    }
    const bool guardBefore = stx >= 1 && FBuffer[stx - 1] == FrameGuard;
    const std::size_t frameStart = guardBefore ? stx - 1 : stx;
    // Noise is cut off as a result of its own; the frame behind it is read by the next call, which
    // finds it at the front of the buffer.
    if (frameStart > 0) {
        BoardFrameResult noise;
        noise.Frame.Raw = FBuffer.substr(0, frameStart);
        noise.Error = "bytes outside a frame: " + Printable(noise.Frame.Raw);
        results.push_back(std::move(noise));
        FBuffer.erase(0, frameStart);
        return true;
    }
    const std::size_t s = guardBefore ? 1 : 0; // position of STX now
    // A missing guard does not end the reading. It is remembered here, so that a more telling
    // fault found later is reported together with it.
    std::string error = guardBefore ? "" : "leading guard byte $FF missing";
    // Reports the bytes as a bad frame and drops them, so reading resumes right behind it. It
    // holds error by reference and so includes a missing trailing guard noted further down. Raw is
    // copied before the erase, which would otherwise destroy the bytes.
    auto fail = [&](std::size_t consumed, std::string why) {
        BoardFrameResult bad;
        bad.Frame.Raw = FBuffer.substr(0, consumed);
        bad.Error = error.empty() ? why : error + "; " + why;
        bad.Error += ": " + Printable(bad.Frame.Raw);
        results.push_back(std::move(bad));
        FBuffer.erase(0, consumed);
        return true;
    };
    // Where the frame ends: the first ETX after STX.
    const std::size_t etx = FBuffer.find(ETX, s + 1);
    if (etx == std::string::npos) {
        if (!final)
            return false;
        return fail(FBuffer.size(), "no ETX");
    }
    // With ETX as the last byte held, it is not yet known whether the guard follows; deciding now
    // would report it missing and leave it behind as noise.
    if (etx + 1 >= FBuffer.size() && !final)
        return false; // wait for the trailing guard byte
    const bool guardAfter = etx + 1 < FBuffer.size() && FBuffer[etx + 1] == FrameGuard;
    // A guard byte after ETX goes with this frame, so the next frame needs a leading guard of its
    // own.
    const std::size_t consumed = guardAfter ? etx + 2 : etx + 1;
    if (!guardAfter)
        error += std::string(error.empty() ? "" : "; ") + "trailing guard byte $FF missing";

    // With STX at 1 and ETX at 6 this takes the four characters at 2 to 5, the shortest body
    // allowed: two of address and two of checksum.
    const std::string body = FBuffer.substr(s + 1, etx - s - 1); // between STX and ETX
    if (body.size() < 4)
        return fail(consumed, "frame too short (" + std::to_string(body.size()) +
                                  " characters between STX and ETX)");
    const std::optional<uint8_t> address = ParseHex2(body);
    // The separate text test holds the digits to upper case, whatever ParseHex2 itself accepts.
    if (!address || !IsUpperHexText(body.substr(0, 2)))
        return fail(consumed, "address field '" + Printable(body.substr(0, 2)) +
                                  "' is not two upper-case hex digits");
    const std::string checksumText = body.substr(body.size() - 2);
    const std::optional<uint8_t> checksum = ParseHex2(checksumText);
    // The sum covers the characters from the address up to the checksum, without STX, ETX or the
    // guards.
    const std::string summed = body.substr(0, body.size() - 2);
    if (!checksum || !IsUpperHexText(checksumText))
        return fail(consumed,
                    "checksum '" + Printable(checksumText) + "' is not two upper-case hex digits");
    if (*checksum != ByteSum(summed))
        return fail(consumed,
                    "checksum " + checksumText + " wrong, expected " + Hex2(ByteSum(summed)));

    BoardFrameResult result;
    result.Frame.Raw = FBuffer.substr(0, consumed);
    // The address field also tells the kind of frame: for board address 2 the byte is 8, so "08"
    // is a status poll and "0B" a command.
    if (*address == FAddressByte) {
        if (body.size() != 4)
            return fail(consumed, "status poll with " + std::to_string(body.size() - 4) +
                                      " characters after the address");
        result.Frame.IsStatusPoll = true;
    } else if (*address == static_cast<uint8_t>(FAddressByte + 3)) {
        if (body.size() < 8)
            return fail(consumed, "command frame without length field and code");
        const std::string lengthText = body.substr(2, 2);
        const std::optional<uint8_t> length = ParseHex2(lengthText);
        if (!length || !IsUpperHexText(lengthText))
            return fail(consumed, "length field '" + Printable(lengthText) + "' is not hex");
        // The six characters left out are the address, the length field and the checksum, two
        // each.
        const std::size_t actual = body.size() - 6; // code and data
        // The field has two hex digits and stays at FF for anything longer. A full 192x32 bitmap
        // has 2 + 8 + 1536 = 1546 characters of code and data and so carries FF.
        const bool lengthOk = actual > 255 ? *length == 255 : *length == actual;
        if (!lengthOk)
            return fail(consumed, "length field " + lengthText + " but " + std::to_string(actual) +
                                      " characters of code and data");
        result.Frame.Code = body.substr(4, 2);
        result.Frame.Data = body.substr(6, body.size() - 8);
        const std::string dataError = CheckCommandData(result.Frame.Code, result.Frame.Data);
        if (!dataError.empty())
            return fail(consumed, dataError);
    } else {
        return fail(consumed, "address field " + body.substr(0, 2) + " is not this board's (" +
                                  Hex2(FAddressByte) + " or " +
                                  Hex2(static_cast<uint8_t>(FAddressByte + 3)) + ")");
    }
    // Tested last, so a frame whose only fault is a missing guard is still rejected, but with a
    // message saying that the rest was right.
    if (!error.empty())
        return fail(consumed, "frame otherwise well formed");
    result.Valid = true;
    results.push_back(std::move(result));
    FBuffer.erase(0, consumed);
    return true;
}

// Returns the reason for rejecting the data, which TakeOne puts into the frame's error. Each
// branch tests length and characters before it converts anything, because the conversions depend
// on both.
std::string CheckCommandData(const std::string& code, const std::string& data) {
    if (code == BoardCode::SetTime) {
        if (data.size() != 13 ||
            !std::all_of(data.begin(), data.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return "set-clock data '" + Printable(data) + "' is not 13 digits";
        // Two digits each for year, month, day, hour, minute and second, then one for the weekday,
        // 1 to 7. The year may be any two digits.
        const int month = Number(data.substr(2, 2)), day = Number(data.substr(4, 2));
        const int hour = Number(data.substr(6, 2)), minute = Number(data.substr(8, 2));
        const int second = Number(data.substr(10, 2)), weekday = Number(data.substr(12, 1));
        if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
            second > 59 || weekday < 1 || weekday > 7)
            return "set-clock data '" + data + "' is not a date and time";
        return {};
    }
    if (code == BoardCode::TitledInfo) {
        if (data.find('_') == std::string::npos)
            return "two-text data without the '_' separator";
        return {};
    }
    if (code == BoardCode::ShowTime)
        return data.empty() ? std::string() : "show-clock frame with data";
    if (code == BoardCode::BaudRate)
        return data.size() == 1 && data[0] >= '0' && data[0] <= '7'
                   ? std::string()
                   : "line-speed data '" + Printable(data) + "' is not a digit 0..7";
    if (code == BoardCode::BoardParameter)
        return data.size() == 2 && IsUpperHexText(data)
                   ? std::string()
                   : "parameter data '" + Printable(data) + "' is not two hex digits";
    if (code == BoardCode::FormatText) {
        if (data.size() < 10 || !IsUpperHexText(data.substr(0, 2)) || data[2] != '0' ||
            !IsUpperHexText(data.substr(3, 7)))
            return "text-frame parameters '" + Printable(data.substr(0, 10)) + "' malformed";
        // The digits were checked above, so the parse results can be dereferenced. Both columns
        // are inclusive: "BF" (191) may be the last one, "C0" (192) may not.
        const uint8_t first = *ParseHex2(data.substr(4, 2));
        const uint8_t last = *ParseHex2(data.substr(6, 2));
        if (first > last || last >= BoardColumns)
            return "text-frame columns " + data.substr(4, 2) + ".." + data.substr(6, 2) +
                   " outside the board";
        return {};
    }
    if (code == BoardCode::Bitmap) {
        if (data.size() < 8 || !IsUpperHexText(data))
            return "bitmap data is not upper-case hex";
        if (data.size() % 2 != 0)
            return "bitmap data has an odd number of hex digits";
        const int width = *ParseHex2(data.substr(0, 2)), height = *ParseHex2(data.substr(2, 2));
        const int x = *ParseHex2(data.substr(4, 2)), y = *ParseHex2(data.substr(6, 2));
        if (width == 0 || height == 0 || x + width > BoardColumns || y + height > BoardRows)
            return "bitmap rectangle " + std::to_string(width) + "x" + std::to_string(height) +
                   " at " + std::to_string(x) + "," + std::to_string(y) + " outside the board";
        // Each row is filled up to whole bytes: a bitmap 10 dots wide and 3 high takes 2 * 3 = 6
        // bytes, so its data has 8 + 12 = 20 digits.
        const std::size_t bytes = static_cast<std::size_t>((width + 7) / 8) * height;
        if (data.size() != 8 + 2 * bytes)
            return "bitmap of " + std::to_string(width) + "x" + std::to_string(height) + " needs " +
                   std::to_string(bytes) + " bytes, got " + std::to_string((data.size() - 8) / 2);
        return {};
    }
    return "unknown command code '" + Printable(code) + "'";
}

DecodedBitmap DecodeBitmapCommand(const std::string& data) {
    DecodedBitmap command;
    command.Rect.Width = *ParseHex2(data.substr(0, 2));
    command.Rect.Height = *ParseHex2(data.substr(2, 2));
    command.Rect.X = *ParseHex2(data.substr(4, 2));
    command.Rect.Y = *ParseHex2(data.substr(6, 2));
    // The first eight digits are the rectangle; the pairs after them become bytes in the order
    // received.
    for (std::size_t i = 8; i + 1 < data.size(); i += 2)
        command.Bits.push_back(*ParseHex2(std::string_view(data).substr(i, 2)));
    return command;
}

FormatTextInfo DecodeFormatTextCommand(const std::string& data) {
    FormatTextInfo info;
    // These fields are single hex digits; the "0" in front makes the pair ParseHex2 reads, so "A"
    // becomes "0A", 10. The character at position 2 is the fixed '0' and is not decoded.
    info.Code1 = *ParseHex2("0" + data.substr(0, 1));
    info.FitFlag = *ParseHex2("0" + data.substr(1, 1));
    info.Code2 = *ParseHex2("0" + data.substr(3, 1));
    info.FirstColumn = *ParseHex2(data.substr(4, 2));
    info.LastColumn = *ParseHex2(data.substr(6, 2));
    info.OverflowFill = *ParseHex2(data.substr(8, 2));
    // The check guarantees at least ten characters, so this cut is valid and gives empty text when
    // there are exactly ten.
    info.Text = data.substr(10);
    return info;
}

TitledInfo DecodeTitledInfoCommand(const std::string& data) {
    TitledInfo info;
    // The first '_' separates and later ones belong to the text: "A_~B_C" gives the title "A" and
    // the marked text "B_C".
    const std::size_t separator = data.find('_');
    info.Title = data.substr(0, separator);
    std::string rest = data.substr(separator + 1);
    // Only one leading '~' is taken as the mark; a second one stays in the text.
    if (!rest.empty() && rest[0] == '~') {
        info.Marked = true;
        rest.erase(0, 1);
    }
    info.Text = rest;
    return info;
}

// The two-digit year counts from 2000, and the weekday digit at position 12 is not used. Time
// digits "143000" from position 6 on give 14:30:00, taken as local time.
QDateTime DecodeBoardDateTime(const std::string& data) {
    const QDate date(2000 + Number(data.substr(0, 2)), Number(data.substr(2, 2)),
                     Number(data.substr(4, 2)));
    const QTime time(Number(data.substr(6, 2)), Number(data.substr(8, 2)),
                     Number(data.substr(10, 2)));
    return QDateTime(date, time);
}

} // namespace ledboard

#pragma once
// The board's serial wire format: frames from the host (guard byte, STX,
// address, length, code, data, checksum, ETX, guard byte), the two replies of
// the board, and the reply check. Numbers travel as upper-case hex digits,
// texts in the board's code page 852.

#include "DotRect.h"

#include <QDateTime>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ledboard {

inline constexpr char STX = '\x02';
inline constexpr char ETX = '\x03';
inline constexpr char FrameGuard = '\xFF';

// Two texts; the board clear sends two empty ones.
struct TitledInfo {
    std::string Title;
    std::string Text;
    bool Marked = false; // a "~" in front of the second text
};

// A text the board lays out itself between two columns.
struct FormatTextInfo {
    uint8_t Code1 = 3;
    uint8_t FitFlag = 1;  // 1 when the text fits its region
    uint8_t Reserved = 0; // not sent: "0" stands in its place
    uint8_t Code2 = 1;
    uint8_t FirstColumn = 0;
    uint8_t LastColumn = 167;
    uint8_t OverflowFill = 0x00; // $FF when the text does not fit
    std::string Text;            // Windows-1250; converted when sent
};

enum BoardFrameKind : int {
    fkStatus = 0,
    fkSetTime = 2,
    fkTitledInfo = 4,
    fkShowTime = 7,
    fkBaudRate = 11,
    fkBoardParameter = 12,
    fkFormatText = 13,
    fkBitmap = 14,
};

// Command codes of the frames.
namespace BoardCode {
inline constexpr const char* SetTime = "01";
inline constexpr const char* TitledInfo = "61";
inline constexpr const char* ShowTime = "64";
inline constexpr const char* BaudRate = "71";
inline constexpr const char* FormatText = "80";
inline constexpr const char* Bitmap = "81";
inline constexpr const char* BoardParameter = "8D";
} // namespace BoardCode

std::string Hex1(uint8_t value);
std::string Hex2(uint8_t value);
// Two hex digits (either case) at `text`; nullopt when they are not hex.
std::optional<uint8_t> ParseHex2(std::string_view text);

// YYMMDDhhnnssD: two-digit fields, 24-hour clock, weekday 1 = Monday .. 7 = Sunday.
std::string BoardDateTimeText(const QDateTime& moment);

// Code and data of each command frame (texts converted to the board charset,
// STX and ETX in them sent as blanks).
std::string SetTimeCommand(const QDateTime& moment);
std::string TitledInfoCommand(const TitledInfo& info);
std::string ShowTimeCommand();
std::string BaudRateCommand(int rateIndex);
std::string BoardParameterCommand(uint8_t value);
std::string FormatTextCommand(const FormatTextInfo& info);
// `data` holds at least ((Width + 7) / 8) * Height bytes in band layout.
std::string BitmapCommand(const DotRect& rect, const uint8_t* data);

// The complete frames, guard bytes included. `addressByte` is address * 4.
std::string CommandFrame(uint8_t addressByte, std::string_view codeAndData);
std::string StatusPollFrame(uint8_t addressByte);

// Reply check: the first ETX must stand at position 6 or later (from 1), and
// the two characters before it must be the hex ByteSum of everything between
// STX and them. `etxPos` receives the position of the first ETX (0 if none).
bool IsValidReply(std::string_view packet, int* etxPos = nullptr);
// A valid acknowledgement of `code`.
bool IsAcknowledgementOf(std::string_view packet, std::string_view code);

// Replies as the board sends them (10 characters, STX to ETX).
std::string AcknowledgementReply(std::string_view code);
std::string StatusReply(uint16_t status);

// Rate index (0..7) of a line speed; nullopt for a speed the board cannot take.
std::optional<int> RateIndexOfBaudRate(int32_t baudRate);
int32_t BaudRateOfRateIndex(int rateIndex);

} // namespace ledboard

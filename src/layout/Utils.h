#pragma once
// Routines shared by every subsystem: board character set, protocol checksum,
// byte order, ';' list fields, number conversion, the settings file name and
// the notification hook through which this layer reports to the user.
//
// All texts here are 8-bit Windows-1250 byte strings.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ledboard {

// Every error this program raises carries its message text (Windows-1250).
class BoardError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The integer conversion error ("'abc' is not a valid integer value").
class ConvertError : public BoardError {
public:
    using BoardError::BoardError;
};

// Index out of range in a list ("List index out of bounds (5)").
class ListIndexError : public BoardError {
public:
    using BoardError::BoardError;
};

// The value of one hexadecimal digit (either case); -1 for any other character.
int HexDigitValue(char c);

// Windows-1250 to the board's code page 852; bytes below $80 are kept.
std::string ToBoardCharset(std::string_view text);

// 8-bit additive checksum of the board protocol.
uint8_t ByteSum(const void* data, std::size_t count);
inline uint8_t ByteSum(std::string_view text) {
    return ByteSum(text.data(), text.size());
}

// Milliseconds of the monotonic clock (since boot: never 0 in a run), the
// one time base of deadlines and idle times.
int64_t SteadyMs();

// Swaps the two bytes of each of `count` 16-bit words in place.
void SwapWords(void* data, std::size_t count);
// Reverses the four bytes of a 32-bit value.
uint32_t SwapLong(uint32_t value);

inline int32_t IntMax(int32_t a, int32_t b) {
    return a > b ? a : b;
}
inline int32_t IntMin(int32_t a, int32_t b) {
    return a < b ? a : b;
}

// ';' list fields. TakeField cuts the first field off `text` and returns it.
std::string TakeField(std::string& text);
std::string GetField(const std::string& text, int n); // n counts from 1
int FieldCount(const std::string& text);
// Cuts the first field, trims blanks and control characters, converts it.
// Throws BoardError("Lista liczb jest pusta") for an empty field and
// ConvertError for one that is not a number.
int32_t TakeInteger(std::string& text);

// The runtime's integer conversion: optional leading blanks, sign, decimal
// digits or hexadecimal digits after $, x, X, 0x or 0X; decimal must fit 32
// bits signed, hexadecimal may use all 32 bits ($FFFFFFFF is -1). Nothing
// may follow the digits, not even a blank.
bool TryStrToInt(std::string_view text, int32_t& value);
int32_t StrToInt(std::string_view text);                 // throws ConvertError
int32_t StrToIntDef(std::string_view text, int32_t def); // default when not a number

// Full path of the running executable, and that path with ".INI" as extension
// (appended when the executable has none).
std::string ExecutablePath();
std::string IniFileName();
// ExecutablePath with its extension replaced (or appended) by `extension`.
std::string ExecutablePathWithExtension(const std::string& extension);
// The bundled default layout, found relative to the executable: installed
// under ../share/ledboard/layouts (the build tree has the same shape), or in
// data/layouts beside it. Empty when none exists.
std::string DefaultLayoutFile();

// How this layer tells the user something (an information dialog in the
// original program). The GUI installs a dialog, a windowless program a log
// line; without a hook the message goes to standard error.
using NotifyHook = std::function<void(const std::string& title, const std::string& message)>;
void SetInformationHook(NotifyHook hook);
void ShowInformation(const std::string& title, const std::string& message);

} // namespace ledboard

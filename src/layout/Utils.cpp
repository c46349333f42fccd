/*
 * Turns bytes, numbers, lists and paths into the forms the rest of the program uses. The list
 * routines build on each other: TakeField cuts a field off the caller's string, and GetField
 * repeats that on a copy. TakeInteger trims the cut field and hands it to StrToInt, which shares
 * its parser, TryStrToInt, with StrToIntDef. The path routines all start from the location of the
 * running executable. The one piece of shared state is the notification hook, which a mutex
 * guards.
 */
#include "Utils.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace ledboard {

namespace {

// Board glyph for each Windows-1250 byte $80..$FF (code page 852 where it has
// the character, the input byte where it has not).
constexpr std::array<uint8_t, 128> BoardCharTable = {
    0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0xE6, 0x8B, 0x97, 0x9B, 0xA6, 0x8D,
    0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0xE7, 0x9B, 0x98, 0x9C, 0xA7, 0xAB,
    0xA0, 0xF3, 0xF4, 0x9D, 0xCF, 0xA4, 0xA6, 0xF5, 0xF9, 0xA9, 0xB8, 0xAE, 0xAC, 0xAD, 0xAE, 0xBD,
    0xF8, 0xB1, 0xB2, 0x88, 0xB4, 0xB5, 0xB6, 0xFA, 0xF7, 0xA5, 0xAD, 0xAF, 0x95, 0xBD, 0x96, 0xBE,
    0xE8, 0xB5, 0xB6, 0xC6, 0x8E, 0x91, 0x8F, 0x80, 0xAC, 0x90, 0xA8, 0xD3, 0xB7, 0xD6, 0xD7, 0xD2,
    0xD1, 0xE3, 0xD5, 0xE0, 0xE2, 0x8A, 0x99, 0x9E, 0xFC, 0xDE, 0xE9, 0xEB, 0x9A, 0xED, 0xDD, 0xE1,
    0xEA, 0xA0, 0x83, 0xC7, 0x84, 0x92, 0x86, 0x87, 0x9F, 0x82, 0xA9, 0x89, 0xD8, 0xA1, 0x8C, 0xD4,
    0xD0, 0xE4, 0xE5, 0xA2, 0x93, 0x8B, 0x94, 0xF6, 0xFD, 0x85, 0xA3, 0xFB, 0x81, 0xEC, 0xEE, 0xFF,
};

constexpr char ListSeparator = ';';

// The cast matters where char is signed: without it, bytes from $80 up would be negative and count
// as blanks.
bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// Guards InformationHook, which one thread may replace while another is reporting.
std::mutex HookMutex;
NotifyHook InformationHook;

} // namespace

// Byte $80 reads table entry 0 and $FF entry 127. Convert a text only once, since a second pass
// would map the converted bytes again.
std::string ToBoardCharset(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80)
            c = static_cast<char>(BoardCharTable[b - 0x80]);
    }
    return result;
}

// The sum wraps at 256: bytes 200 and 100 give 44. No bytes give 0.
uint8_t ByteSum(const void* data, std::size_t count) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint8_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum = static_cast<uint8_t>(sum + bytes[i]);
    return sum;
}

// `count` is in words, so `data` must hold 2 * count bytes.
void SwapWords(void* data, std::size_t count) {
    auto* bytes = static_cast<uint8_t*>(data);
    for (std::size_t i = 0; i < count; ++i)
        std::swap(bytes[2 * i], bytes[2 * i + 1]);
}

uint32_t SwapLong(uint32_t value) {
    return ((value & 0x000000FFu) << 24) | ((value & 0x0000FF00u) << 8) |
           ((value & 0x00FF0000u) >> 8) | ((value & 0xFF000000u) >> 24);
}

// "a;b" returns "a" and leaves "b". Without a separator the whole text is the field and `text`
// ends up empty, just as it does after "a;", so a trailing empty field cannot be told from no
// field.
std::string TakeField(std::string& text) {
    const auto pos = text.find(ListSeparator);
    std::string field;
    if (pos == std::string::npos) {
        field.swap(text);
    } else {
        field = text.substr(0, pos);
        text.erase(0, pos + 1);
    }
    return field;
}

// Works on a copy, so the caller's list stays whole. An `n` below 1 or past the last field gives
// an empty string.
std::string GetField(const std::string& text, int n) {
    std::string rest = text;
    std::string field;
    for (int i = 0; i < n; ++i)
        field = TakeField(rest);
    return field;
}

int FieldCount(const std::string& text) {
    // Same result as calling GetField for 1, 2, ... up to the first empty
    // field, in one pass.
    if (text.empty())
        return 0;
    int count = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto pos = text.find(ListSeparator, start);
        const auto end = pos == std::string::npos ? text.size() : pos;
        // An empty field ends the count even when more follow: "a;b;;c" gives 2 and ";a" gives 0.
        if (end == start)
            break;
        ++count;
        if (pos == std::string::npos)
            break;
        start = pos + 1;
    }
    return count;
}

// The field is gone from `text` even when the conversion throws. The trimming is needed because
// TryStrToInt refuses blanks after the digits: "12 ;7" gives 12 and leaves "7".
int32_t TakeInteger(std::string& text) {
    const std::string field = TakeField(text);
    std::size_t first = 0;
    std::size_t last = field.size();
    while (first < last && IsBlank(field[first]))
        ++first;
    while (last > first && IsBlank(field[last - 1]))
        --last;
    if (first == last)
        throw BoardError("Lista liczb jest pusta");
    return StrToInt(std::string_view(field).substr(first, last - first));
}

// Writes `value` only on success, so a failed call leaves the caller's variable as it was.
bool TryStrToInt(std::string_view text, int32_t& value) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    const std::size_t end = text.size();
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < end && text[i] == '$') {
        hex = true;
        ++i;
    } else if (i < end && (text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < end && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // A sign or prefix without digits, such as "-" or "$", is no number, and neither is an empty
    // text.
    if (i >= end)
        return false;
    uint64_t magnitude = 0;
    for (; i < end; ++i) {
        const int digit =
            hex ? HexDigitValue(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (digit < 0)
            return false;
        magnitude = magnitude * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
        // Checked after each digit, so the 64-bit accumulator cannot overflow however long the
        // text is.
        if (magnitude > 0xFFFFFFFFull)
            return false;
    }
    if (hex) {
        // Hexadecimal uses all 32 bits: $FFFFFFFF is -1.
        const auto bits = static_cast<uint32_t>(magnitude);
        const auto signedValue = static_cast<int32_t>(bits);
        // Negates in unsigned arithmetic, where wrapping is defined: "-$1" gives -1 and
        // "-$FFFFFFFF" gives 1.
        value = negative ? static_cast<int32_t>(0u - bits) : signedValue;
        return true;
    }
    if (negative) {
        // The negative range reaches one further than the positive: -2147483648 passes, 2147483648
        // does not.
        if (magnitude > 0x80000000ull)
            return false;
        value = static_cast<int32_t>(-static_cast<int64_t>(magnitude));
    } else {
        if (magnitude > 0x7FFFFFFFull)
            return false;
        value = static_cast<int32_t>(magnitude);
    }
    return true;
}

int32_t StrToInt(std::string_view text) {
    int32_t value = 0;
    if (!TryStrToInt(text, value))
        throw ConvertError("'" + std::string(text) + "' is not a valid integer value");
    return value;
}

int32_t StrToIntDef(std::string_view text, int32_t def) {
    int32_t value = 0;
    return TryStrToInt(text, value) ? value : def;
}

std::string ExecutablePath() {
#ifdef _WIN32
    char buffer[32768];
    const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    // A length equal to the buffer size means the path was cut off; an empty string is returned
    // rather than a wrong path.
    return std::string(buffer, length < sizeof buffer ? length : 0);
#else
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    return path.string();
#endif
}

std::string DefaultLayoutFile() {
    namespace fs = std::filesystem;
    const fs::path exeDir = fs::path(ExecutablePath()).parent_path();
    // The installed place is tried before the one beside the executable. The error_code overload
    // makes an unreadable candidate count as absent instead of throwing.
    for (const fs::path& candidate :
         {exeDir / ".." / "share" / "ledboard" / "layouts" / "default.ini",
          exeDir / "data" / "layouts" / "default.ini"}) {
        std::error_code error;
        if (fs::is_regular_file(candidate, error))
            return fs::weakly_canonical(candidate, error).string();
    }
    return {};
}

// On Linux "board-1.2" with ".INI" becomes "board-1.2.INI"; replacing the extension would give
// "board-1.INI".
std::string ExecutablePathWithExtension(const std::string& extension) {
    std::filesystem::path path = ExecutablePath();
#ifdef _WIN32
    path.replace_extension(extension);
    return path.string();
#else
    // Executables here have no extension; a point in the name is part of it.
    return path.string() + extension;
#endif
}

std::string IniFileName() {
    return ExecutablePathWithExtension(".INI");
}

void SetInformationHook(NotifyHook hook) {
    std::lock_guard lock(HookMutex);
    InformationHook = std::move(hook);
}

// The hook is copied under the lock and called after its release, so a slow hook blocks nobody and
// a hook may itself call SetInformationHook or ShowInformation without a deadlock.
void ShowInformation(const std::string& title, const std::string& message) {
    NotifyHook hook;
    {
        std::lock_guard lock(HookMutex);
        hook = InformationHook;
    }
    if (hook) {
        hook(title, message);
        return;
    }
    // The message uses CR as its line break (dialog text); a terminal wants LF.
    std::string text = message;
    for (char& c : text)
        if (c == '\r')
            c = '\n';
    std::cerr << title << ": " << text << '\n';
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Use only differences between two readings; the value is no time of day.
int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace ledboard

/*
 * Reads the fields of command lines as text, numbers and lists. GetParam does the splitting, and
 * IsNumberList reuses it with a comma to run each item through ReadNumberField.
 * ReadyListFromCommaText has its own scanner, since quotes and blanks matter there. Bad numbers
 * are reported by an empty optional, not by an exception.
 */
#include "CommandProtocol.h"

#include <vector>

namespace ledboard {

std::string GetParam(std::string_view line, int index, char delimiter) {
    if (index < 0)
        return {};
    int seen = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        // The end of the line counts as a delimiter, so the last field is found too: in "a;b",
        // index 1 starts at 2 and ends at 3. "a;" has an empty second field.
        if (i == line.size() || line[i] == delimiter) {
            if (seen == index)
                return std::string(line.substr(start, i - start));
            ++seen;
            start = i + 1;
        }
    }
    return {};
}

namespace {

int DigitValue(char c, bool hex) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<int32_t> ReadNumberField(std::string_view field) {
    std::size_t i = 0;
    const std::size_t n = field.size();
    while (i < n && field[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < n && (field[i] == '$' || field[i] == 'x' || field[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && field[i] == '0' && (field[i + 1] == 'x' || field[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // No digits are left, as in "", "-", "$" or "0x".
    if (i == n)
        return std::nullopt;
    // The negative side reaches one further: -2147483648 is accepted, 2147483648 is not.
    // Hexadecimal follows the same limit, so "$FFFFFFFF" is refused rather than read as -1.
    const int64_t limit = negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
    const int base = hex ? 16 : 10;
    int64_t value = 0;
    for (; i < n; ++i) {
        const int digit = DigitValue(field[i], hex);
        if (digit < 0)
            return std::nullopt;
        value = value * base + digit;
        // Checked after each digit, so value stays small enough that the next multiplication
        // cannot overflow 64 bits, however long the field is.
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

bool IsNumberField(std::string_view field) {
    return ReadNumberField(field).has_value();
}

bool IsNumberList(std::string_view text) {
    for (int i = 0;; ++i) {
        // GetParam also returns an empty text past the last item, which is what ends the loop.
        const std::string item = GetParam(text, i, ',');
        if (item.empty())
            return true;
        if (!IsNumberField(item))
            return false;
    }
}

namespace {

// Codes 1 to 32 separate items; a NUL ends the text as it did for the
// original character-pointer walk.
bool IsBlankOrControl(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code >= 1 && code <= 32;
}

} // namespace

std::string ReadyListFromCommaText(std::string_view text) {
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos)
        text = text.substr(0, nul);
    const std::size_t n = text.size();
    std::vector<std::string> items;
    std::size_t p = 0;
    while (p < n && IsBlankOrControl(text[p]))
        ++p;
    // Each round takes one item and at most one comma. An item may be empty, as between the commas
    // of "12,,34", but then the comma is consumed below, so p still advances.
    while (p < n) {
        std::string item;
        if (text[p] == '"') {
            ++p;
            // A quote that is never closed takes the rest of the text, commas and blanks included.
            while (p < n) {
                if (text[p] == '"') {
                    if (p + 1 < n && text[p + 1] == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            const std::size_t start = p;
            while (p < n && text[p] != ',' && !IsBlankOrControl(text[p]))
                ++p;
            item.assign(text.substr(start, p - start));
        }
        items.push_back(std::move(item));
        while (p < n && IsBlankOrControl(text[p]))
            ++p;
        if (p < n && text[p] == ',') {
            // Only a comma that is the very last character adds an empty item: "12," gives "12;;",
            // while "12, " gives "12;".
            if (p + 1 == n)
                items.emplace_back();
            ++p;
            while (p < n && IsBlankOrControl(text[p]))
                ++p;
        }
    }
    std::string joined;
    for (const std::string& item : items)
        joined += item + ';';
    return joined;
}

} // namespace ledboard

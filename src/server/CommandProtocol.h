#pragma once
// The text rules of the command protocol: ';' fields, number and flag fields,
// the ready-list check and the comma list the tool window and the protocol
// hand to the content model. All texts are 8-bit bytes, never converted.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ledboard {

// The field with that index (0-based) of a line split on `delimiter`; empty
// when the line has fewer fields. No trimming, no quoting.
std::string GetParam(std::string_view line, int index, char delimiter = ';');

// A number field: optional leading blanks, an optional sign, then decimal
// digits, or hexadecimal digits after $, x, X, 0x or 0X, and nothing after
// them; the value must fit 32 bits signed.
std::optional<int32_t> ReadNumberField(std::string_view field);
bool IsNumberField(std::string_view field);
// A flag field means yes only when it is exactly "1".
inline bool ReadFlagField(std::string_view field) {
    return field == "1";
}

// True when every ','-separated item up to the first empty one is a number
// field (so the empty text passes, and "12,,x" passes).
bool IsNumberList(std::string_view text);

// Turns a comma list into the model's form: each item followed by ';'.
// Blanks and control characters around items are skipped, an item may be
// double-quoted (a doubled quote inside stands for one), a blank or control
// character also ends an unquoted item, and a trailing ',' adds an empty item.
// "12, 34" gives "12;34;", "12,,34" gives "12;;34;", "" gives "".
std::string ReadyListFromCommaText(std::string_view text);

} // namespace ledboard

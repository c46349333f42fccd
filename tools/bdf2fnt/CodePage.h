#pragma once
// 8-bit code pages as tables of Unicode code points, from Qt's converters.

#include <array>
#include <string>

namespace ledboard {

// One Unicode code point per byte value; -1 where the code page has no
// printable character (control codes, unassigned bytes).
using CodePageMap = std::array<int, 256>;

// "852", "1250" or "ascii". Throws std::invalid_argument for any other name.
CodePageMap CodePageTable(const std::string& name);

// The table of a BDF font's own encoding (CHARSET_REGISTRY-CHARSET_ENCODING),
// used to find glyphs in fonts that are not ISO10646. Throws
// std::invalid_argument when Qt knows no converter for it.
CodePageMap FontEncodingTable(const std::string& registry, const std::string& encoding);

// The Windows character set number written into the .FNT header.
int WindowsCharSet(const std::string& codePage);

} // namespace ledboard

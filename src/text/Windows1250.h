#pragma once
// The program's texts are Windows-1250 bytes: command lines, layout files,
// settings, the board's texts. This is the one place they are converted to
// and from Unicode (widgets, command lines of the tools, UTF-8 clients).

#include <QString>
#include <cstddef>
#include <string>
#include <string_view>

namespace ledboard {

QString FromWindows1250(std::string_view bytes);

// A character Windows-1250 has no byte for becomes '?' (a character beyond
// U+FFFF is one '?'); `unmapped`, when given, receives how many did.
std::string ToWindows1250(const QString& text, std::size_t* unmapped = nullptr);

} // namespace ledboard

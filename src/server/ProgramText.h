#pragma once
// The program's texts are Windows-1250 bytes; widgets hold Unicode. These two
// convert at the widget edge only.

#include <QString>
#include <string>

namespace ledboard {

QString FromProgramText(const std::string& bytes);
// Characters Windows-1250 lacks become '?'.
std::string ToProgramText(const QString& text);

} // namespace ledboard

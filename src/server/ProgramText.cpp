/*
 * Forwards both conversions to the Windows-1250 functions, keeping the code page out of the
 * callers.
 */
#include "ProgramText.h"

#include "Windows1250.h"

namespace ledboard {

QString FromProgramText(const std::string& bytes) {
    return FromWindows1250(bytes);
}

std::string ToProgramText(const QString& text) {
    return ToWindows1250(text);
}

} // namespace ledboard

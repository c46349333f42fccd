#pragma once
// Quiet mode: the first command-line argument, upper-cased, contains "PC".
// No modal error boxes for connection, listener and serial-port errors then.

#include <optional>

namespace ledboard {

bool QuietMode();

// Replaces the command-line rule until reset with std::nullopt (tests, and
// programs that embed the windows without our command line).
void SetQuietModeOverride(std::optional<bool> value);

} // namespace ledboard

#pragma once
// Every key of the program's settings file as the program reads it: the
// value in effect, whether it came from the file or is the default, and the
// values the program cannot use as written (not a number, out of range, an
// unknown word), which it then replaces or truncates without a word.

#include <string>
#include <vector>

namespace ledboard {

class IniFile;

struct SettingValue {
    std::string Section;
    std::string Key;
    std::string Value;     // as the program uses it; see SettingsInEffect
    bool FromFile = false; // false: the default (key missing or unusable)
};

// One entry per key, in the order of the sample settings file. Numbers are
// shown in decimal, switches as 0 or 1, the serial port as the program
// names it, a missing layout key as the bundled layout's path.
std::vector<SettingValue> SettingsInEffect(const IniFile& ini);

// One sentence per value the program cannot use as written, naming section,
// key and value; for the program to log once at start.
std::vector<std::string> UnreadableValues(const IniFile& ini);

} // namespace ledboard

#pragma once
// `ledboard --check-config`: the settings in effect, each with where it came
// from, and every problem that would keep the board from working as set up:
// a value the program cannot use, a settings file that cannot be read, a
// layout or font that cannot be loaded, a serial device that is missing or
// not permitted.

#include "SettingsValues.h"

#include <cstdio>
#include <string>
#include <vector>

namespace ledboard {

struct ConfigReport {
    std::string SettingsFile;
    std::vector<SettingValue> Values; // empty when the file cannot be read
    std::vector<std::string> Notes;   // what was found, for the reader
    std::vector<std::string> Problems;
};

// Where the settings file name came from. A file named on the command line
// must exist; the program's own default file may be missing (all defaults).
enum class SettingsOrigin { Given, Default };

ConfigReport CheckSettingsFile(const std::string& settingsFile,
                               SettingsOrigin origin = SettingsOrigin::Given);

// Prints the report of CheckSettingsFile to `out`; 0 when there is no
// problem, 1 otherwise (the exit code of --check-config).
int PrintConfigCheck(const std::string& settingsFile, std::FILE* out,
                     SettingsOrigin origin = SettingsOrigin::Given);

} // namespace ledboard

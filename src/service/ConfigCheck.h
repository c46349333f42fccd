#pragma once
// `ledboard --check-config`: the settings in effect, each with where it came
// from, and every problem that would keep the board from working as set up:
// a value the program cannot use, a settings file that cannot be read, a
// layout or font that cannot be loaded, a serial device that is missing or
// not permitted.

#include "SettingsValues.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace ledboard {

class IniFile;

struct ConfigReport {
    std::string SettingsFile;
    std::vector<SettingValue> Values; // empty when the file cannot be read
    std::vector<std::string> Notes;   // what was found, for the reader
    std::vector<std::string> Problems;
};

// Where the settings file name came from: the command line, or the
// program's default. A missing file is a problem either way.
enum class SettingsOrigin { Given, Default };

// Checks of the parts above this one (the command server, the status page),
// given by the program so that the check and the start share their readers.
using MoreSettingsChecks = std::function<std::vector<std::string>(const IniFile& ini)>;

ConfigReport CheckSettingsFile(const std::string& settingsFile,
                               SettingsOrigin origin = SettingsOrigin::Given,
                               const MoreSettingsChecks& more = {});

// Prints the report of CheckSettingsFile to `out`; 0 when there is no
// problem, 1 otherwise (the exit code of --check-config).
int PrintConfigCheck(const std::string& settingsFile, std::FILE* out,
                     SettingsOrigin origin = SettingsOrigin::Given,
                     const MoreSettingsChecks& more = {});

} // namespace ledboard

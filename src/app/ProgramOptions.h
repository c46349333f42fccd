#pragma once
// The program's command line: parsed before anything else starts, so that
// an unknown option ends the run with the usage and status 2.

#include <optional>
#include <string>
#include <vector>

namespace ledboard {

struct ProgramOptions {
    bool Help = false;
    bool Version = false;
    bool Headless = false;
    bool CheckConfig = false;
    bool Quiet = false;          // a first argument containing "PC"
    std::string SettingsFile;    // --settings; empty: beside the executable
    std::string LogFile;         // --log; empty: beside the executable
    int StatusPort = -1;         // --status-port; -1: the settings decide
    std::vector<std::string> Qt; // -platform X / -display X, passed on to Qt
    // Arguments that are neither an option nor the quiet switch: a run
    // names them in a warning, --check-config refuses them.
    std::vector<std::string> Ignored;
    std::string Error; // why the line was refused (usage, exit 2)
};

ProgramOptions ParseProgramOptions(const std::vector<std::string>& args);
const char* UsageText();

// No display can be opened: no platform chosen and no X or Wayland display.
bool NoDisplayAvailable();

} // namespace ledboard

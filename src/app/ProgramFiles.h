#pragma once
// Which settings and log files a run uses when the command line names none.
// A copy of the program in a folder of its own keeps them beside itself, as
// the program always has; the installed program (its executable in the
// installation's bin folder, /usr/bin for the package) uses the system's
// places, so that nothing is ever written into /usr/bin.

#include <string>
#include <vector>

namespace ledboard {

struct ProgramFiles {
    std::string Settings;
    std::string Log;
    bool Installed = false;
};

// One installation: its bin folder and the files a program there uses.
struct Installation {
    std::string BinFolder;
    std::string Settings;
    std::string Log;
};

ProgramFiles DefaultProgramFiles(const std::string& executablePath,
                                 const std::vector<Installation>& installations);

// The installations this build knows: its own install prefix, and the
// package's /usr.
std::vector<Installation> KnownInstallations();

// The same for this program.
ProgramFiles DefaultProgramFiles();

} // namespace ledboard

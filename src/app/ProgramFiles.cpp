#include "ProgramFiles.h"

#include "Utils.h"

#include <filesystem>

namespace ledboard {

namespace fs = std::filesystem;

ProgramFiles DefaultProgramFiles(const std::string& executablePath,
                                 const std::vector<Installation>& installations) {
    const fs::path folder = fs::path(executablePath).parent_path();
    for (const Installation& installation : installations) {
        std::error_code ec;
        if (fs::equivalent(folder, installation.BinFolder, ec) && !ec)
            return {installation.Settings, installation.Log, true};
    }
    // Executables here have no extension: it is appended, as
    // ExecutablePathWithExtension does.
    return {executablePath + ".INI", executablePath + ".log", false};
}

std::vector<Installation> KnownInstallations() {
    return {
        // The package installs under /usr whatever prefix the build had.
        {"/usr/bin", "/etc/ledboard/ledboard.INI", "/var/log/ledboard/ledboard.log"},
        {LEDBOARD_INSTALL_BINDIR, LEDBOARD_INSTALL_SYSCONFDIR "/ledboard/ledboard.INI",
         LEDBOARD_INSTALL_LOCALSTATEDIR "/log/ledboard/ledboard.log"},
    };
}

ProgramFiles DefaultProgramFiles() {
    return DefaultProgramFiles(ExecutablePath(), KnownInstallations());
}

} // namespace ledboard

#pragma once
// Values of the program's own sections that a start cannot use as written:
// the command port's listen address, who may connect, the clients' text
// encoding and the status page's address. One sentence each; the start logs
// them and --check-config reports them, from the same readers the start
// uses.

#include <string>
#include <vector>

namespace ledboard {

class IniFile;

std::vector<std::string> ServiceSettingsProblems(const IniFile& ini);

} // namespace ledboard

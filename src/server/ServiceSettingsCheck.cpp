/*
 * Loads the general and status settings through their own readers and gathers one sentence per
 * unusable value. The checks are independent, so one bad value does not hide the next.
 */
#include "ServiceSettingsCheck.h"

#include "ClientAccess.h"
#include "ClientEncoding.h"
#include "GeneralSettings.h"
#include "IniFile.h"
#include "StatusService.h"

namespace ledboard {

std::vector<std::string> ServiceSettingsProblems(const IniFile& ini) {
    GeneralSettings general;
    general.Load(ini);
    std::vector<std::string> problems;
    try {
        // Only the exception matters here; the parsed address is dropped.
        ListenAddressFromText(general.ListenAddress);
    } catch (const std::exception& error) {
        problems.push_back(std::string(error.what()) + ": no command server");
    }
    std::vector<std::string> rejected;
    // The list itself is not kept either: the call is made for the entries it puts into rejected.
    ClientAllowList::FromText(general.AllowFrom, &rejected);
    for (const std::string& entry : rejected)
        problems.push_back("AllowFrom: '" + entry +
                           "' is no address or network, no client is let in by it");
    // An empty name is a valid choice of the default and is not reported.
    if (!general.ClientEncoding.empty() && !ClientEncodingFromName(general.ClientEncoding))
        problems.push_back("ClientEncoding: '" + general.ClientEncoding +
                           "' is unknown, windows-1250 is used");
    StatusSettings status;
    status.Load(ini);
    const std::string statusProblem = status.Problem();
    if (!statusProblem.empty())
        problems.push_back(statusProblem);
    return problems;
}

} // namespace ledboard

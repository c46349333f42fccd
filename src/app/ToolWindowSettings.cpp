/*
 * Loads the program's settings from the ini file, with a default for each missing key, writes back
 * the few that the tool window changes, and composes the tray hint from them.
 */
#include "ToolWindowSettings.h"

#include "IniFile.h"

#include <algorithm>
#include <cstdio>

namespace ledboard {

namespace {
const std::string General = "General";
const std::string Tables = "Tables";
const std::string TablicaLED = "Tablica LED";
} // namespace

int32_t ToolWindowSettings::ClampTable(int32_t table) {
    return std::clamp(table, MinTable, MaxTable);
}

void ToolWindowSettings::Load(const IniFile& ini) {
    Port = ini.ReadInteger(General, "Port", 5000);
    ToolWindowXPos = ini.ReadInteger(General, "ToolWindowXPos", 0);
    ToolWindowYPos = ini.ReadInteger(General, "ToolWindowYPos", 0);
    HideToolWindow = ini.ReadBool(General, "HideToolWindow", true);
    AdresTablicy = ini.ReadInteger(TablicaLED, "AdresTablicy", 0);
    TLEDPortCOM = ini.ReadString(TablicaLED, "TLEDPortCOM", "");
    // Clamped on loading and on saving, so a table number edited by hand in the file cannot leave
    // the range MinTable to MaxTable.
    UseTable = ClampTable(ini.ReadInteger(Tables, "UseTable", 1));
    ListenAddress = ini.ReadString(General, "ListenAddress", "");
    AllowFrom = ini.ReadString(General, "AllowFrom", "");
    MaxConnections = ini.ReadInteger(General, "MaxConnections", DefaultMaxConnections);
    // Zero or a negative limit is replaced by the default, not raised to 1.
    if (MaxConnections < 1)
        MaxConnections = DefaultMaxConnections;
    ClientEncoding = ini.ReadString(General, "ClientEncoding", "");
}

// Touches just these three keys; the others keep what the ini object holds.
void ToolWindowSettings::Save(IniFile& ini, int32_t x, int32_t y, int32_t useTable) {
    ini.WriteInteger(General, "ToolWindowXPos", x);
    ini.WriteInteger(General, "ToolWindowYPos", y);
    ini.WriteInteger(Tables, "UseTable", ClampTable(useTable));
}

// For "/opt/board.exe", address 3 and port "COM1" the result is "board Table address:3 / COM1".
std::string ToolWindowSettings::TrayHint(const std::string& executablePath) const {
    std::string name = executablePath;
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    // A dot in first place is kept, or a name such as ".board" would become empty.
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    char address[32];
    std::snprintf(address, sizeof address, "%d", static_cast<int>(AdresTablicy));
    return name + " Table address:" + address + " / " + TLEDPortCOM;
}

} // namespace ledboard

/*
 * Reads the program's own settings from an ini file into a struct, writes three of them back and
 * builds the tray text. Load and Save both pass the table number through ClampTable, so neither
 * the loaded struct nor the file receives one outside the range. TrayHint uses the board address
 * and port name that Load filled in.
 */
#include "GeneralSettings.h"

#include "IniFile.h"
#include "SettingsKeys.h"

#include <algorithm>
#include <cstdio>

namespace ledboard {

namespace G = GeneralKeys;
namespace T = TablesKeys;
namespace B = BoardSettingsKeys;

int32_t GeneralSettings::ClampTable(int32_t table) {
    return std::clamp(table, MinTable, MaxTable);
}

void GeneralSettings::Load(const IniFile& ini) {
    Port = ini.ReadInteger(G::Section, G::Port, G::DefaultPort);
    ToolWindowXPos = ini.ReadInteger(G::Section, G::ToolWindowX, G::DefaultToolWindowPos);
    ToolWindowYPos = ini.ReadInteger(G::Section, G::ToolWindowY, G::DefaultToolWindowPos);
    HideToolWindow = ini.ReadBool(G::Section, G::HideToolWindow, G::DefaultHideToolWindow);
    AdresTablicy = ini.ReadInteger(B::Section, B::Address, B::DefaultAddress);
    TLEDPortCOM = ini.ReadString(B::Section, B::PortName, B::DefaultPortName);
    UseTable = ClampTable(ini.ReadInteger(T::Section, T::UseTable, T::DefaultUseTable));
    ListenAddress = ini.ReadString(G::Section, G::ListenAddress, "");
    AllowFrom = ini.ReadString(G::Section, G::AllowFrom, "");
    MaxConnections = ini.ReadInteger(G::Section, G::MaxConnections, G::DefaultMaxConnections);
    // Zero or a negative count gives the default here, not the nearest allowed value as with the
    // table.
    if (MaxConnections < 1)
        MaxConnections = G::DefaultMaxConnections;
    MaxConnectionsPerAddress = ini.ReadInteger(G::Section, G::MaxConnectionsPerAddress,
                                               G::DefaultMaxConnectionsPerAddress);
    if (MaxConnectionsPerAddress < 1)
        MaxConnectionsPerAddress = G::DefaultMaxConnectionsPerAddress;
    ClientEncoding = ini.ReadString(G::Section, G::ClientEncoding, "");
    const int32_t limitMb =
        ini.ReadInteger(G::Section, G::LogSizeLimitMB, G::DefaultLogSizeLimitMB);
    // The widening to int64_t comes before the multiplication: 2048 MB is 2147483648 bytes, one
    // more than int32_t holds. Negative limits end as 0 too, which means no limit.
    LogSizeLimit = limitMb > 0 ? int64_t{limitMb} * 1024 * 1024 : 0;
}

void GeneralSettings::Save(IniFile& ini, int32_t x, int32_t y, int32_t useTable) {
    ini.WriteInteger(G::Section, G::ToolWindowX, x);
    ini.WriteInteger(G::Section, G::ToolWindowY, y);
    ini.WriteInteger(T::Section, T::UseTable, ClampTable(useTable));
}

std::string GeneralSettings::TrayHint(const std::string& executablePath) const {
    std::string name = executablePath;
    // The folder goes first, since a dot in it could otherwise be taken for the extension:
    // "/opt/led.d/server" must give "server", not "/opt/led".
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    const std::size_t dot = name.rfind('.');
    // A dot in first place belongs to the name, so ".server" stays whole. Only the last extension
    // goes: "led.v2.exe" gives "led.v2".
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    char address[32];
    std::snprintf(address, sizeof address, "%d", static_cast<int>(AdresTablicy));
    return name + " Table address:" + address + " / " + TLEDPortCOM;
}

} // namespace ledboard

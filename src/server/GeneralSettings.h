#pragma once
// The program's own settings beside the board's: sections "General" (command
// port and who may use it, log, the tool window's place), "Tables" and (read
// only, for the tray hint) "Tablica LED". Headless runs read them as well.

#include "SettingsKeys.h"

#include <cstdint>
#include <string>

namespace ledboard {

class IniFile;

struct GeneralSettings {
    static constexpr int32_t MinTable = 1;
    static constexpr int32_t MaxTable = 8;

    int32_t Port = GeneralKeys::DefaultPort;
    int32_t ToolWindowXPos = GeneralKeys::DefaultToolWindowPos;
    int32_t ToolWindowYPos = GeneralKeys::DefaultToolWindowPos;
    bool HideToolWindow = GeneralKeys::DefaultHideToolWindow;
    int32_t AdresTablicy = BoardSettingsKeys::DefaultAddress;
    std::string TLEDPortCOM = BoardSettingsKeys::DefaultPortName;
    int32_t UseTable = TablesKeys::DefaultUseTable; // held within 1..8
    // Who may talk to the board (read only; see ClientAccess.h).
    std::string ListenAddress;                                   // empty: every IPv4 address
    std::string AllowFrom;                                       // empty: every client
    int32_t MaxConnections = GeneralKeys::DefaultMaxConnections; // below 1: the default
    int32_t MaxConnectionsPerAddress = GeneralKeys::DefaultMaxConnectionsPerAddress; // the same
    std::string ClientEncoding; // empty: windows-1250
    // The log is started afresh beyond it (0: no limit).
    int64_t LogSizeLimit = int64_t{GeneralKeys::DefaultLogSizeLimitMB} * 1024 * 1024;

    // Reads every key; missing or unreadable values give the defaults.
    void Load(const IniFile& ini);
    // Writes the window position and the served table (held within 1..8).
    static void Save(IniFile& ini, int32_t x, int32_t y, int32_t useTable);
    // "<exe name without folder and extension> Table address:29 / COM2".
    std::string TrayHint(const std::string& executablePath) const;

    static int32_t ClampTable(int32_t table);
};

} // namespace ledboard

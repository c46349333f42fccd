#pragma once
// The program's settings file: every section and key as the file has them,
// with the value a missing key stands for. Both windows read from here, so
// a key has one default wherever it is read.

#include <cstdint>

namespace ledboard {

namespace GeneralKeys {
inline constexpr const char* Section = "General";
inline constexpr const char* Port = "Port";
inline constexpr int32_t DefaultPort = 5000;
inline constexpr const char* ToolWindowX = "ToolWindowXPos";
inline constexpr const char* ToolWindowY = "ToolWindowYPos";
inline constexpr int32_t DefaultToolWindowPos = 0;
inline constexpr const char* HideToolWindow = "HideToolWindow";
inline constexpr bool DefaultHideToolWindow = true;
inline constexpr const char* ListenAddress = "ListenAddress";
inline constexpr const char* AllowFrom = "AllowFrom";
inline constexpr const char* MaxConnections = "MaxConnections";
inline constexpr int32_t DefaultMaxConnections = 64;
inline constexpr const char* MaxConnectionsPerAddress = "MaxConnectionsPerAddress";
inline constexpr int32_t DefaultMaxConnectionsPerAddress = 16;
inline constexpr const char* ClientEncoding = "ClientEncoding";
inline constexpr const char* LogSizeLimitMB = "LogSizeLimitMB";
inline constexpr int32_t DefaultLogSizeLimitMB = 50;
} // namespace GeneralKeys

namespace TablesKeys {
inline constexpr const char* Section = "Tables";
inline constexpr const char* UseTable = "UseTable";
inline constexpr int32_t DefaultUseTable = 1;
} // namespace TablesKeys

// "Tablica LED": the LED board.
namespace BoardSettingsKeys {
inline constexpr const char* Section = "Tablica LED";
inline constexpr const char* Enabled = "TablicaLED";
inline constexpr bool DefaultEnabled = false;
inline constexpr const char* PortName = "TLEDPortCOM";
inline constexpr const char* DefaultPortName = "COM2";
inline constexpr const char* Address = "AdresTablicy";
inline constexpr int32_t DefaultAddress = 29;
inline constexpr const char* WaitTime = "TLEDCzasOdczekania";
inline constexpr int32_t DefaultWaitTime = 120;
inline constexpr const char* ReadyListInverse = "TLEDInwersListyOdjazd";
inline constexpr bool DefaultReadyListInverse = false;
inline constexpr const char* LayoutFile = "TLEDPlikKonfig";
inline constexpr const char* WindowX = "TLEDOknoX";
inline constexpr const char* WindowY = "TLEDOknoY";
// -1: the program places the window itself.
inline constexpr int32_t DefaultWindowPos = -1;
inline constexpr const char* Zoom = "TLEDZoom";
inline constexpr int32_t DefaultZoom = 30;
inline constexpr const char* UpdateMode = "UpdateMode";
inline constexpr const char* DefaultUpdateMode = "replay";
// UpdateMode=latest: ms a picture waits for one that follows, to fold it in.
inline constexpr const char* FoldWait = "FoldWaitMs";
inline constexpr int32_t DefaultFoldWait = 30;
inline constexpr int32_t MaxFoldWait = 1000;
} // namespace BoardSettingsKeys

// The read-only status page; off unless a port is set.
namespace StatusKeys {
inline constexpr const char* Section = "Status";
inline constexpr const char* Port = "Port";
inline constexpr int32_t DefaultPort = 0;
inline constexpr const char* Address = "Address";
inline constexpr const char* DefaultAddress = "127.0.0.1";
// The board's name on the page and in the metrics; empty: "<host>:<command port>".
inline constexpr const char* Name = "Name";
} // namespace StatusKeys

} // namespace ledboard

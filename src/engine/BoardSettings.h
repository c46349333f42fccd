#pragma once
// The board window's settings: section "Tablica LED" of the program's INI
// file. Read once at start; at the end only what the run changed is written.

#include "SettingsKeys.h"
#include "UpdateMode.h"

#include <cstdint>
#include <string>

namespace ledboard {

class IniFile;

class BoardSettings {
public:
    bool LEDEnabled = BoardSettingsKeys::DefaultEnabled;
    std::string LEDPortName = BoardSettingsKeys::DefaultPortName;
    uint8_t LEDAddress = BoardSettingsKeys::DefaultAddress;
    uint16_t LEDWaitTime = BoardSettingsKeys::DefaultWaitTime;
    bool ReadyListInverse = BoardSettingsKeys::DefaultReadyListInverse;
    // The layout file as written in the settings (relative names are taken
    // from the executable's folder); empty means an empty board.
    std::string ConfigFileName;
    // The settings name no layout file at all: the bundled default layout
    // is used, and the key stays absent when the settings are written, so
    // that the default keeps following the installation.
    bool UseDefaultLayout = false;
    int32_t WindowX = BoardSettingsKeys::DefaultWindowPos;
    int32_t WindowY = BoardSettingsKeys::DefaultWindowPos;
    int32_t Zoom = BoardSettingsKeys::DefaultZoom;
    // "replay" (also for an unknown word) or "latest"; read only, never written.
    UpdateMode BoardUpdateMode = UpdateMode::Replay;
    // Latest mode's wait for a following picture, 0..1000 ms; read only.
    int32_t FoldWaitMs = BoardSettingsKeys::DefaultFoldWait;

    void ReadSettings(const IniFile& ini);
    // Writes the keys in the file's traditional order; the window passes its
    // current port name, position and zoom in the fields first.
    void WriteSettings(IniFile& ini) const;

    // The layout file to load: the configured one resolved against the
    // executable's folder, the bundled default, or empty for none.
    std::string LayoutFilePath() const;
};

// "COMn" in any letter case becomes "COMN" upper-cased; anything else (a
// device path) is kept exactly as written.
std::string NormalizePortName(const std::string& name);

// A window coordinate from the settings: below 0 or beyond the screen extent
// minus 100 gives 0.
int32_t ClampWindowPos(int32_t value, int32_t screenExtent);
// A window coordinate to save: held within 0 .. screen extent minus 100, so
// that ClampWindowPos gives it back unchanged.
int32_t SavedWindowPos(int32_t value, int32_t screenExtent);

} // namespace ledboard

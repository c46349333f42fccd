/*
 * Turns one section of an INI file into a BoardSettings object and back, with helpers that tidy
 * the port name and keep window coordinates on the screen. ReadSettings starts from the defaults
 * and repairs some values as it reads, while WriteSettings stores only part of the keys.
 * LayoutFilePath depends on the two layout fields that ReadSettings fills, so it is called after a
 * read.
 */
#include "BoardSettings.h"

#include "IniFile.h"
#include "Utils.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace ledboard {

namespace fs = std::filesystem;
namespace K = BoardSettingsKeys;

namespace {

// Zoom values the dot appearance can take, plus 0 ("keep the view's own").
constexpr int32_t MaxZoom = 1000;

fs::path ExecutableFolder() {
    return fs::path(ExecutablePath()).parent_path();
}

} // namespace

std::string NormalizePortName(const std::string& name) {
    // The size test demands something after the prefix, so a bare "com" is returned unchanged,
    // while "com7" passes and becomes "COM7".
    const bool comForm = name.size() > 3 && (name[0] == 'c' || name[0] == 'C') &&
                         (name[1] == 'o' || name[1] == 'O') && (name[2] == 'm' || name[2] == 'M') &&
                         name.find_first_not_of("0123456789", 3) == std::string::npos;
    if (!comForm)
        return name;
    return "COM" + name.substr(3);
}

int32_t ClampWindowPos(int32_t value, int32_t screenExtent) {
    // With an extent of 1920, 1820 is kept and 1821 gives 0. An extent below 100 turns every value
    // into 0.
    if (value < 0 || value > screenExtent - 100)
        return 0;
    return value;
}

int32_t SavedWindowPos(int32_t value, int32_t screenExtent) {
    // std::clamp needs an upper bound not below the lower one; the inner max ensures that for
    // extents under 100, where the result is 0.
    return std::clamp(value, 0, std::max(screenExtent - 100, 0));
}

void BoardSettings::ReadSettings(const IniFile& ini) {
    *this = BoardSettings();
    LEDEnabled = ini.ReadBool(K::Section, K::Enabled, K::DefaultEnabled);
    LEDPortName = NormalizePortName(ini.ReadString(K::Section, K::PortName, K::DefaultPortName));
    // The cast keeps the low 8 bits, so 258 in the file is read as 2.
    LEDAddress = static_cast<uint8_t>(ini.ReadInteger(K::Section, K::Address, K::DefaultAddress));
    LEDWaitTime =
        static_cast<uint16_t>(ini.ReadInteger(K::Section, K::WaitTime, K::DefaultWaitTime));
    ReadyListInverse = ini.ReadBool(K::Section, K::ReadyListInverse, K::DefaultReadyListInverse);
    // Tests for the key itself, because a key that is present but empty means an empty board, not
    // the default layout.
    UseDefaultLayout = !ini.ValueExists(K::Section, K::LayoutFile);
    ConfigFileName = ini.ReadString(K::Section, K::LayoutFile, "");
    WindowX = ini.ReadInteger(K::Section, K::WindowX, K::DefaultWindowPos);
    WindowY = ini.ReadInteger(K::Section, K::WindowY, K::DefaultWindowPos);
    Zoom = ini.ReadInteger(K::Section, K::Zoom, K::DefaultZoom);
    BoardUpdateMode =
        ParseUpdateMode(ini.ReadString(K::Section, K::UpdateMode, K::DefaultUpdateMode))
            .value_or(UpdateMode::Replay);
    FoldWaitMs = std::clamp(ini.ReadInteger(K::Section, K::FoldWait, K::DefaultFoldWait), 0,
                            K::MaxFoldWait);
    if (Zoom < 0 || Zoom > MaxZoom)
        Zoom = 30;
}

// The address, the inverse flag, the update mode and the fold wait are not written here, so
// changes to those fields last only for the run.
void BoardSettings::WriteSettings(IniFile& ini) const {
    ini.WriteString(K::Section, K::PortName, LEDPortName);
    ini.WriteInteger(K::Section, K::WaitTime, LEDWaitTime);
    if (!UseDefaultLayout)
        ini.WriteString(K::Section, K::LayoutFile, ConfigFileName);
    ini.WriteBool(K::Section, K::Enabled, LEDEnabled);
    ini.WriteInteger(K::Section, K::WindowX, WindowX);
    ini.WriteInteger(K::Section, K::WindowY, WindowY);
    ini.WriteInteger(K::Section, K::Zoom, Zoom);
}

std::string BoardSettings::LayoutFilePath() const {
    if (UseDefaultLayout)
        return DefaultLayoutFile();
    if (ConfigFileName.empty())
        return {};
    fs::path path(ConfigFileName);
    if (path.is_relative())
        path = ExecutableFolder() / path;
    return path.lexically_normal().string();
}

} // namespace ledboard

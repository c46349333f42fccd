#include "SettingsValues.h"

#include "BoardSettings.h"
#include "IniFile.h"
#include "SettingsKeys.h"
#include "UpdateMode.h"
#include "Utils.h"

#include <cstdint>
#include <limits>

namespace ledboard {

namespace {

namespace G = GeneralKeys;
namespace T = TablesKeys;
namespace B = BoardSettingsKeys;
namespace S = StatusKeys;

enum class Kind {
    Number,     // StrToIntDef, then a range the program can use
    Switch,     // any number; not 0 is on
    Text,       // as written
    PortName,   // "comN" upper-cased, a device path as written
    LayoutFile, // missing: the bundled layout
    Mode,       // replay or latest
};

constexpr int32_t Lowest = std::numeric_limits<int32_t>::min();
constexpr int32_t Highest = std::numeric_limits<int32_t>::max();

struct KeySpec {
    const char* Section;
    const char* Key;
    Kind Type;
    int32_t Default = 0;
    int32_t Min = Lowest;
    int32_t Max = Highest;
    const char* DefaultText = "";
    bool EmptyIsDefault = false;
};

// The ranges are those the program uses a value in without changing it:
// beyond them it clamps, truncates to the field's width or falls back.
const KeySpec Keys[] = {
    {G::Section, G::Port, Kind::Number, G::DefaultPort, 1, 65535},
    {G::Section, G::ListenAddress, Kind::Text},
    {G::Section, G::AllowFrom, Kind::Text},
    {G::Section, G::MaxConnections, Kind::Number, G::DefaultMaxConnections, 1},
    {G::Section, G::ClientEncoding, Kind::Text},
    {G::Section, G::LogSizeLimitMB, Kind::Number, G::DefaultLogSizeLimitMB, 0},
    {G::Section, G::HideToolWindow, Kind::Switch, G::DefaultHideToolWindow},
    {G::Section, G::ToolWindowX, Kind::Number, G::DefaultToolWindowPos},
    {G::Section, G::ToolWindowY, Kind::Number, G::DefaultToolWindowPos},
    {T::Section, T::UseTable, Kind::Number, T::DefaultUseTable, 1, 8},
    {B::Section, B::Enabled, Kind::Switch, B::DefaultEnabled},
    {B::Section, B::PortName, Kind::PortName, 0, Lowest, Highest, B::DefaultPortName},
    {B::Section, B::Address, Kind::Number, B::DefaultAddress, 0, 255},
    {B::Section, B::WaitTime, Kind::Number, B::DefaultWaitTime, 0, 65535},
    {B::Section, B::LayoutFile, Kind::LayoutFile},
    {B::Section, B::ReadyListInverse, Kind::Switch, B::DefaultReadyListInverse},
    {B::Section, B::Zoom, Kind::Number, B::DefaultZoom, 0, 1000},
    {B::Section, B::WindowX, Kind::Number, B::DefaultWindowPos},
    {B::Section, B::WindowY, Kind::Number, B::DefaultWindowPos},
    {B::Section, B::UpdateMode, Kind::Mode, 0, Lowest, Highest, B::DefaultUpdateMode},
    {B::Section, B::FoldWait, Kind::Number, B::DefaultFoldWait, 0, B::MaxFoldWait},
    {S::Section, S::Port, Kind::Number, S::DefaultPort, 0, 65535},
    {S::Section, S::Address, Kind::Text, 0, Lowest, Highest, S::DefaultAddress, true},
};

std::string Name(const KeySpec& spec) {
    return std::string("[") + spec.Section + "] " + spec.Key;
}

std::string RangeText(const KeySpec& spec) {
    if (spec.Max == Highest)
        return "below " + std::to_string(spec.Min);
    return "outside " + std::to_string(spec.Min) + ".." + std::to_string(spec.Max);
}

// The entry for one key, and the sentence for a value the program cannot
// use as written (empty when it can).
SettingValue Evaluate(const IniFile& ini, const KeySpec& spec, std::string& problem) {
    SettingValue entry{spec.Section, spec.Key, {}, ini.ValueExists(spec.Section, spec.Key)};
    const std::string raw = ini.ReadString(spec.Section, spec.Key, "");
    switch (spec.Type) {
    case Kind::Number:
    case Kind::Switch: {
        int32_t number = spec.Default;
        if (entry.FromFile && !TryStrToInt(raw, number)) {
            entry.FromFile = false;
            number = spec.Default;
            problem = Name(spec) + " = '" + raw + "' is not a number; the program uses " +
                      std::to_string(spec.Default);
        } else if (entry.FromFile && (number < spec.Min || number > spec.Max)) {
            problem = Name(spec) + " = " + raw + " is " + RangeText(spec);
        }
        if (spec.Type == Kind::Switch)
            number = number != 0 ? 1 : 0;
        entry.Value = std::to_string(number);
        break;
    }
    case Kind::Text:
        if (spec.EmptyIsDefault && raw.empty())
            entry.FromFile = false;
        entry.Value = entry.FromFile ? raw : spec.DefaultText;
        break;
    case Kind::PortName:
        entry.Value = NormalizePortName(entry.FromFile ? raw : spec.DefaultText);
        break;
    case Kind::LayoutFile:
        if (entry.FromFile) {
            entry.Value = raw;
        } else {
            entry.Value = DefaultLayoutFile();
            if (entry.Value.empty())
                entry.Value = "(the bundled layout, not found)";
        }
        break;
    case Kind::Mode:
        if (!entry.FromFile) {
            entry.Value = spec.DefaultText;
        } else if (const auto mode = ParseUpdateMode(raw)) {
            entry.Value = UpdateModeName(*mode);
        } else {
            entry.FromFile = false;
            entry.Value = spec.DefaultText;
            problem = Name(spec) + " = '" + raw +
                      "' is neither replay nor latest; the program uses " + spec.DefaultText;
        }
        break;
    }
    return entry;
}

} // namespace

std::vector<SettingValue> SettingsInEffect(const IniFile& ini) {
    std::vector<SettingValue> values;
    for (const KeySpec& spec : Keys) {
        std::string problem;
        values.push_back(Evaluate(ini, spec, problem));
    }
    return values;
}

std::vector<std::string> UnreadableValues(const IniFile& ini) {
    std::vector<std::string> problems;
    for (const KeySpec& spec : Keys) {
        std::string problem;
        Evaluate(ini, spec, problem);
        if (!problem.empty())
            problems.push_back(std::move(problem));
    }
    return problems;
}

} // namespace ledboard

/*
 * Reads a settings file against one table that gives each key its kind, default and usable range.
 * SettingsInEffect and UnreadableValues both send every row of that table through Evaluate; the
 * first keeps the values, the second the problem sentences, so the two agree on what is usable.
 * UnknownNames goes the other way, from the names in the file to the table, to find what no row
 * would read. A new key therefore needs a row in the table, or it is reported as unknown. Nothing
 * is kept between calls.
 */
#include "SettingsValues.h"

#include "BoardSettings.h"
#include "IniFile.h"
#include "SettingsKeys.h"
#include "UpdateMode.h"
#include "Utils.h"

#include <algorithm>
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

// These two stand for "no limit": every int32_t passes the range check with them, and RangeText
// takes Highest as the sign that there is no upper bound to name.
constexpr int32_t Lowest = std::numeric_limits<int32_t>::min();
constexpr int32_t Highest = std::numeric_limits<int32_t>::max();

// The rows of the table fill these fields by position, so their order matters. A row that needs
// DefaultText must spell out the number fields before it, which is why some text rows carry 0,
// Lowest, Highest.
struct KeySpec {
    const char* Section;
    const char* Key;
    Kind Type;
    int32_t Default = 0;
    int32_t Min = Lowest;
    int32_t Max = Highest;
    // Used by the Text, PortName and Mode kinds; numbers and switches take Default instead.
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
    {G::Section, G::MaxConnectionsPerAddress, Kind::Number, G::DefaultMaxConnectionsPerAddress, 1},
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
    {S::Section, S::Name, Kind::Text},
};

std::string Name(const KeySpec& spec) {
    return std::string("[") + spec.Section + "] " + spec.Key;
}

// Without an upper bound a number can only fail by being too small, so a minimum of 1 gives "below
// 1", while the range 1 to 8 gives "outside 1..8".
std::string RangeText(const KeySpec& spec) {
    if (spec.Max == Highest)
        return "below " + std::to_string(spec.Min);
    return "outside " + std::to_string(spec.Min) + ".." + std::to_string(spec.Max);
}

// The entry for one key, and the sentence for a value the program cannot
// use as written (empty when it can).
SettingValue Evaluate(const IniFile& ini, const KeySpec& spec, std::string& problem) {
    // FromFile starts as "the key exists" and is taken back below wherever the default replaces
    // what was written.
    SettingValue entry{spec.Section, spec.Key, {}, ini.ValueExists(spec.Section, spec.Key)};
    const std::string raw = ini.ReadString(spec.Section, spec.Key, "");
    switch (spec.Type) {
    case Kind::Number:
    case Kind::Switch: {
        int32_t number = spec.Default;
        // A missing key skips both checks and gets its default without a problem; only a value
        // that was written can be reported.
        if (entry.FromFile && !TryStrToInt(raw, number)) {
            entry.FromFile = false;
            // Set again because TryStrToInt was handed this variable; the default must not depend
            // on what a failed parse leaves in it.
            number = spec.Default;
            problem = Name(spec) + " = '" + raw + "' is not a number; the program uses " +
                      std::to_string(spec.Default);
        } else if (entry.FromFile && (number < spec.Min || number > spec.Max)) {
            // Only the sentence tells of the range: the entry keeps the number as read and still
            // counts as from the file. A UseTable of 9 is listed as 9 and reported as outside
            // 1..8.
            problem = Name(spec) + " = " + raw + " is " + RangeText(spec);
        }
        // Switch rows set no range, so any number gets here; -1 and 5 both show as 1.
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
        // The default goes through the same normalization as a written name, so both are shown in
        // one form.
        entry.Value = NormalizePortName(entry.FromFile ? raw : spec.DefaultText);
        break;
    case Kind::LayoutFile:
        if (entry.FromFile) {
            // Taken as written; whether the file exists is not looked at here.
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
            // Shows the parsed mode's own name, not the spelling used in the file.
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

// Edits that turn one name into the other, ASCII case aside.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    // Levenshtein distance with a single row: after round i, row[j] is the number of edits from
    // the first i characters of a to the first j of b. Swapped letters count as two replacements,
    // so "prot" to "port" is 2. The comparison is exact; Nearest folds the case beforehand.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The old row[j] is the diagonal neighbour of the next column, so it has to be saved
            // before the line below overwrites it.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The known name closest to `name`, when it is close enough to be a typo.
std::string Nearest(const std::string& name, const std::vector<std::string>& known) {
    const std::string folded = IniFile::FoldName(name);
    std::string best;
    // One more than the edits allowed, because the test below is a strict "less than". A folded
    // name of 4 characters allows 2 edits, one of 12 allows 4. On a tie the earlier candidate
    // stays.
    std::size_t bestDistance = std::max<std::size_t>(2, folded.size() / 3) + 1;
    for (const std::string& candidate : known) {
        const std::size_t distance = EditDistance(folded, IniFile::FoldName(candidate));
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

// `nearest` only decides whether there is a hint; `shown` is the text that goes into it.
std::string DidYouMean(const std::string& nearest, const std::string& shown) {
    return nearest.empty() ? std::string() : ", did you mean " + shown + "?";
}

// Sections and keys the program does not read: a typo there silently
// leaves the value at its default (a misspelt section turns the board off).
std::vector<std::string> UnknownNames(const IniFile& ini) {
    // The table repeats a section on each of its rows, so this collects each section once.
    std::vector<std::string> sections;
    for (const KeySpec& spec : Keys)
        if (std::find(sections.begin(), sections.end(), spec.Section) == sections.end())
            sections.emplace_back(spec.Section);
    std::vector<std::string> problems;
    std::vector<std::string> seen; // a section written twice is read as one
    for (const std::string& section : ini.ReadSections()) {
        if (std::find(seen.begin(), seen.end(), IniFile::FoldName(section)) != seen.end())
            continue;
        seen.push_back(IniFile::FoldName(section));
        const auto known = std::find_if(sections.begin(), sections.end(), [&](const auto& s) {
            return IniFile::FoldName(s) == IniFile::FoldName(section);
        });
        if (known == sections.end()) {
            const std::string nearest = Nearest(section, sections);
            problems.push_back("[" + section + "]: unknown section" +
                               DidYouMean(nearest, "[" + nearest + "]"));
            // The keys of an unknown section are not reported one by one; the section's own line
            // covers them.
            continue;
        }
        std::vector<std::string> keys;
        for (const KeySpec& spec : Keys)
            if (spec.Section == *known)
                keys.emplace_back(spec.Key);
        for (const auto& [key, value] : ini.ReadSectionValues(section)) {
            const bool isKnown = std::any_of(keys.begin(), keys.end(), [&](const auto& k) {
                return IniFile::FoldName(k) == IniFile::FoldName(key);
            });
            if (isKnown)
                continue;
            // A key of another section put here is not read here either.
            const auto elsewhere =
                std::find_if(std::begin(Keys), std::end(Keys), [&](const auto& k) {
                    // An exact match in another section beats a similar name in this one. The
                    // first row in table order wins if several sections have the key.
                    return IniFile::FoldName(k.Key) == IniFile::FoldName(key);
                });
            const std::string nearest = Nearest(key, keys);
            // With a match elsewhere, `key` is passed merely to switch the hint on; otherwise the
            // nearest key of this section is both test and text.
            problems.push_back("[" + section + "] " + key + ": unknown key" +
                               (elsewhere != std::end(Keys)
                                    ? DidYouMean(key, "[" + std::string(elsewhere->Section) + "] " +
                                                          elsewhere->Key)
                                    : DidYouMean(nearest, nearest)));
        }
    }
    return problems;
}

} // namespace

std::vector<SettingValue> SettingsInEffect(const IniFile& ini) {
    std::vector<SettingValue> values;
    for (const KeySpec& spec : Keys) {
        // Evaluate needs somewhere to put its sentence, but this list leaves it out;
        // UnreadableValues reports it.
        std::string problem;
        values.push_back(Evaluate(ini, spec, problem));
    }
    return values;
}

std::vector<std::string> UnreadableValues(const IniFile& ini) {
    std::vector<std::string> problems;
    for (const KeySpec& spec : Keys) {
        // A fresh string for each row: Evaluate writes it on a problem but never clears it, so a
        // shared one would repeat an old sentence.
        std::string problem;
        Evaluate(ini, spec, problem);
        if (!problem.empty())
            problems.push_back(std::move(problem));
    }
    for (std::string& unknown : UnknownNames(ini))
        problems.push_back(std::move(unknown));
    return problems;
}

} // namespace ledboard

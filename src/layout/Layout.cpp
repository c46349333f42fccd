/*
 * Keeps a board layout in memory and moves it between INI text, region records and objects. A
 * change travels up a chain of callbacks: a Region setter calls Changed, which reaches
 * RegionList::RegionChanged through the hook set by AddRegion, then Layout::DoChange and finally
 * the layout's own OnChange. Setters compare the stored bytes first, so writing an equal value
 * raises nothing. A region's stored state is one packed record in host byte order; big-endian
 * images exist only inside LoadFromBytes and SaveToStream.
 */
#include "Layout.h"

#include "IniFile.h"
#include "Utils.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace ledboard {

namespace {

namespace fs = std::filesystem;

// Each limit is one less than its field in the record (7 and 8 bytes), so text stored through
// SetField keeps a closing zero.
constexpr std::size_t IdentifierLength = 6;
constexpr std::size_t FormatTextLength = 7;

// Text of a fixed character field: up to its first zero byte.
std::string FieldText(const char* field, std::size_t size) {
    // A record read from bytes may fill its field with no zero at all; then the whole field is the
    // text and the read stops at its end.
    const auto* end = static_cast<const char*>(std::memchr(field, 0, size));
    return std::string(field, end ? static_cast<std::size_t>(end - field) : size);
}

// Clearing the whole field first makes equal texts equal byte for byte, which the memcmp checks in
// the setters and in Assign rely on. `max` must not exceed N.
template <std::size_t N>
void SetField(char (&field)[N], const std::string& value, std::size_t max) {
    std::memset(field, 0, N);
    std::memcpy(field, value.data(), std::min(value.size(), max));
}

// The record with its six coordinates in the other byte order.
RegionRecord SwapCoordinates(RegionRecord rec) {
    // The counts are 16-bit words: two in Position, four in Frame.
    SwapWords(&rec.Position, 2);
    SwapWords(&rec.Frame, 4);
    return rec;
}

// Looks at the byte stored first in memory for the 16-bit value 1: it is 1 on a little-endian host
// and 0 on a big-endian one.
bool IsBigEndianHost() {
    const uint16_t probe = 1;
    uint8_t first;
    std::memcpy(&first, &probe, 1);
    return first == 0;
}

// Swapping twice restores the record, so LoadFromBytes uses this same function to come back to
// host order.
RegionRecord ToBigEndian(const RegionRecord& rec) {
    return IsBigEndianHost() ? rec : SwapCoordinates(rec);
}

// The full path of a file name given relative to `folder`.
std::string ResolveAgainst(const fs::path& folder, const std::string& name) {
    const fs::path path = NativeFileName(name);
    if (path.is_absolute())
        return path.lexically_normal().string();
    // The ".." parts are resolved on the text alone, without looking at the disk: folder
    // "/b/layouts" and name "../fonts/a.fnt" give "/b/fonts/a.fnt".
    return (folder / path).lexically_normal().string();
}

std::string RegionIndexError(int index) {
    return "List index out of bounds (" + std::to_string(index) + ")";
}

} // namespace

// ---- Region ----

Region::Region() {
    // The defaults go straight into the record, not through the setters, so a new region starts
    // with Modified false. The identifier stays empty from the zeroed FRec.
    const Point16 position{64, 0};
    const StoredFrame frame{0, 0, 127, 15};
    std::memcpy(&FRec.Position, &position, sizeof position);
    std::memcpy(&FRec.Frame, &frame, sizeof frame);
    FRec.ClipToFrame = 1;
    FRec.HorzAlign = 1;
    FRec.VertAlign = 2;
    FRec.FontIndex = 0;
    SetField(FRec.FormatText, "%s", FormatTextLength);
}

// Takes the record byte for byte, without cutting, checking or notifying.
Region::Region(const RegionRecord& rec) : FRec(rec) {}

std::string Region::Identifier() const {
    return FieldText(FRec.Identifier, sizeof FRec.Identifier);
}

std::string Region::FormatText() const {
    return FieldText(FRec.FormatText, sizeof FRec.FormatText);
}

// The value is cut and padded in a copy of the record before the comparison, so setting
// "Temperature" on a region already called "Temper" counts as no change.
void Region::SetIdentifier(const std::string& value) {
    RegionRecord rec = FRec;
    SetField(rec.Identifier, value, IdentifierLength);
    if (std::memcmp(rec.Identifier, FRec.Identifier, sizeof rec.Identifier) == 0)
        return;
    std::memcpy(FRec.Identifier, rec.Identifier, sizeof rec.Identifier);
    Changed();
}

// The record is packed: its coordinates are compared and stored as bytes.
void Region::SetPosition(Point16 value) {
    if (std::memcmp(&FRec.Position, &value, sizeof value) == 0)
        return;
    std::memcpy(&FRec.Position, &value, sizeof value);
    Changed();
}

// The stored edges are inclusive: the default 0 to 127 spans 128 columns, and 0 to 15 spans 16
// rows.
DotRect Region::Frame() const {
    StoredFrame f;
    std::memcpy(&f, &FRec.Frame, sizeof f);
    return DotRect::FromEdges(f.Left, f.Top, f.Right, f.Bottom);
}

// Goes back from a rectangle to inclusive edges. The casts keep the low 16 bits, so an edge of
// 40000 is stored as -25536.
void Region::SetFrame(const DotRect& rect) {
    const StoredFrame value{static_cast<int16_t>(rect.X), static_cast<int16_t>(rect.Y),
                            static_cast<int16_t>(rect.LastColumn()),
                            static_cast<int16_t>(rect.LastRow())};
    if (std::memcmp(&FRec.Frame, &value, sizeof value) == 0)
        return;
    std::memcpy(&FRec.Frame, &value, sizeof value);
    Changed();
}

// Stores exactly 0 or 1. A loaded record may hold another nonzero byte, which reads as true;
// setting true then still rewrites it to 1 and notifies.
void Region::SetClipToFrame(bool value) {
    const uint8_t byte = value ? 1 : 0;
    if (FRec.ClipToFrame == byte)
        return;
    FRec.ClipToFrame = byte;
    Changed();
}

void Region::SetHorzAlign(uint8_t value) {
    if (FRec.HorzAlign == value)
        return;
    FRec.HorzAlign = value;
    Changed();
}

void Region::SetVertAlign(uint8_t value) {
    if (FRec.VertAlign == value)
        return;
    FRec.VertAlign = value;
    Changed();
}

void Region::SetFontIndex(uint8_t value) {
    if (FRec.FontIndex == value)
        return;
    FRec.FontIndex = value;
    Changed();
}

void Region::SetFormatText(const std::string& value) {
    RegionRecord rec = FRec;
    SetField(rec.FormatText, value, FormatTextLength);
    if (std::memcmp(rec.FormatText, FRec.FormatText, sizeof rec.FormatText) == 0)
        return;
    std::memcpy(FRec.FormatText, rec.FormatText, sizeof rec.FormatText);
    Changed();
}

// Modified is set before the handler runs, so the handler already sees the region as changed. An
// empty handler is allowed.
void Region::Changed() {
    Modified = true;
    if (OnChange)
        OnChange(this);
}

// Copies through the setters with the handler set aside; otherwise each differing field would send
// its own notification up the chain.
void Region::Assign(const Region& source) {
    if (&source == this)
        return;
    // This snapshot decides at the end whether to notify, because the setters leave no other trace
    // of what they changed.
    const RegionRecord before = FRec;
    RegionNotify notify = std::move(OnChange);
    // A moved-from std::function has an unspecified state, so it is emptied explicitly before the
    // setters test it.
    OnChange = nullptr;
    SetIdentifier(source.Identifier());
    SetPosition(source.Position());
    SetFrame(source.Frame());
    SetClipToFrame(source.ClipToFrame());
    SetHorzAlign(source.HorzAlign());
    SetVertAlign(source.VertAlign());
    SetFontIndex(source.FontIndex());
    SetFormatText(source.FormatText());
    OnChange = std::move(notify);
    // One notification, and only when something changed.
    if (std::memcmp(&before, &FRec, sizeof FRec) != 0)
        Changed();
}

// Writes ten numbers, each followed by a comma, then the pattern: the form that ParseRegionLine
// reads. The pattern stands last and unescaped, so it may contain commas itself.
std::string Region::AsText() const {
    const RegionRecord& r = FRec;
    std::string text;
    // The three flag and alignment bytes lose their top bit here (130 is written as 2), while the
    // font index is written in full.
    for (const int value :
         {int{r.Position.X}, int{r.Position.Y}, int{r.Frame.Left}, int{r.Frame.Top},
          int{r.Frame.Right}, int{r.Frame.Bottom}, r.ClipToFrame & 0x7F, r.HorzAlign & 0x7F,
          r.VertAlign & 0x7F, int{r.FontIndex}})
        text += std::to_string(value) + ",";
    return text + FormatText();
}

void Region::LoadFromBytes(const uint8_t* data, std::size_t size) {
    // Overlay what is there on the big-endian image of the current record,
    // so that bytes beyond a short input keep their values.
    RegionRecord big = ToBigEndian(FRec);
    // Input beyond 31 bytes is ignored. Twelve bytes replace the identifier, the position and the
    // high byte of Left; merged in host order on a little-endian machine, that last byte would
    // land in the low half.
    std::memcpy(&big, data, std::min(size, sizeof big));
    FRec = ToBigEndian(big);
}

// Writes the whole record in one call. The check also catches a stream that had already failed
// before the call.
void Region::SaveToStream(std::ostream& stream) const {
    const RegionRecord big = ToBigEndian(FRec);
    stream.write(reinterpret_cast<const char*>(&big), sizeof big);
    if (!stream)
        throw BoardError("Cannot write the region " + Identifier());
}

// ---- ParseRegionLine ----

std::unique_ptr<Region> ParseRegionLine(const std::string& identifier, const std::string& line) {
    // Starts from zeros and takes ten comma-ended fields off the front of the line; whatever
    // remains is the pattern. For "64,0,0,0,127,15,1,1,2,0,%s" the loop leaves "%s".
    RegionRecord rec{};
    SetField(rec.Identifier, identifier, IdentifierLength);
    std::string_view rest = line;
    int32_t numbers[10];
    for (int field = 0; field < 10; ++field) {
        const auto comma = rest.find(',');
        if (comma == std::string_view::npos)
            return nullptr; // the line ends before the pattern
        const std::string_view text = rest.substr(0, comma);
        rest.remove_prefix(comma + 1);
        // The clip flag looks only at its first character: "1" and "17" mean true, "0" and an
        // empty field mean false. Unlike the other fields, it cannot make the line fail.
        if (field == 6) {
            numbers[field] = !text.empty() && text.front() == '1';
        } else if (!TryStrToInt(text, numbers[field])) {
            return nullptr;
        }
    }
    const Point16 position{static_cast<int16_t>(numbers[0]), static_cast<int16_t>(numbers[1])};
    const StoredFrame frame{static_cast<int16_t>(numbers[2]), static_cast<int16_t>(numbers[3]),
                            static_cast<int16_t>(numbers[4]), static_cast<int16_t>(numbers[5])};
    std::memcpy(&rec.Position, &position, sizeof position);
    std::memcpy(&rec.Frame, &frame, sizeof frame);
    rec.ClipToFrame = static_cast<uint8_t>(numbers[6]);
    // Each cast keeps the low byte, so a font index of 300 becomes 44.
    rec.HorzAlign = static_cast<uint8_t>(numbers[7]);
    rec.VertAlign = static_cast<uint8_t>(numbers[8]);
    rec.FontIndex = static_cast<uint8_t>(numbers[9]);
    SetField(rec.FormatText, std::string(rest), FormatTextLength);
    return std::make_unique<Region>(rec);
}

// ---- RegionList ----

const std::string& RegionList::Strings(int index) const {
    // Strings and Objects check both ends, as the index is signed and would wrap to a huge
    // position once cast.
    if (index < 0 || index >= Count())
        throw ListIndexError(RegionIndexError(index));
    return FItems[static_cast<std::size_t>(index)].first;
}

// The list keeps ownership. Adding further regions moves the owning pointers but not the regions,
// so the result stays valid until the region is removed with its list or by Clear.
Region* RegionList::Objects(int index) const {
    if (index < 0 || index >= Count())
        throw ListIndexError(RegionIndexError(index));
    return FItems[static_cast<std::size_t>(index)].second.get();
}

int RegionList::IndexOfObject(const Region* region) const {
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].second.get() == region)
            return static_cast<int>(i);
    return -1;
}

// Notifies after the region is in place, so a listener can already find it. Names are not
// compared: the same name may be filed twice.
void RegionList::Add(const std::string& name, std::unique_ptr<Region> region) {
    FItems.emplace_back(name, std::move(region));
    if (OnChange)
        OnChange();
}

// An empty list stays silent, so clearing it does not mark the layout as modified. Otherwise the
// regions are already destroyed when the listener runs.
void RegionList::Clear() {
    if (FItems.empty())
        return;
    FItems.clear();
    if (OnChange)
        OnChange();
}

// Runs on every change of a region, not only a rename, and brings the filed name in line with the
// identifier. A region filed as "Temperature" holds the identifier "Temper", so its first change
// of any kind renames the entry.
void RegionList::RegionChanged(Region* sender) {
    const int index = IndexOfObject(sender);
    if (index < 0)
        return; // not one of ours
    auto& name = FItems[static_cast<std::size_t>(index)].first;
    const std::string identifier = sender->Identifier();
    if (name != identifier)
        name = identifier;
    if (OnChange)
        OnChange();
}

// ---- paths ----

std::string ExpandPath(const std::string& name) {
    if (name.empty())
        return name;
    std::error_code error;
    // With an error code passed in, a failed lookup of the current directory does not throw; the
    // name then comes back as given.
    const fs::path full = fs::absolute(name, error);
    if (error)
        return name;
    return full.lexically_normal().string();
}

std::string NativeFileName(const std::string& name) {
#ifdef _WIN32
    return name;
#else
    // Layout files come from Windows: their folders are separated by '\'.
    std::string native = name;
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
#endif
}

// ---- Layout: INI layout file ----

Layout::Layout() {
    // Last link of the chain. The lambda holds this object's address, so the layout must stay
    // where it was built.
    Regions.OnChange = [this] { DoChange(); };
}

void Layout::DoChange() {
    Modified = true;
    if (OnChange)
        OnChange(this);
}

// The handler must be set before Add, since the move leaves `region` null. It replaces any handler
// the region had, and `region` must not be null on entry. Adding counts as a change.
void Layout::AddRegion(const std::string& name, std::unique_ptr<Region> region) {
    region->OnChange = [this](Region* sender) { Regions.RegionChanged(sender); };
    Regions.Add(name, std::move(region));
}

void Layout::LoadFromIniFile(const std::string& fileName) {
    std::error_code error;
    // A folder, or a path whose status cannot be read, also ends here. The layout is left
    // untouched.
    if (!fs::is_regular_file(NativeFileName(fileName), error)) {
        ShowInformation("Informacja", "Plik\r  " + fileName + "\rnie istnieje");
        return;
    }
    const IniFile ini(NativeFileName(fileName));
    ResolutionX = static_cast<int16_t>(ini.ReadInteger(LayoutSections::Resolution, "X", 128));
    ResolutionY = static_cast<int16_t>(ini.ReadInteger(LayoutSections::Resolution, "Y", 16));
    DisplayType = ini.ReadString(LayoutSections::Resolution, "Typ", "");

    const auto lines = ini.ReadSectionValues(LayoutSections::Identifiers);
    for (const auto& [name, value] : lines) {
        // A name given twice takes the value of its first line.
        const std::string folded = IniFile::FoldName(name);
        // Two lines "R1" with values a and b therefore give two regions, both parsed from a.
        const auto first = std::find_if(lines.begin(), lines.end(), [&](const auto& line) {
            return IniFile::FoldName(line.first) == folded;
        });
        // A line that does not parse is passed over and the loading goes on with the next.
        if (auto region = ParseRegionLine(name, first->second))
            AddRegion(name, std::move(region));
    }

    // Bitmap names are kept as written, unlike the font names below. The keys are ignored; only
    // the order of the lines counts.
    for (const auto& [name, value] : ini.ReadSectionValues(LayoutSections::BitmapFiles)) {
        BitmapFiles.push_back(value);
        DoChange();
    }

    // Font names are resolved against the layout file's folder, without
    // touching the process's current directory.
    const fs::path folder = fs::path(ExpandPath(NativeFileName(fileName))).parent_path();
    for (const auto& [name, value] : ini.ReadSectionValues(LayoutSections::FontFiles)) {
        // An empty value stays empty, as resolving it would yield the folder itself. It still
        // takes its place, so the fonts after it keep their positions.
        FontFiles.push_back(value.empty() ? value : ResolveAgainst(folder, value));
        DoChange();
    }

    FileName = fileName;
    // Must come last: every region and file added above set Modified through DoChange.
    Modified = false;
}

void Layout::SaveToIniFile(const std::string& fileName) {
    IniFile ini(NativeFileName(fileName));
    ini.BeginUpdate();
    ini.WriteInteger(LayoutSections::Resolution, "X", ResolutionX);
    ini.WriteInteger(LayoutSections::Resolution, "Y", ResolutionY);
    ini.WriteString(LayoutSections::Resolution, "Typ", DisplayType);

    // Each section is rewritten where it stands, so the file keeps its order.
    std::vector<std::pair<std::string, std::string>> regions;
    for (int i = 0; i < Regions.Count(); ++i) {
        const Region& region = *Regions.Objects(i);
        // The key is the region's identifier, at most what its record holds, and not the name it
        // is filed under.
        const std::string key = region.Identifier();
        // As with a key written twice, the last region of a name wins.
        const auto same = std::find_if(regions.begin(), regions.end(), [&](const auto& line) {
            return IniFile::FoldName(line.first) == IniFile::FoldName(key);
        });
        // Names that fold alike share one line, which keeps the first one's spelling and place but
        // gets the last one's text.
        if (same != regions.end())
            same->second = region.AsText();
        else
            regions.emplace_back(key, region.AsText());
    }
    ini.ReplaceSection(LayoutSections::Identifiers, regions);

    // Keys are numbered from 1 by position in the list, as in "PlikBmp1" and "PlikBmp2", whatever
    // keys the loaded file used.
    auto numbered = [](const std::string& prefix, const std::vector<std::string>& files) {
        std::vector<std::pair<std::string, std::string>> lines;
        for (std::size_t i = 0; i < files.size(); ++i)
            lines.emplace_back(prefix + std::to_string(i + 1), files[i]);
        return lines;
    };
    ini.ReplaceSection(LayoutSections::BitmapFiles, numbered("PlikBmp", BitmapFiles));
    // The font names go out as they were resolved on loading, not in the relative form the file
    // may have had.
    ini.ReplaceSection(LayoutSections::FontFiles, numbered("PlikFnt", FontFiles));
    ini.EndUpdate();
    // Reached only when no write has thrown; a failed save leaves the layout marked as modified.
    Modified = false;
}

} // namespace ledboard

#pragma once
// Layout of a board: named regions, the bitmap and font file lists, and the
// layout file in its INI form. The older binary form and the board image
// export live in the export library.

#include "DotRect.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace ledboard {

struct Point16 {
    int16_t X = 0;
    int16_t Y = 0;
    bool operator==(const Point16&) const = default;
};

// A region's frame as the record stores it: four inclusive edges.
struct StoredFrame {
    int16_t Left = 0;
    int16_t Top = 0;
    int16_t Right = 0;
    int16_t Bottom = 0;
    bool operator==(const StoredFrame&) const = default;
};

#pragma pack(push, 1)
// The 31-byte region record, in host byte order.
struct RegionRecord {
    char Identifier[7];
    Point16 Position;
    StoredFrame Frame;
    uint8_t ClipToFrame;
    uint8_t HorzAlign;
    uint8_t VertAlign;
    uint8_t FontIndex;
    char FormatText[8];
};
#pragma pack(pop)
static_assert(sizeof(RegionRecord) == 31);

class Region;
using RegionNotify = std::function<void(Region*)>;

// One named region of the board.
class Region {
public:
    Region(); // Identifier "", Position (64,0), Frame (0,0,127,15), clip, centre, top, font
              // 0, "%s"
    explicit Region(const RegionRecord& rec); // CreateFrom

    std::string Identifier() const;
    Point16 Position() const { return FRec.Position; }
    DotRect Frame() const;
    bool ClipToFrame() const { return FRec.ClipToFrame != 0; }
    uint8_t HorzAlign() const { return FRec.HorzAlign; }
    uint8_t VertAlign() const { return FRec.VertAlign; }
    uint8_t FontIndex() const { return FRec.FontIndex; }
    std::string FormatText() const;
    const RegionRecord& Record() const { return FRec; }

    void SetIdentifier(const std::string& value); // first 6 characters
    void SetPosition(Point16 value);
    void SetFrame(const DotRect& value); // edges cut to 16 bits as stored
    void SetClipToFrame(bool value);
    void SetHorzAlign(uint8_t value);
    void SetVertAlign(uint8_t value);
    void SetFontIndex(uint8_t value);
    void SetFormatText(const std::string& value); // first 7 characters

    void Assign(const Region& source); // one notification at most
    std::string AsText() const;        // "64,0,0,0,127,15,1,1,2,0,%s"

    // The 31-byte binary record with big-endian coordinates; no notification.
    void LoadFromBytes(const uint8_t* data, std::size_t size); // short input keeps the rest
    void SaveToStream(std::ostream& stream) const;

    bool Modified = false;
    RegionNotify OnChange;

private:
    void Changed();
    RegionRecord FRec{};
};

// Parses a region text line; nullptr when it does not parse.
std::unique_ptr<Region> ParseRegionLine(const std::string& identifier, const std::string& line);

// Regions by identifier, in insertion order. Owns its regions.
class RegionList {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    const std::string& Strings(int index) const; // throws ListIndexError
    Region* Objects(int index) const;            // throws ListIndexError
    int IndexOfObject(const Region* region) const;
    void Add(const std::string& name, std::unique_ptr<Region> region);
    void Clear();
    // Installed as each region's OnChange by the layout.
    void RegionChanged(Region* sender);

    std::function<void()> OnChange;

private:
    std::vector<std::pair<std::string, std::unique_ptr<Region>>> FItems;
};

// Full path of `name` resolved against the current directory.
std::string ExpandPath(const std::string& name);
// A file name from a layout file as this system opens it ('\\' separates
// folders in files made on Windows).
std::string NativeFileName(const std::string& name);

class Layout {
public:
    Layout();
    virtual ~Layout() = default;
    Layout(const Layout&) = delete; // the change chain points at this object
    Layout& operator=(const Layout&) = delete;

    // The INI layout file; a missing file is reported with ShowInformation.
    virtual void LoadFromIniFile(const std::string& fileName);
    virtual void SaveToIniFile(const std::string& fileName);

    bool Modified = false;
    std::string DisplayType;
    std::string FileName;
    int16_t ResolutionX = 128;
    int16_t ResolutionY = 16;
    std::function<void(Layout*)> OnChange;

    RegionList Regions;
    std::vector<std::string> BitmapFiles;
    std::vector<std::string> FontFiles;

    // Files a region under `name` and hooks it into the change chain.
    void AddRegion(const std::string& name, std::unique_ptr<Region> region);
    // Tells OnChange that the layout changed.
    void DoChange();
};

// Windows-1250 names of the layout file's sections.
namespace LayoutSections {
inline constexpr const char* Resolution = "Rozdzielczo\x9C\xE6";
inline constexpr const char* Identifiers = "Identyfikatory";
inline constexpr const char* BitmapFiles = "Pliki bitmap";
inline constexpr const char* FontFiles = "Pliki font\xF3w";
} // namespace LayoutSections

} // namespace ledboard

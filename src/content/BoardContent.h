#pragma once
// The content model of the board: bus number, two job lines, ready list,
// queue list and clock, each bound to a layout region, with the part bits
// that say what must be redrawn. Rendering draws into a DotSurface.

#include "DotSurface.h"
#include "Layout.h"
#include "RasterFont.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ledboard {

// Part bits.
enum : int32_t {
    jpBusNo = 0x01,
    jpJob1 = 0x02,
    jpJob2 = 0x04,
    jpReadyTitle = 0x08,
    jpReadyList = 0x10,
    jpQueueTitle = 0x20,
    jpQueueList = 0x40,
    jpTime = 0x80,
    jpAllButTime = 0x7F,
    jpClear = 0x100,
};

class BoardContentBase {
public:
    virtual ~BoardContentBase() = default;
    std::function<void(BoardContentBase*)> OnChange;
};

class BoardContent : public BoardContentBase {
public:
    BoardContent();

    // Binds a layout and loads its fonts (missing files skipped). Throws the
    // font's error for a font file that is not a .FNT version 2.
    void SetConfig(Layout* config);
    // First region whose identifier equals `name`; read-only, thread-safe
    // once the layout is bound.
    const Region* FindRegion(const std::string& name) const;

    void SetBusNo(uint16_t value);
    void SetJob1(const std::string& value);
    void SetJob2(const std::string& value);
    void SetReadyList(const std::string& value); // throws on a bad number
    void SetQueueList(const std::string& value);
    void SetTime(const std::string& value); // drawn without notification
    void SetLocked(bool value) { FLocked = value; }
    void MoveToReadyList();
    void EraseFromReadyList(uint16_t busNo);
    void Refresh(int32_t parts);
    void Render();

    // Where Render draws; nullptr until the view is attached.
    DotSurface* Matrix = nullptr;
    bool ReadyListInverse = false;

    uint16_t BusNo() const { return FBusNo; }
    const std::string& Job1() const { return FJob1; }
    const std::string& Job2() const { return FJob2; }
    const std::string& ReadyList() const { return FReadyList; }
    const std::string& QueueList() const { return FQueueList; }
    const std::string& TimeText() const { return FTimeText; }
    const std::array<uint16_t, 3>& ReadyNumbers() const { return FReadyNumbers; }
    int32_t Changes() const { return FChanges; }
    bool Locked() const { return FLocked; }
    bool QueueListOverflow() const { return FQueueListOverflow; }
    Layout* Config() const { return FConfig; }
    const std::vector<std::unique_ptr<RasterFont>>& Fonts() const { return FFonts; }

private:
    // Implementation details are free to change.

    // Positions are signed so that a centred text starting left of column 0
    // still shows every glyph that starts at column 0 or right of it.
    void DrawText(int32_t x, int32_t y, int32_t right, int32_t bottom, bool inverse,
                  const RasterFont& font, const std::string& text);
    // Throws ListIndexError when the region's font index is not loaded.
    const RasterFont& RegionFont(const Region& region) const;
    void LookUpRegions();
    void Changed(int32_t part);

    void DrawBusNo(const Region& region);
    void DrawJobLine(const Region& region, int32_t indent, const std::string& text);
    void DrawReadyList(const Region& region);
    void DrawQueueTitle(const Region& region);
    void DrawQueueList(const Region& region);
    void DrawTime(const Region& region);

    ByteBuffer FBlock; // glyph and background blocks, kept to avoid an allocation per glyph

    std::string FJob2, FJob1, FReadyList, FQueueList;
    uint16_t FBusNo = 0;
    bool FLocked = false;
    int32_t FChanges = 0;
    Layout* FConfig = nullptr;
    std::vector<std::unique_ptr<RasterFont>> FFonts;
    bool FQueueListOverflow = false;
    std::array<uint16_t, 3> FReadyNumbers{};
    const Region* FBusNoRegion = nullptr;
    const Region* FJob1Region = nullptr;
    const Region* FJob2Region = nullptr;
    const Region* FReadyTitleRegion = nullptr;
    const Region* FReadyListRegion = nullptr;
    const Region* FQueueTitleRegion = nullptr;
    const Region* FQueueListRegion = nullptr;
    const Region* FTimeRegion = nullptr;
    std::string FTimeText;
};

} // namespace ledboard

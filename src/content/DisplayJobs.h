#pragma once
// The content model of the board: bus number, two job lines, ready list,
// queue list and clock, each bound to a layout region, with the part bits
// that say what must be redrawn. Rendering draws into a TDotSurface.

#include "DotSurface.h"
#include "MDClasses.h"
#include "MDFonts.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

class TJobInfo {
public:
    virtual ~TJobInfo() = default;
    std::function<void(TJobInfo*)> OnChange;
};

class TMainJobInfo : public TJobInfo {
public:
    TMainJobInfo();

    // Binds a layout and loads its fonts (missing files skipped). Throws the
    // font's error for a font file that is not a .FNT version 2.
    void SetConfig(TMDConfig* config);
    // First region whose identifier equals `name`; read-only, thread-safe
    // once the layout is bound.
    const TMDInfoConfig* FindRegion(const std::string& name) const;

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
    TDotSurface* Matrix = nullptr;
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
    TMDConfig* Config() const { return FConfig; }
    const std::vector<std::unique_ptr<TMSFont>>& Fonts() const { return FFonts; }

private:
    // Implementation details are free to change.

    // Positions are signed so that a centred text starting left of column 0
    // still shows every glyph that starts at column 0 or right of it.
    void DrawText(int32_t x, int32_t y, int32_t right, int32_t bottom, bool inverse,
                  const TMSFont& font, const std::string& text);
    // Throws EListIndexError when the region's font index is not loaded.
    const TMSFont& RegionFont(const TMDInfoConfig& region) const;
    void LookUpRegions();
    void Changed(int32_t part);

    void DrawBusNo(const TMDInfoConfig& region);
    void DrawJobLine(const TMDInfoConfig& region, int32_t indent, const std::string& text);
    void DrawReadyList(const TMDInfoConfig& region);
    void DrawQueueTitle(const TMDInfoConfig& region);
    void DrawQueueList(const TMDInfoConfig& region);
    void DrawTime(const TMDInfoConfig& region);

    TBytes FBlock; // glyph and background blocks, kept to avoid an allocation per glyph

    std::string FJob2, FJob1, FReadyList, FQueueList;
    uint16_t FBusNo = 0;
    bool FLocked = false;
    int32_t FChanges = 0;
    TMDConfig* FConfig = nullptr;
    std::vector<std::unique_ptr<TMSFont>> FFonts;
    bool FQueueListOverflow = false;
    std::array<uint16_t, 3> FReadyNumbers{};
    const TMDInfoConfig* FBusNoRegion = nullptr;
    const TMDInfoConfig* FJob1Region = nullptr;
    const TMDInfoConfig* FJob2Region = nullptr;
    const TMDInfoConfig* FReadyTitleRegion = nullptr;
    const TMDInfoConfig* FReadyListRegion = nullptr;
    const TMDInfoConfig* FQueueTitleRegion = nullptr;
    const TMDInfoConfig* FQueueListRegion = nullptr;
    const TMDInfoConfig* FTimeRegion = nullptr;
    std::string FTimeText;
};

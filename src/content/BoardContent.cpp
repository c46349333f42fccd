#include "BoardContent.h"

#include "Utils.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace ledboard {

namespace {

// A region's frame and the part of it on the surface: the rectangle that
// ClearRect and the background blocks really touch. Empty when the frame is
// inverted or starts outside the surface (the surface would ignore it anyway).
struct ClippedBox {
    DotRect Frame;
    DotRect Visible;
    bool Empty() const { return Visible.Empty(); }
};

ClippedBox RegionBox(const Region& region, const DotSurface& surface) {
    ClippedBox box;
    box.Frame = region.Frame();
    const DotRect& f = box.Frame;
    const bool outside =
        f.X < 0 || f.Y < 0 || f.X >= surface.ColumnCount() || f.Y >= surface.RowCount();
    if (!f.Empty() && !outside)
        box.Visible = {f.X, f.Y, std::min(f.Width, surface.ColumnCount() - f.X),
                       std::min(f.Height, surface.RowCount() - f.Y)};
    return box;
}

void ClearBox(DotSurface& surface, const ClippedBox& box) {
    const DotRect& v = box.Visible;
    surface.ClearRect(static_cast<uint16_t>(v.X), static_cast<uint16_t>(v.Y),
                      static_cast<uint16_t>(v.Width), static_cast<uint16_t>(v.Height));
}

int32_t BandCount(int32_t width) {
    return (width + 7) / 8;
}

// Restores OnChange when it leaves scope, also when drawing throws.
class NotifySuspender {
public:
    explicit NotifySuspender(std::function<void(BoardContentBase*)>& handler)
        : FHandler(handler), FSaved(std::move(handler)) {
        FHandler = nullptr;
    }
    ~NotifySuspender() { FHandler = std::move(FSaved); }
    NotifySuspender(const NotifySuspender&) = delete;
    NotifySuspender& operator=(const NotifySuspender&) = delete;

private:
    std::function<void(BoardContentBase*)>& FHandler;
    std::function<void(BoardContentBase*)> FSaved;
};

} // namespace

BoardContent::BoardContent() = default;

// --- layout binding -------------------------------------------------------

void BoardContent::SetConfig(Layout* config) {
    if (config == FConfig)
        return;
    FConfig = config;
    FFonts.clear();
    // The region references always belong to the bound layout, even when a
    // font fails to load: references into a previous layout could outlive it.
    try {
        if (FConfig) {
            for (const std::string& name : FConfig->FontFiles) {
                std::error_code ec;
                if (!std::filesystem::is_regular_file(name, ec))
                    continue;
                FFonts.push_back(std::make_unique<RasterFont>());
                std::ifstream stream(name, std::ios::binary);
                FFonts.back()->LoadFromStream(stream);
            }
        }
    } catch (...) {
        LookUpRegions();
        throw;
    }
    LookUpRegions();
}

void BoardContent::LookUpRegions() {
    FBusNoRegion = FindRegion("BusNo");
    FJob1Region = FindRegion("Job1");
    FJob2Region = FindRegion("Job2");
    FReadyTitleRegion = FindRegion("RListT");
    FReadyListRegion = FindRegion("RList");
    FQueueTitleRegion = FindRegion("QTitle");
    FQueueListRegion = FindRegion("QList");
    FTimeRegion = FindRegion("Time");
}

const Region* BoardContent::FindRegion(const std::string& name) const {
    if (!FConfig)
        return nullptr;
    const RegionList& regions = FConfig->Regions;
    for (int i = 0; i < regions.Count(); ++i) {
        const Region* region = regions.Objects(i);
        if (region && region->Identifier() == name)
            return region;
    }
    return nullptr;
}

const RasterFont& BoardContent::RegionFont(const Region& region) const {
    const std::size_t index = region.FontIndex();
    if (index >= FFonts.size())
        throw ListIndexError("List index out of bounds (" + std::to_string(index) + "): region " +
                             region.Identifier() + " uses font " + std::to_string(index) +
                             ", the layout has " + std::to_string(FFonts.size()) +
                             " loaded font(s)");
    return *FFonts[index];
}

// --- content --------------------------------------------------------------

void BoardContent::Changed(int32_t part) {
    FChanges |= part;
    Render();
}

void BoardContent::SetBusNo(uint16_t value) {
    if (value == FBusNo)
        return;
    FBusNo = value;
    Changed(jpBusNo);
}

void BoardContent::SetJob1(const std::string& value) {
    if (value == FJob1)
        return;
    FJob1 = value;
    Changed(jpJob1);
}

void BoardContent::SetJob2(const std::string& value) {
    if (value == FJob2)
        return;
    FJob2 = value;
    Changed(jpJob2);
}

void BoardContent::SetReadyList(const std::string& value) {
    if (value == FReadyList)
        return;
    const int count = std::min(FieldCount(value), 3);
    FReadyNumbers = {0, 0, 0};
    std::string rest = value;
    // A bad item throws here: the slots before it keep their new numbers,
    // the text and the part bits stay as they were.
    for (int i = 0; i < count; ++i)
        FReadyNumbers[static_cast<std::size_t>(i)] = static_cast<uint16_t>(TakeInteger(rest));
    FReadyList = value;
    Changed(jpReadyList);
}

void BoardContent::SetQueueList(const std::string& value) {
    if (value == FQueueList)
        return;
    FQueueList = value;
    Changed(jpQueueList);
}

void BoardContent::SetTime(const std::string& value) {
    if (value == FTimeText)
        return;
    FTimeText = value;
    FChanges |= jpTime;
    // The clock ticks on the preview only: no notification to the LED link.
    NotifySuspender quiet(OnChange);
    Render();
}

void BoardContent::MoveToReadyList() {
    if (FBusNo == 0)
        return;
    int n = std::min(FieldCount(FReadyList), 3);
    auto& slots = FReadyNumbers;
    if (n == 0) {
        slots[0] = FBusNo;
    } else {
        auto found = std::find(slots.begin(), slots.end(), FBusNo);
        if (found != slots.end()) {
            std::copy(found + 1, slots.end(), found);
            slots[2] = 0;
            slots[static_cast<std::size_t>(n - 1)] = FBusNo;
        } else {
            if (n == 3) {
                std::copy(slots.begin() + 1, slots.end(), slots.begin());
                n = 2;
            }
            slots[static_cast<std::size_t>(n)] = FBusNo;
        }
    }
    std::string text = std::to_string(slots[0]);
    for (std::size_t i = 1; i < 3; ++i)
        if (slots[i] != 0)
            text += ";" + std::to_string(slots[i]);
    FReadyList = text;
    Changed(jpReadyList);
}

void BoardContent::EraseFromReadyList(uint16_t busNo) {
    auto& slots = FReadyNumbers;
    auto found = std::find(slots.begin(), slots.end(), busNo);
    if (found == slots.end())
        return;
    std::copy(found + 1, slots.end(), found);
    slots[2] = 0;
    std::string text;
    for (std::size_t i = 0; i < 2; ++i) {
        if (slots[i] == 0)
            continue;
        text += text.empty() ? std::to_string(slots[i]) : ";" + std::to_string(slots[i]);
    }
    FReadyList = text;
    Changed(jpReadyList);
}

void BoardContent::Refresh(int32_t parts) {
    FChanges |= parts;
    Render();
}

// --- rendering ------------------------------------------------------------

void BoardContent::Render() {
    if (!FConfig || !Matrix || FLocked)
        return;
    // A part that throws (a missing font) stops here with every bit kept and
    // no notification; the parts drawn before it stay drawn.
    {
        const DrawingBracket drawing(*Matrix);
        if ((FChanges & jpBusNo) && FBusNoRegion)
            DrawBusNo(*FBusNoRegion);
        if ((FChanges & jpJob1) && FJob1Region)
            DrawJobLine(*FJob1Region, 0, FJob1);
        if ((FChanges & jpJob2) && FJob2Region)
            DrawJobLine(*FJob2Region, 2, FJob2);
        if ((FChanges & jpReadyList) && FReadyListRegion)
            DrawReadyList(*FReadyListRegion);
        if ((FChanges & jpQueueTitle) && FQueueTitleRegion)
            DrawQueueTitle(*FQueueTitleRegion);
        if ((FChanges & jpQueueList) && FQueueListRegion)
            DrawQueueList(*FQueueListRegion);
        if ((FChanges & jpTime) && FTimeRegion)
            DrawTime(*FTimeRegion);
    }
    if (OnChange)
        OnChange(this);
    FChanges = 0;
}

void BoardContent::DrawBusNo(const Region& region) {
    const ClippedBox box = RegionBox(region, *Matrix);
    if (box.Empty())
        return;
    ClearBox(*Matrix, box);
    if (FBusNo == 0)
        return;
    const RasterFont& font = RegionFont(region);
    const std::string text = std::to_string(FBusNo);
    const int32_t x = box.Frame.X + (box.Frame.Width - font.TextWidth(text)) / 2;
    DrawText(x, box.Frame.Y, box.Frame.LastColumn(), box.Frame.LastRow(), false, font, text);
}

void BoardContent::DrawJobLine(const Region& region, int32_t indent, const std::string& text) {
    const ClippedBox box = RegionBox(region, *Matrix);
    if (box.Empty())
        return;
    ClearBox(*Matrix, box);
    DrawText(box.Frame.X + indent, box.Frame.Y, box.Frame.LastColumn(), box.Frame.LastRow(), false,
             RegionFont(region), ToBoardCharset(text));
}

void BoardContent::DrawReadyList(const Region& region) {
    const ClippedBox box = RegionBox(region, *Matrix);
    // Background: a lit field for the inverse list, else a two-dot bar at
    // the left edge. Only the background depends on the frame lying on the
    // board; the lines below are placed on board rows of their own.
    if (!box.Empty()) {
        const std::size_t rows = static_cast<std::size_t>(box.Visible.Height);
        FBlock.assign(static_cast<std::size_t>(BandCount(box.Visible.Width)) * rows, 0);
        if (!FReadyList.empty() && ReadyListInverse)
            std::fill(FBlock.begin(), FBlock.end(), 0xFF);
        else
            std::fill(FBlock.begin(), FBlock.begin() + static_cast<std::ptrdiff_t>(rows), 0xC0);
        Matrix->PutBits(
            FBlock, static_cast<uint16_t>(box.Frame.X), static_cast<uint16_t>(box.Frame.Y),
            static_cast<uint16_t>(box.Visible.Width), static_cast<uint16_t>(box.Visible.Height));
    }

    const int32_t x = box.Frame.X + (ReadyListInverse ? 2 : 4);
    std::string rest = FReadyList;
    // Lines on board rows 1, 12 and 23, whatever the region's top, even
    // below the board; DrawText cuts them at the frame's right and bottom
    // and at the board's edges.
    for (int32_t i = 0; i < 3 && !rest.empty(); ++i) {
        const std::string item = TakeField(rest);
        DrawText(x, 1 + 11 * i, box.Frame.LastColumn(), box.Frame.LastRow(), ReadyListInverse,
                 RegionFont(region), item);
    }
}

void BoardContent::DrawQueueTitle(const Region& region) {
    const ClippedBox box = RegionBox(region, *Matrix);
    if (box.Empty())
        return;
    // Dark with a lit double line on the region's rows 3 and 4.
    const std::size_t rows = static_cast<std::size_t>(box.Visible.Height);
    FBlock.assign(static_cast<std::size_t>(BandCount(box.Visible.Width)) * rows, 0);
    for (std::size_t band = 0; band * rows < FBlock.size(); ++band)
        for (std::size_t row : {3u, 4u})
            if (row < rows)
                FBlock[band * rows + row] = 0xFF;
    Matrix->PutBits(FBlock, static_cast<uint16_t>(box.Frame.X), static_cast<uint16_t>(box.Frame.Y),
                    static_cast<uint16_t>(box.Visible.Width),
                    static_cast<uint16_t>(box.Visible.Height));
}

void BoardContent::DrawQueueList(const Region& region) {
    const ClippedBox box = RegionBox(region, *Matrix);
    if (box.Empty())
        return;
    ClearBox(*Matrix, box);
    const RasterFont& font = RegionFont(region);
    const std::string text = ToBoardCharset(FQueueList);
    const int32_t width = font.TextWidth(text);
    FQueueListOverflow = width > box.Frame.Width;
    // A list that does not fit starts at the board's first column.
    const int32_t x = width < box.Frame.Width ? box.Frame.X + (box.Frame.Width - width) / 2 : 0;
    DrawText(x, box.Frame.Y, box.Frame.LastColumn(), box.Frame.LastRow(), false, font, text);
}

void BoardContent::DrawTime(const Region& region) {
    const ClippedBox box = RegionBox(region, *Matrix);
    if (box.Empty())
        return;
    ClearBox(*Matrix, box);
    const RasterFont& font = RegionFont(region);
    const int32_t x = box.Frame.X + (box.Frame.Width - font.TextWidth(FTimeText)) / 2;
    const int32_t y = box.Frame.Y + (box.Frame.Height - static_cast<int32_t>(font.Height())) / 2;
    DrawText(x, y, box.Frame.LastColumn(), box.Frame.LastRow(), false, font, FTimeText);
}

void BoardContent::DrawText(int32_t x, int32_t y, int32_t right, int32_t bottom, bool inverse,
                            const RasterFont& font, const std::string& text) {
    const int32_t fontHeight = font.Height();
    // Cut at the board's bottom too: the surface reads a block's bands as
    // far apart as the rows it really writes.
    bottom = std::min(bottom, Matrix->RowCount() - 1);
    const int32_t rows = y + fontHeight - 1 > bottom ? bottom - y + 1 : fontHeight;
    // Rows above the board are never written: a glyph starting there is skipped
    // like one starting left of column 0.
    if (rows < 1 || y < 0 || y >= Matrix->RowCount())
        return;
    for (unsigned char ch : text) {
        const int32_t width = font.CharWidth(ch);
        if (width == 0)
            continue;
        if (x > right)
            return;
        const int32_t cols = x + width - 1 > right ? right - x + 1 : width;
        if (x >= 0 && x < Matrix->ColumnCount()) {
            const uint8_t* glyph = font.GlyphBits(ch);
            const int32_t bands = BandCount(cols);
            // The glyph's strips hold fontHeight bytes each; the block holds
            // only the rows that are shown.
            FBlock.resize(static_cast<std::size_t>(bands * rows));
            for (int32_t band = 0; band < bands; ++band) {
                const uint8_t* from = glyph + band * fontHeight;
                uint8_t* to = FBlock.data() + band * rows;
                for (int32_t row = 0; row < rows; ++row)
                    to[row] = inverse ? static_cast<uint8_t>(~from[row]) : from[row];
            }
            Matrix->PutBits(FBlock, static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                            static_cast<uint16_t>(cols), static_cast<uint16_t>(rows));
        }
        x += width;
        if (x > right)
            return;
    }
}

} // namespace ledboard

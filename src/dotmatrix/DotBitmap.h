#pragma once
// One-bit image of a dot matrix in the band layout: columns in bands of 8,
// each band RowCount bytes (top row first), bands one after another; dot
// (X, Y) is bit $80 >> (X % 8) of byte (X / 8) * RowCount + Y. The same
// layout carries glyphs, blocks, ring snapshots and bitmap frames.

#include <cstdint>
#include <functional>
#include <vector>

namespace ledboard {

using ByteBuffer = std::vector<uint8_t>;

class DotBitmap {
public:
    DotBitmap(int32_t columnCount, int32_t rowCount);

    void Assign(const DotBitmap& source);

    int32_t ColumnCount() const { return FColumnCount; }
    int32_t RowCount() const { return FRowCount; }
    const ByteBuffer& Data() const { return FData; }

    void SetColumnCount(int32_t value);
    void SetRowCount(int32_t value);
    void SetSize(int32_t columnCount, int32_t rowCount);

    bool GetDot(int32_t x, int32_t y) const;
    void SetDot(int32_t x, int32_t y, bool value);

    // Rectangles: nothing when x or y lies outside; width or height 0 means
    // up to the edge; a rectangle passing an edge is cut there.
    void GetBits(ByteBuffer& data, uint16_t x, uint16_t y, uint16_t width, uint16_t height) const;
    void GetAllBits(ByteBuffer& data) const { data = FData; }
    // `size` bytes are available at `data`; a block shorter than the clipped
    // rectangle needs is read as if padded with dark dots.
    void PutBits(const uint8_t* data, std::size_t size, uint16_t x, uint16_t y, uint16_t width,
                 uint16_t height);
    void PutBits(const ByteBuffer& data, uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
        PutBits(data.data(), data.size(), x, y, width, height);
    }
    void Invert(uint16_t x, uint16_t y, uint16_t width, uint16_t height);
    // Lights (or darkens) every dot of the rectangle, same rectangle rules.
    void Fill(uint16_t x, uint16_t y, uint16_t width, uint16_t height, bool lit);

    std::function<void(DotBitmap*)> OnChange;

private:
    void Changed();
    // Applies the rectangle rules; false when the call must do nothing.
    bool ClipRect(uint16_t x, uint16_t y, uint16_t& width, uint16_t& height) const;
    bool IsWhole(uint16_t x, uint16_t y, uint16_t width, uint16_t height) const;
    void Resize(int32_t columnCount, int32_t rowCount);

    int32_t FColumnCount = 0;
    int32_t FRowCount = 0;
    ByteBuffer FData;
};

} // namespace ledboard

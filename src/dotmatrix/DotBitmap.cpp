/*
 * Holds a one-bit dot image and copies, fills and inverts rectangles of it at arbitrary column
 * offsets. Dots are packed in bands of eight columns: one byte per row within a band, with the
 * bands stored one after another, so a dot's byte is at band * row count + row. Blocks passed to
 * GetBits and PutBits use the same layout with their own height as the stride. Rectangles are
 * first clipped by ClipRect; Fill and partial inversions then go through PutBits, which merges the
 * block into the stored bytes and fires OnChange.
 */
#include "DotBitmap.h"

#include <algorithm>
#include <cstring>

namespace ledboard {

namespace {

// Rounds up, so 9 columns need 2 bands and 0 columns need none.
int32_t BandCount(int32_t columns) {
    return (columns + 7) / 8;
}

// Bits of the columns [from, to) that fall into band `band` (MSB = leftmost).
uint8_t BandMask(int32_t band, int32_t from, int32_t to) {
    // Both ends are made relative to the band. For band 1 and columns 10 to 14, lo is 2 and hi is
    // 6, so 0x3F and the low byte of 0x3FC combine to 0x3C, the bits of columns 10 to 13.
    const int32_t lo = std::max(from, band * 8) - band * 8;
    const int32_t hi = std::min(to, band * 8 + 8) - band * 8;
    if (hi <= lo)
        return 0;
    return static_cast<uint8_t>((0xFFu >> lo) & (0xFFu << (8 - hi)));
}

} // namespace

// Negative counts become 0. The buffer size is computed from the clamped members, so both counts
// must be declared before FData in the class.
DotBitmap::DotBitmap(int32_t columnCount, int32_t rowCount)
    : FColumnCount(std::max(columnCount, 0)), FRowCount(std::max(rowCount, 0)),
      FData(static_cast<std::size_t>(BandCount(FColumnCount)) * FRowCount, 0) {}

void DotBitmap::Assign(const DotBitmap& source) {
    if (&source == this)
        return;
    // Once both counts match the source, the two buffers have the same band stride and the bytes
    // can be copied as they are.
    SetColumnCount(source.FColumnCount);
    SetRowCount(source.FRowCount);
    const std::size_t n = std::min(FData.size(), source.FData.size());
    std::memcpy(FData.data(), source.FData.data(), n);
    Changed();
}

void DotBitmap::Changed() {
    if (OnChange)
        OnChange(this);
}

// A width or height of 0 means "up to the edge", and larger values are cut to the edge. Returns
// false, leaving both untouched, when the corner lies outside the bitmap; after true, the
// rectangle holds at least one dot.
bool DotBitmap::ClipRect(uint16_t x, uint16_t y, uint16_t& width, uint16_t& height) const {
    if (x >= FColumnCount || y >= FRowCount)
        return false;
    if (width == 0 || width > FColumnCount - x)
        width = static_cast<uint16_t>(FColumnCount - x);
    if (height == 0 || height > FRowCount - y)
        height = static_cast<uint16_t>(FRowCount - y);
    return true;
}

// Expects sizes already clipped, so that a 0 has been replaced by the real extent.
bool DotBitmap::IsWhole(uint16_t x, uint16_t y, uint16_t width, uint16_t height) const {
    return x == 0 && y == 0 && width == FColumnCount && height == FRowCount;
}

// The row count is the stride between bands, so changing it moves every band after the first; the
// dots are therefore copied into a new buffer instead of resizing the old one.
void DotBitmap::Resize(int32_t columnCount, int32_t rowCount) {
    columnCount = std::max(columnCount, 0);
    rowCount = std::max(rowCount, 0);
    if (columnCount == FColumnCount && rowCount == FRowCount)
        return;
    // The common top-left part keeps its dots; everything new is dark, and
    // the spare bits of the last band stay clear.
    ByteBuffer data(static_cast<std::size_t>(BandCount(columnCount)) * rowCount, 0);
    const int32_t keepColumns = std::min(columnCount, FColumnCount);
    const int32_t keepRows = std::min(rowCount, FRowCount);
    for (int32_t band = 0; band < BandCount(keepColumns); ++band) {
        // Going from 16 to 10 columns keeps band 1 with mask 0xC0, so columns 10 to 15 are cleared
        // and do not reappear if the bitmap grows again.
        const uint8_t mask = BandMask(band, 0, keepColumns);
        const uint8_t* from = FData.data() + static_cast<std::size_t>(band) * FRowCount;
        uint8_t* to = data.data() + static_cast<std::size_t>(band) * rowCount;
        for (int32_t row = 0; row < keepRows; ++row)
            to[row] = from[row] & mask;
    }
    FColumnCount = columnCount;
    FRowCount = rowCount;
    FData = std::move(data);
    Changed();
}

void DotBitmap::SetColumnCount(int32_t value) {
    Resize(value, FRowCount);
}

void DotBitmap::SetRowCount(int32_t value) {
    Resize(FColumnCount, value);
}

void DotBitmap::SetSize(int32_t columnCount, int32_t rowCount) {
    Resize(columnCount, rowCount);
}

bool DotBitmap::GetDot(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= FColumnCount || y >= FRowCount)
        return false;
    // Column 10 is in band 1 under bit 0x20. Positions outside the bitmap read as dark.
    return FData[static_cast<std::size_t>(x / 8) * FRowCount + y] & (0x80u >> (x % 8));
}

void DotBitmap::SetDot(int32_t x, int32_t y, bool value) {
    if (x < 0 || y < 0 || x >= FColumnCount || y >= FRowCount)
        return;
    uint8_t& byte = FData[static_cast<std::size_t>(x / 8) * FRowCount + y];
    const uint8_t bit = static_cast<uint8_t>(0x80u >> (x % 8));
    if (((byte & bit) != 0) == value)
        return;
    // The dot is known to differ here, so flipping its bit sets the wanted value; an unchanged dot
    // returns earlier without a notification.
    byte ^= bit;
    Changed();
}

// Copies a rectangle into a block whose first column is moved to the top bit. If the corner lies
// outside the bitmap, the caller's buffer is left as it was.
void DotBitmap::GetBits(ByteBuffer& data, uint16_t x, uint16_t y, uint16_t width,
                        uint16_t height) const {
    if (!ClipRect(x, y, width, height))
        return;
    if (IsWhole(x, y, width, height)) {
        data = FData;
        return;
    }
    const int32_t h = height;
    const int32_t outBands = BandCount(width);
    data.assign(static_cast<std::size_t>(outBands) * h, 0);
    const int32_t bands = BandCount(FColumnCount);
    const int32_t firstBand = x / 8;
    const int shift = x % 8;
    for (int32_t j = 0; j < outBands; ++j) {
        uint8_t* out = data.data() + static_cast<std::size_t>(j) * h;
        const uint8_t* hi = FData.data() + static_cast<std::size_t>(firstBand + j) * FRowCount + y;
        if (shift == 0) {
            std::memcpy(out, hi, static_cast<std::size_t>(h));
        } else if (firstBand + j + 1 < bands) {
            const uint8_t* lo = hi + FRowCount;
            for (int32_t r = 0; r < h; ++r)
                out[r] = static_cast<uint8_t>((hi[r] << shift) | (lo[r] >> (8 - shift)));
        } else {
            for (int32_t r = 0; r < h; ++r)
                out[r] = static_cast<uint8_t>(hi[r] << shift);
        }
    }
    // Columns beyond the rectangle (and the stored spare bits) read as dark.
    if (width % 8 != 0) {
        const uint8_t mask = static_cast<uint8_t>(0xFFu << (8 - width % 8));
        uint8_t* last = data.data() + static_cast<std::size_t>(outBands - 1) * h;
        for (int32_t r = 0; r < h; ++r)
            last[r] &= mask;
    }
}

// Writes a block over a rectangle and leaves the dots around it alone. OnChange fires once per
// call that hits the bitmap, even if no dot ends up different.
void DotBitmap::PutBits(const uint8_t* data, std::size_t size, uint16_t x, uint16_t y,
                        uint16_t width, uint16_t height) {
    if (!ClipRect(x, y, width, height))
        return;
    if (IsWhole(x, y, width, height)) {
        std::memcpy(FData.data(), data, std::min(size, FData.size()));
        Changed();
        return;
    }
    const int32_t h = height;
    const int32_t blockBands = BandCount(width);
    const std::size_t needed = static_cast<std::size_t>(blockBands) * h;
    // A short block is read as if padded with dark dots; never past its end.
    ByteBuffer padded;
    // Padding guarantees that the loops below can read every band of the block in full.
    if (size < needed) {
        padded.assign(needed, 0);
        if (size > 0)
            std::memcpy(padded.data(), data, size);
        data = padded.data();
    }
    const int32_t firstBand = x / 8;
    // A shifted block can touch one more stored band than it has itself: 8 columns at x = 6 form
    // one block band but cover stored bands 0 and 1, with masks 0x03 and 0xFC.
    const int32_t lastBand = (x + width - 1) / 8;
    const int shift = x % 8;
    for (int32_t band = firstBand; band <= lastBand; ++band) {
        const uint8_t mask = BandMask(band, x, x + width);
        const uint8_t keep = static_cast<uint8_t>(~mask);
        uint8_t* out = FData.data() + static_cast<std::size_t>(band) * FRowCount + y;
        const int32_t k = band - firstBand;
        if (shift == 0) {
            const uint8_t* in = data + static_cast<std::size_t>(k) * h;
            if (mask == 0xFF) {
                std::memcpy(out, in, static_cast<std::size_t>(h));
            } else {
                for (int32_t r = 0; r < h; ++r)
                    out[r] = static_cast<uint8_t>((out[r] & keep) | (in[r] & mask));
            }
            continue;
        }
        // Stored band k joins the low bits of block band k - 1 with the high
        // bits of block band k.
        const uint8_t* left = k > 0 ? data + static_cast<std::size_t>(k - 1) * h : nullptr;
        // At least one neighbour exists for every band: the first always has a right one, and a
        // later band always has a left one. The extra band at the end has only the left.
        const uint8_t* right = k < blockBands ? data + static_cast<std::size_t>(k) * h : nullptr;
        if (left && right) {
            for (int32_t r = 0; r < h; ++r)
                out[r] = static_cast<uint8_t>(
                    (out[r] & keep) | (((left[r] << (8 - shift)) | (right[r] >> shift)) & mask));
        } else if (right) {
            for (int32_t r = 0; r < h; ++r)
                out[r] = static_cast<uint8_t>((out[r] & keep) | ((right[r] >> shift) & mask));
        } else {
            for (int32_t r = 0; r < h; ++r)
                out[r] = static_cast<uint8_t>((out[r] & keep) | ((left[r] << (8 - shift)) & mask));
        }
    }
    Changed();
}

void DotBitmap::Invert(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    if (!ClipRect(x, y, width, height))
        return;
    if (IsWhole(x, y, width, height)) {
        for (uint8_t& byte : FData)
            byte = static_cast<uint8_t>(~byte);
        Changed();
        return;
    }
    // Inverting the copied block also lights its padding columns, but PutBits masks them off, so
    // dots beside the rectangle keep their state. PutBits also sends the notification.
    ByteBuffer block;
    GetBits(block, x, y, width, height);
    for (uint8_t& byte : block)
        byte = static_cast<uint8_t>(~byte);
    PutBits(block, x, y, width, height);
}

void DotBitmap::Fill(uint16_t x, uint16_t y, uint16_t width, uint16_t height, bool lit) {
    // The size is resolved before the block is built, because the block's length depends on it. On
    // 16 columns, x = 10 with width 0 becomes width 6, one band of bytes.
    if (x >= FColumnCount || y >= FRowCount)
        return;
    if (width == 0 || width > FColumnCount - x)
        width = static_cast<uint16_t>(FColumnCount - x);
    if (height == 0 || height > FRowCount - y)
        height = static_cast<uint16_t>(FRowCount - y);
    const ByteBuffer block(static_cast<std::size_t>((width + 7) / 8) * height, lit ? 0xFF : 0x00);
    PutBits(block, x, y, width, height);
}

} // namespace ledboard

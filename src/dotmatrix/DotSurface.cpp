#include "DotSurface.h"

void TBitmapSurface::ClearRect(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    if (x >= FBitmap.ColumnCount() || y >= FBitmap.RowCount())
        return;
    if (width == 0 || width > FBitmap.ColumnCount() - x)
        width = static_cast<uint16_t>(FBitmap.ColumnCount() - x);
    if (height == 0 || height > FBitmap.RowCount() - y)
        height = static_cast<uint16_t>(FBitmap.RowCount() - y);
    const TBytes block(static_cast<std::size_t>((width + 7) / 8) * height, Invers ? 0xFF : 0x00);
    FBitmap.PutBits(block, x, y, width, height);
}

void TBitmapSurface::PutBits(const uint8_t* data, std::size_t size, uint16_t x, uint16_t y,
                             uint16_t width, uint16_t height) {
    if (x >= FBitmap.ColumnCount() || y >= FBitmap.RowCount())
        return;
    FBitmap.PutBits(data, size, x, y, width, height);
}

void TBitmapSurface::GetBits(TBytes& data, uint16_t x, uint16_t y, uint16_t width,
                             uint16_t height) const {
    FBitmap.GetBits(data, x, y, width, height);
}

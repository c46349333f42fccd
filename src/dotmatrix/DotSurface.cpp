/*
 * Implements the dot surface on a plain in-memory bitmap by forwarding each call to it.
 */
#include "DotSurface.h"

namespace ledboard {

void BitmapSurface::ClearRect(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    // Invers is passed as the dot value, so clearing gives lit dots on an inverse surface and dark
    // ones otherwise.
    FBitmap.Fill(x, y, width, height, Invers);
}

void BitmapSurface::PutBits(const uint8_t* data, std::size_t size, uint16_t x, uint16_t y,
                            uint16_t width, uint16_t height) {
    if (x >= FBitmap.ColumnCount() || y >= FBitmap.RowCount())
        return;
    FBitmap.PutBits(data, size, x, y, width, height);
}

void BitmapSurface::GetBits(ByteBuffer& data, uint16_t x, uint16_t y, uint16_t width,
                            uint16_t height) const {
    FBitmap.GetBits(data, x, y, width, height);
}

} // namespace ledboard

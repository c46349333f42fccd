/*
 * Keeps two bitmaps of one layout, dot values and known flags, and derives from them which part of
 * a new picture the board still lacks. Learn writes both, the forgetting methods clear flags only,
 * and ChangedBox reads both. Bytes run down one band of eight columns before the next band starts,
 * so a dot's byte is column / 8 * height + row.
 */
#include "BoardMirror.h"

#include "UpdateRing.h"

#include <algorithm>
#include <bit>

namespace ledboard {

namespace {

// Bits of the columns `first`..`last` (0..7 within a band, inclusive).
uint8_t ColumnMask(int32_t first, int32_t last) {
    // The cast drops what the left shift pushes above bit 7. Columns 2..5 give 0x3F & 0x3FC =
    // 0x3C.
    return static_cast<uint8_t>((0xFFu >> first) & (0xFFu << (7 - last)));
}

} // namespace

// A partly used last band still takes whole bytes: 20 columns need 3 bands.
BoardMirror::BoardMirror(int32_t width, int32_t height)
    : FWidth(width), FHeight(height),
      FDots(static_cast<std::size_t>((width + 7) / 8) * static_cast<std::size_t>(height), 0),
      FKnown(FDots.size(), 0) {}

DotRect BoardMirror::Clipped(const DotRect& rect) const {
    // Clamping both corners collapses a rectangle wholly off the board onto its edge, which
    // callers catch with Empty().
    return DotRect::FromCorners(std::clamp(rect.X, 0, FWidth), std::clamp(rect.Y, 0, FHeight),
                                std::clamp(rect.Right(), 0, FWidth),
                                std::clamp(rect.Bottom(), 0, FHeight));
}

void BoardMirror::ForgetAll() {
    // The dot values may stay stale, because ChangedBox counts an unknown dot as owed whatever its
    // value.
    std::fill(FKnown.begin(), FKnown.end(), uint8_t{0});
}

void BoardMirror::Forget(const DotRect& rect) {
    const DotRect r = Clipped(rect);
    if (r.Empty())
        return;
    for (int32_t band = r.X / 8; band <= r.LastColumn() / 8; ++band) {
        // Only the outer bands are cut. Columns 5..17 give 0x07, 0xFF and 0xC0 for bands 0, 1 and
        // 2.
        const uint8_t mask =
            ColumnMask(std::max(r.X - band * 8, 0), std::min(r.LastColumn() - band * 8, 7));
        for (int32_t row = r.Y; row < r.Bottom(); ++row)
            FKnown[static_cast<std::size_t>(band * FHeight + row)] &= static_cast<uint8_t>(~mask);
    }
}

void BoardMirror::Learn(const BoardUpdate& picture, const DotRect& rect) {
    const DotRect r = Clipped(rect);
    // Another height would shift the byte offsets, so such a picture teaches nothing and the flags
    // stay as they were.
    if (r.Empty() || picture.Width != FWidth || picture.Height != FHeight)
        return;
    for (int32_t band = r.X / 8; band <= r.LastColumn() / 8; ++band) {
        const uint8_t mask =
            ColumnMask(std::max(r.X - band * 8, 0), std::min(r.LastColumn() - band * 8, 7));
        for (int32_t row = r.Y; row < r.Bottom(); ++row) {
            const auto at = static_cast<std::size_t>(band * FHeight + row);
            FDots[at] = static_cast<uint8_t>((FDots[at] & ~mask) | (picture.Bitmap[at] & mask));
            FKnown[at] |= mask;
        }
    }
}

bool BoardMirror::Known(int32_t column, int32_t row) const {
    if (column < 0 || row < 0 || column >= FWidth || row >= FHeight)
        return false;
    return (FKnown[static_cast<std::size_t>(column / 8 * FHeight + row)] &
            (0x80u >> (column % 8))) != 0;
}

std::optional<DotRect> BoardMirror::ChangedBox(const BoardUpdate& picture,
                                               const DotRect& rect) const {
    const DotRect r = Clipped(rect);
    if (r.Empty())
        return std::nullopt;
    // A picture of another size cannot be compared: all of it is owed.
    if (picture.Width != FWidth || picture.Height != FHeight)
        return r;
    // The edges start inside out so that the first owed byte sets all four; right stays -1 when
    // nothing is owed.
    int32_t left = FWidth, right = -1, top = FHeight, bottom = -1;
    for (int32_t band = r.X / 8; band <= r.LastColumn() / 8; ++band) {
        const uint8_t mask =
            ColumnMask(std::max(r.X - band * 8, 0), std::min(r.LastColumn() - band * 8, 7));
        for (int32_t row = r.Y; row < r.Bottom(); ++row) {
            const auto at = static_cast<std::size_t>(band * FHeight + row);
            const auto owed = static_cast<uint8_t>(
                ((picture.Bitmap[at] ^ FDots[at]) | static_cast<uint8_t>(~FKnown[at])) & mask);
            if (owed == 0)
                continue;
            top = std::min(top, row);
            bottom = std::max(bottom, row);
            // The high bit is the leftmost column: owed 0x18 in band 2 spans columns 16 + 3 = 19
            // to 16 + 7 - 3 = 20.
            left = std::min(left, band * 8 + std::countl_zero(owed));
            right = std::max(right, band * 8 + 7 - std::countr_zero(owed));
        }
    }
    if (right < 0)
        return std::nullopt;
    return DotRect::FromEdges(left, top, right, bottom);
}

DotRect BandAligned(const DotRect& rect, int32_t boardWidth) {
    // Columns 5..17 on a board 20 wide become 0..19: the right edge 18 rounds up to 24 and is cut
    // to 20.
    const int32_t left = rect.X / 8 * 8;
    const int32_t right = std::min((rect.Right() + 7) / 8 * 8, boardWidth);
    return DotRect::FromCorners(left, rect.Y, right, rect.Bottom());
}

} // namespace ledboard

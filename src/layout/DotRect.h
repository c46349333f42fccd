#pragma once
// A rectangle of board dots: its top-left dot and its size. The one rectangle
// of the code; the layout record's inclusive 16-bit edges and the bitmap
// frame's byte fields are converted where they are read and written.

#include <cstdint>

namespace ledboard {

struct DotRect {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Width = 0;
    int32_t Height = 0;

    // From inclusive edges, the way layout files give a region's frame.
    static constexpr DotRect FromEdges(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        return {left, top, right - left + 1, bottom - top + 1};
    }
    // From the corners: left and top inclusive, right and bottom exclusive.
    static constexpr DotRect FromCorners(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        return {left, top, right - left, bottom - top};
    }
    // One past the last column and row.
    constexpr int32_t Right() const { return X + Width; }
    constexpr int32_t Bottom() const { return Y + Height; }
    constexpr int32_t LastColumn() const { return X + Width - 1; }
    constexpr int32_t LastRow() const { return Y + Height - 1; }
    constexpr bool Empty() const { return Width <= 0 || Height <= 0; }
    constexpr bool Contains(int32_t column, int32_t row) const {
        return column >= X && column < Right() && row >= Y && row < Bottom();
    }
    bool operator==(const DotRect&) const = default;
};

} // namespace ledboard

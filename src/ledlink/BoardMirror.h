#pragma once
// What the LED board shows, as far as its acknowledgements tell: the dots of
// every acknowledged bitmap frame, and which dots are unknown (never sent,
// sent in a frame that went unanswered, laid out by the board itself, or
// wiped by a clear or the board's clock). The display thread keeps it to send
// only the dots that differ.

#include "DotRect.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ledboard {

class BoardUpdate;

class BoardMirror {
public:
    // Every dot unknown.
    BoardMirror(int32_t width, int32_t height);

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }

    void ForgetAll();
    // The dots of `rect` (cut to the board) are unknown.
    void Forget(const DotRect& rect);
    // The board acknowledged `rect` of `picture`: it shows those dots now.
    void Learn(const BoardUpdate& picture, const DotRect& rect);
    bool Known(int32_t column, int32_t row) const;

    // Smallest rectangle inside `rect` that holds every dot of `picture`
    // that differs from the board or is unknown; nullopt when the board
    // already shows all of `rect`.
    std::optional<DotRect> ChangedBox(const BoardUpdate& picture, const DotRect& rect) const;

private:
    DotRect Clipped(const DotRect& rect) const;

    int32_t FWidth;
    int32_t FHeight;
    std::vector<uint8_t> FDots;  // band layout, leftmost column in the high bit
    std::vector<uint8_t> FKnown; // band layout, a set bit: the dot is known
};

// Widens `rect` to whole bands (8 columns from a multiple of 8), cut to
// `boardWidth`.
DotRect BandAligned(const DotRect& rect, int32_t boardWidth);

} // namespace ledboard

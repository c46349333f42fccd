#include "FramePlanner.h"

#include "UpdateRing.h"

#include <algorithm>

namespace ledboard {

namespace {

// Guard, STX, address, length, checksum, ETX, guard; code 81 and the four
// rectangle bytes; two hex digits per data byte.
constexpr std::size_t FrameOverheadBytes = 10;
constexpr std::size_t BitmapHeaderBytes = 10;
constexpr int BitsPerCharacter = 10; // 8N1

// The cheaper of `rect` and its band-aligned widening (never more bytes).
DotRect CheaperOfAligned(const DotRect& rect, int32_t boardWidth) {
    const DotRect aligned = BandAligned(rect, boardWidth);
    return BitmapFrameBytes(aligned) <= BitmapFrameBytes(rect) ? aligned : rect;
}

DotRect Union(const DotRect& a, const DotRect& b) {
    return DotRect::FromCorners(std::min(a.X, b.X), std::min(a.Y, b.Y),
                                std::max(a.Right(), b.Right()), std::max(a.Bottom(), b.Bottom()));
}

} // namespace

double FrameCost::FrameSeconds(std::size_t frameBytes, bool bitmap) const {
    const double line = static_cast<double>(frameBytes) * BitsPerCharacter / BaudRate;
    return line + (PostWritePauseMs + ReplyMs + (bitmap ? AfterBitmapMs : 0)) / 1000.0;
}

double FrameCost::BitmapSeconds(const DotRect& rect) const {
    return FrameSeconds(BitmapFrameBytes(rect), true);
}

std::size_t BitmapFrameBytes(const DotRect& rect) {
    const auto bands = static_cast<std::size_t>((rect.Width + 7) / 8);
    return FrameOverheadBytes + BitmapHeaderBytes +
           2 * bands * static_cast<std::size_t>(rect.Height);
}

FramePlan PlanFrames(const BoardMirror& board, const BoardUpdate& picture,
                     const std::vector<PlannedFrame>& partFrames,
                     std::optional<double> queueTextSeconds, bool bitmapMayCarryQueue,
                     const FrameCost& cost) {
    const int32_t boardWidth = board.Width();
    // Each part alone: nothing when the board shows it already, else the
    // cheapest of its whole block and the box around its changed dots.
    FramePlan separate;
    double separateSeconds = 0;
    std::optional<DotRect> together;
    int32_t allParts = 0;
    for (const PlannedFrame& part : partFrames) {
        allParts |= part.Parts;
        const std::optional<DotRect> changed = board.ChangedBox(picture, part.Rect);
        if (!changed)
            continue;
        DotRect best = CheaperOfAligned(*changed, boardWidth);
        if (cost.BitmapSeconds(part.Rect) <= cost.BitmapSeconds(best))
            best = part.Rect;
        separate.Frames.push_back({best, part.Parts});
        separateSeconds += cost.BitmapSeconds(best);
        together = together ? Union(*together, *changed) : *changed;
    }
    FramePlan best = separate;
    double bestSeconds = separateSeconds;
    // All parts in one box: one set of pauses instead of several.
    if (together && separate.Frames.size() > 1) {
        const DotRect box = CheaperOfAligned(*together, boardWidth);
        if (cost.BitmapSeconds(box) < bestSeconds) {
            best = FramePlan{{{box, allParts}}, false};
            bestSeconds = cost.BitmapSeconds(box);
        }
    }
    // The whole board in one frame also spares the queue list's text frame.
    if (queueTextSeconds && bitmapMayCarryQueue) {
        const DotRect whole{0, 0, board.Width(), board.Height()};
        if (cost.BitmapSeconds(whole) < bestSeconds + *queueTextSeconds)
            best = FramePlan{{{whole, allParts}}, true};
    }
    return best;
}

} // namespace ledboard

#pragma once
// Which bitmap frames bring the changed parts of a picture to the board in
// the least line time, given what the board shows (UpdateMode=latest). A
// frame costs its bytes at the line's rate plus its fixed pauses, so a part
// goes as the smallest box around its changed dots only when that is
// cheaper, several parts go as one box when that is cheaper, and the whole
// board goes as one frame when that is cheapest.

#include "BoardMirror.h"
#include "DotRect.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace ledboard {

class BoardUpdate;

// The line time of one frame.
struct FrameCost {
    int32_t BaudRate = 9600;
    int PostWritePauseMs = 20;
    // The board's 10-character reply and its turn to answer.
    int ReplyMs = 15;
    // The display thread's pause after each bitmap.
    int AfterBitmapMs = 120;

    double FrameSeconds(std::size_t frameBytes, bool bitmap) const;
    double BitmapSeconds(const DotRect& rect) const;
};

// Bytes on the line of a bitmap frame (code 81) of `rect`.
std::size_t BitmapFrameBytes(const DotRect& rect);

// A bitmap frame and the part bits it carries.
struct PlannedFrame {
    DotRect Rect;
    int32_t Parts = 0;
    bool operator==(const PlannedFrame&) const = default;
};

struct FramePlan {
    std::vector<PlannedFrame> Frames;
    // The bitmap covers the queue list, so its text frame is not needed.
    bool QueueInBitmap = false;
};

// `partFrames`: the rectangles the parts are sent in when whole, with their
// bits. `queueTextSeconds`: the cost of the queue list's text frame when it
// is due. `bitmapMayCarryQueue`: the queue fits its region, so a whole-board
// bitmap shows it as the text frame would.
FramePlan PlanFrames(const BoardMirror& board, const BoardUpdate& picture,
                     const std::vector<PlannedFrame>& partFrames,
                     std::optional<double> queueTextSeconds, bool bitmapMayCarryQueue,
                     const FrameCost& cost);

} // namespace ledboard

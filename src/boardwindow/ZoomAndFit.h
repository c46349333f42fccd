#pragma once
// The board window's zoom steps and the sizing of the window around the dot
// matrix view, as plain functions of sizes in pixels.

#include <cstdint>
#include <optional>

namespace ledboard {

// Zoom moves in steps of 5 between 10 and 100 percent. The result is the new
// zoom, or nothing when the limit is already reached (the caller beeps).
std::optional<int32_t> ZoomInStep(int32_t zoom);
std::optional<int32_t> ZoomOutStep(int32_t zoom);

struct FitInput {
    int32_t ViewWidth = 0; // the dot matrix view
    int32_t ViewHeight = 0;
    int32_t Frame = 0; // both sides of the frame panel around the view together
    bool StatusBarVisible = false;
    int32_t StatusBarHeight = 0;
    int32_t ScreenWidth = 0;
    int32_t ScreenHeight = 0;
    // The window's left and top, and what its border and caption add to the
    // client size (0 without a window manager).
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t DecorationWidth = 0;
    int32_t DecorationHeight = 0;
};

struct FitResult {
    int32_t ClientWidth = 0;
    int32_t ClientHeight = 0;
    // Set when the outer bounds had to be moved or shrunk onto the screen.
    bool BoundsChanged = false;
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t OuterWidth = 0;
    int32_t OuterHeight = 0;
};

FitResult FitWindowToMatrix(const FitInput& in);

} // namespace ledboard

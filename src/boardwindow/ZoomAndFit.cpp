/*
 * Computes zoom steps and window bounds from plain numbers, leaving it to the caller to apply
 * them.
 */
#include "ZoomAndFit.h"

#include <algorithm>

namespace ledboard {

std::optional<int32_t> ZoomInStep(int32_t zoom) {
    if (zoom >= 100)
        return std::nullopt;
    // The cap catches zooms off the step grid: 98 gives 100, not 103.
    return std::min(zoom + 5, 100);
}

std::optional<int32_t> ZoomOutStep(int32_t zoom) {
    if (zoom <= 10)
        return std::nullopt;
    return std::max(zoom - 5, 10);
}

FitResult FitWindowToMatrix(const FitInput& in) {
    FitResult r;
    int32_t w = in.ViewWidth + in.Frame;
    if (w > in.ScreenWidth)
        w = in.ScreenWidth - in.Frame;
    int32_t h = in.ViewHeight + in.Frame;
    if (h > in.ScreenHeight)
        h = in.ScreenHeight / 3;
    // Added after the height limit, so the status bar comes on top of a height already cut to a
    // third.
    if (in.StatusBarVisible)
        h += in.StatusBarHeight;
    r.ClientWidth = w;
    r.ClientHeight = h;

    // The outer bounds as they are once the client size is set.
    r.Left = in.Left;
    r.Top = in.Top;
    r.OuterWidth = w + in.DecorationWidth;
    r.OuterHeight = h + in.DecorationHeight;
    if (r.OuterWidth > in.ScreenWidth) {
        r.OuterWidth = in.ScreenWidth;
        r.BoundsChanged = true;
    }
    // Tested with the width already cut above. On a 1000-pixel screen, Left 900 and width 300 move
    // the window to 0, not to 700.
    if (r.Left + r.OuterWidth > in.ScreenWidth) {
        r.Left = 0;
        r.BoundsChanged = true;
    }
    if (r.OuterHeight > in.ScreenHeight) {
        r.OuterHeight = in.ScreenHeight / 3;
        r.BoundsChanged = true;
    }
    if (r.Top + r.OuterHeight > in.ScreenHeight) {
        r.Top = in.ScreenHeight - r.OuterHeight;
        r.BoundsChanged = true;
    }
    return r;
}

} // namespace ledboard

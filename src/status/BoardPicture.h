#pragma once
// The board's frame as a PNG with the preview's dot look: the same dot
// images the board window and ledboard-render paint with, at 96 dpi. The
// zoom range and a fast compression level bound what one picture costs.

#include "StatusSnapshot.h"

#include <QByteArray>

namespace ledboard {

// Zoom in percent, as the preview's; the page allows this range so that a
// request cannot ask for a picture of hundreds of megabytes.
constexpr int MinPictureZoom = 10;
constexpr int MaxPictureZoom = 100;
constexpr int DefaultPictureZoom = 30;
constexpr int PictureDpi = 96;

QByteArray BoardPng(const DotFrame& frame, int zoomPercent);

} // namespace ledboard

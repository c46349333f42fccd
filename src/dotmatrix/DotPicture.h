#pragma once
// How the board looks on screen: one lit and one dark dot image made from
// the dot appearance, copied once per dot. The dot matrix view, the board
// window and the PNG writer all paint through here, so they look the same.

#include "DotAppearance.h"
#include "DotBitmap.h"

#include <QImage>

namespace ledboard {

struct DotImages {
    int32_t RasterX = 0; // dot pitch in pixels
    int32_t RasterY = 0;
    QImage On;  // a lit dot centred in its RasterX x RasterY cell
    QImage Off; // a dark dot
};

// The dot images of `params` for a device of dpiX x dpiY pixels per inch,
// on `background`.
DotImages MakeDotImages(const DotAppearance& params, int32_t dpiX, int32_t dpiY, Rgb background);

// Images for a view with no appearance attached: square dots that fill their
// cell but for a one-pixel gap at the right and bottom.
DotImages MakePlainDotImages(int32_t rasterX, int32_t rasterY, Rgb background);

// Copies `dot` into `target` with its top-left corner at (x, y), clipped to
// the target; `negative` complements every pixel's colour.
void CopyDotImage(QImage& target, const QImage& dot, int32_t x, int32_t y, bool negative);

// The whole bitmap as the view paints it: column c, row r at
// (c * RasterX, r * RasterY).
QImage RenderDotPicture(const DotBitmap& bitmap, const DotImages& images);
QImage RenderDotPicture(const DotBitmap& bitmap, const DotAppearance& params, int32_t dpiX,
                        int32_t dpiY, Rgb background = clBlack);
// The same at one resolution for both axes, on black.
QImage RenderDotPicture(const DotBitmap& bitmap, const DotAppearance& params, int32_t dpi);

} // namespace ledboard

/*
 * Builds pictures of dot matrices from two small cell images, one lit and one dark. The pair comes
 * from a dot appearance or from plain squares, and CopyDotImage places one of them per dot,
 * clipped and optionally as a negative. RenderDotPicture runs that copy over a whole bitmap; a
 * caller that draws often can make the pair once and pass it in.
 */
#include "DotPicture.h"

#include <algorithm>
#include <cstring>

namespace ledboard {

namespace {

// CopyDotImage handles pixels as raw 32-bit QRgb values, so source and target must both have this
// format.
constexpr QImage::Format kFormat = QImage::Format_RGB32;

QImage FilledImage(int32_t width, int32_t height, Rgb color) {
    QImage image(std::max(width, 0), std::max(height, 0), kFormat);
    image.fill(ColorToQColor(color));
    return image;
}

// Keeps the resolution with the image, so that it draws and saves at it.
void SetResolution(QImage& image, int32_t dpiX, int32_t dpiY) {
    // QImage counts dots per metre: 96 dpi gives 96 / 0.0254 = 3779.5, stored as 3780. A value of
    // 0 or less keeps QImage's own default.
    if (dpiX > 0)
        image.setDotsPerMeterX(qRound(dpiX / 0.0254));
    if (dpiY > 0)
        image.setDotsPerMeterY(qRound(dpiY / 0.0254));
}

} // namespace

DotImages MakeDotImages(const DotAppearance& params, int32_t dpiX, int32_t dpiY, Rgb background) {
    DotImages images;
    images.RasterX = params.PixelRasterX(dpiX);
    images.RasterY = params.PixelRasterY(dpiY);
    images.On = FilledImage(images.RasterX, images.RasterY, background);
    images.Off = FilledImage(images.RasterX, images.RasterY, background);
    SetResolution(images.On, dpiX, dpiY);
    SetResolution(images.Off, dpiX, dpiY);
    // The gap around the dot, halved to centre it in its cell.
    const long double zoom = params.Zoom() / 100.0L;
    // With a raster of 10, a dot of 8, zoom 100 and 96 dpi the gap is 2 * 96 / 25.4 = 7.56,
    // rounded to 8, so the dot starts 4 pixels in.
    const int32_t ox =
        RoundHalfEven(zoom * (params.RasterX() - params.DotWidth()) * dpiX / 25.4L) / 2;
    const int32_t oy =
        RoundHalfEven(zoom * (params.RasterY() - params.DotHeight()) * dpiY / 25.4L) / 2;
    // A raster of 0 pixels or less yields null images, which cannot be painted on.
    if (!images.On.isNull()) {
        params.DrawDot(images.On, true, ox, oy, dpiX, dpiY);
        params.DrawDot(images.Off, false, ox, oy, dpiX, dpiY);
    }
    return images;
}

DotImages MakePlainDotImages(int32_t rasterX, int32_t rasterY, Rgb background) {
    DotImages images;
    images.RasterX = rasterX;
    images.RasterY = rasterY;
    images.On = FilledImage(rasterX, rasterY, background);
    images.Off = FilledImage(rasterX, rasterY, background);
    // A cell 5 pixels wide gets a dot of 4; a cell of 1 pixel gives up the gap, or no dot would
    // remain.
    const int32_t w = rasterX > 1 ? rasterX - 1 : rasterX;
    const int32_t h = rasterY > 1 ? rasterY - 1 : rasterY;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            images.On.setPixelColor(x, y, ColorToQColor(clRed));
            images.Off.setPixelColor(x, y, ColorToQColor(BoardOffColor));
        }
    return images;
}

void CopyDotImage(QImage& target, const QImage& dot, int32_t x, int32_t y, bool negative) {
    Q_ASSERT(target.format() == kFormat && dot.format() == kFormat);
    // An 8-pixel-wide dot at x = -3 has left 0 and right 5: 5 pixels are copied, starting at its
    // own column left - x = 3.
    const int32_t left = std::max(x, 0);
    const int32_t top = std::max(y, 0);
    const int32_t right = std::min(x + dot.width(), target.width());
    const int32_t bottom = std::min(y + dot.height(), target.height());
    if (left >= right || top >= bottom)
        return;
    const std::size_t bytes = static_cast<std::size_t>(right - left) * sizeof(QRgb);
    for (int32_t row = top; row < bottom; ++row) {
        const auto* from = reinterpret_cast<const QRgb*>(dot.constScanLine(row - y)) + (left - x);
        auto* to = reinterpret_cast<QRgb*>(target.scanLine(row)) + left;
        if (!negative) {
            std::memcpy(to, from, bytes);
        } else {
            // The mask flips red, green and blue and leaves the top byte as it is.
            for (int32_t i = 0; i < right - left; ++i)
                to[i] = from[i] ^ 0x00FFFFFFu;
        }
    }
}

QImage RenderDotPicture(const DotBitmap& bitmap, const DotImages& images) {
    QImage picture(bitmap.ColumnCount() * images.RasterX, bitmap.RowCount() * images.RasterY,
                   kFormat);
    picture.fill(Qt::black);
    picture.setDotsPerMeterX(images.On.dotsPerMeterX());
    picture.setDotsPerMeterY(images.On.dotsPerMeterY());
    for (int32_t column = 0; column < bitmap.ColumnCount(); ++column)
        for (int32_t row = 0; row < bitmap.RowCount(); ++row)
            CopyDotImage(picture, bitmap.GetDot(column, row) ? images.On : images.Off,
                         column * images.RasterX, row * images.RasterY, false);
    return picture;
}

QImage RenderDotPicture(const DotBitmap& bitmap, const DotAppearance& params, int32_t dpiX,
                        int32_t dpiY, Rgb background) {
    return RenderDotPicture(bitmap, MakeDotImages(params, dpiX, dpiY, background));
}

QImage RenderDotPicture(const DotBitmap& bitmap, const DotAppearance& params, int32_t dpi) {
    return RenderDotPicture(bitmap, params, dpi, dpi, clBlack);
}

} // namespace ledboard

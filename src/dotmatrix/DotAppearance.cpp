/*
 * Converts colours and millimetre sizes to what Qt needs and paints single dots into a QImage. The
 * setters store a value, adjust it where a rule demands, and report through Changed() only when
 * the value passed differs from the stored one. Drawing turns dot size, zoom and device resolution
 * into whole pixels first, then paints either a plain rectangle or, for the LED look, an
 * antialiased ellipse with an optional halo. Drawing changes no state of the appearance object,
 * only the image.
 */
#include "DotAppearance.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cfenv>
#include <cmath>

namespace ledboard {

// Red sits in the lowest byte, so 0x00FFFF gives red 255, green 255, blue 0, which is yellow. Bits
// above the third byte are ignored.
QColor ColorToQColor(Rgb color) {
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// Inverse of ColorToQColor for opaque colours; alpha is dropped.
Rgb QColorToColor(const QColor& color) {
    return static_cast<Rgb>(color.red()) | static_cast<Rgb>(color.green()) << 8 |
           static_cast<Rgb>(color.blue()) << 16;
}

// Ties go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
int32_t RoundHalfEven(long double value) {
    // nearbyint rounds in the current mode, which is to-nearest-even unless
    // someone changed it; say so explicitly.
    const int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const long double rounded = std::nearbyintl(value);
    // The rounding mode belongs to the whole thread, so the caller's mode is put back before
    // returning.
    std::fesetround(mode);
    return static_cast<int32_t>(rounded);
}

// A 6 mm pitch at 100 percent and 96 dpi is 22.68 pixels, so 23; a 4.75 mm dot is 17.95, so 18.
// Pitch and dot are rounded independently.
int32_t MmToPixels(double mm, int32_t zoom, int32_t dpi) {
    return RoundHalfEven(static_cast<long double>(mm) * zoom / 100 * dpi / 25.4L);
}

// OnChange is still empty here, so the setters notify nobody.
DotAppearance::DotAppearance(double rasterX, double rasterY) {
    SetRasterX(rasterX);
    SetRasterY(rasterY);
    SetZoom(100);
}

void DotAppearance::Changed() {
    if (OnChange)
        OnChange(this);
}

void DotAppearance::SetRasterX(double value) {
    if (value == FRasterX)
        return;
    FRasterX = value;
    Changed();
}

void DotAppearance::SetRasterY(double value) {
    if (value == FRasterY)
        return;
    FRasterY = value;
    Changed();
}

void DotAppearance::SetDotWidth(double value) {
    if (value == FDotWidth)
        return;
    FDotWidth = value;
    // The pitch is raised directly rather than through SetRasterX, so the pair of changes is
    // reported once. With a 4 mm pitch, a 4.75 mm dot makes the pitch 4.75 mm; shrinking the dot
    // later does not shrink the pitch again.
    if (FDotWidth > FRasterX)
        FRasterX = FDotWidth;
    Changed();
}

void DotAppearance::SetDotHeight(double value) {
    if (value == FDotHeight)
        return;
    FDotHeight = value;
    if (FDotHeight > FRasterY)
        FRasterY = FDotHeight;
    Changed();
}

void DotAppearance::SetZoom(int32_t value) {
    if (value == FZoom)
        return;
    FZoom = std::clamp(value, 10, 1000);
    Changed();
}

void DotAppearance::SetOffColor(Rgb value) {
    if (value == FOffColor)
        return;
    FOffColor = value;
    Changed();
}

void DotAppearance::SetOnColor(Rgb value) {
    if (value == FOnColor)
        return;
    FOnColor = value;
    Changed();
}

int32_t DotAppearance::PixelRasterX(const QPaintDevice& device) const {
    return PixelRasterX(device.logicalDpiX());
}

int32_t DotAppearance::PixelRasterY(const QPaintDevice& device) const {
    return PixelRasterY(device.logicalDpiY());
}

void DotAppearance::DrawDot(QImage& image, bool lit, int32_t x, int32_t y, int32_t dpiX,
                            int32_t dpiY) const {
    const int32_t w = PixelDotWidth(dpiX);
    const int32_t h = PixelDotHeight(dpiY);
    if (w <= 0 || h <= 0)
        return;
    QPainter painter(&image);
    painter.fillRect(QRect(x, y, w, h), ColorToQColor(lit ? FOnColor : FOffColor));
}

void DotAppearance::DrawDot(QImage& image, bool lit, int32_t x, int32_t y) const {
    // Goes through the virtual overload, so a derived look is drawn here too.
    DrawDot(image, lit, x, y, image.logicalDpiX(), image.logicalDpiY());
}

void LedDotAppearance::SetGlow(uint8_t value) {
    if (value == FGlow)
        return;
    FGlow = value;
    Changed();
}

namespace {

// A filled ellipse inscribed in the w x h pixels from (x, y); smoothed so
// that small dots still look round.
void FillEllipse(QPainter& painter, int32_t x, int32_t y, int32_t w, int32_t h,
                 const QColor& color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(x, y, w, h));
}

} // namespace

void LedDotAppearance::DrawDot(QImage& image, bool lit, int32_t x, int32_t y, int32_t dpiX,
                               int32_t dpiY) const {
    const Rgb colour = lit ? OnColor() : OffColor();
    const QColor dotColor = ColorToQColor(colour);
    const int32_t w = PixelDotWidth(dpiX);
    const int32_t h = PixelDotHeight(dpiY);
    // At low zoom a dot can round to zero pixels; nothing is painted then, not even a halo.
    if (w <= 0 || h <= 0)
        return;
    // The background under the dot, read before anything is drawn.
    const QColor background = image.valid(x, y) ? image.pixelColor(x, y) : QColor(Qt::black);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);

    // The halo is a stack of n shrinking ellipses, largest first, each covering the middle of the
    // one before. For an 18 pixel dot with glow 50, the outer size is 27 and n is 9 / 2 = 4,
    // giving sizes 27, 25, 23 and 21 starting 4 pixels up and left. From black to red 255 the step
    // is 63, so the rings run 0, 63, 126, 189 and the dot itself supplies the full colour.
    if (lit && FGlow > 0) {
        const long double m = (FGlow + 100) / 100.0L;
        int32_t gw = RoundHalfEven(w * m);
        int32_t gh = RoundHalfEven(h * m);
        const int32_t n = std::max(gw - w, gh - h) / 2;
        if (n > 0) {
            int r = background.red(), g = background.green(), b = background.blue();
            const int stepR = (dotColor.red() - r) / n;
            const int stepG = (dotColor.green() - g) / n;
            const int stepB = (dotColor.blue() - b) / n;
            int32_t gx = x - n, gy = y - n;
            for (int32_t i = 0; i < n; ++i) {
                FillEllipse(
                    painter, gx, gy, gw, gh,
                    QColor(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255)));
                // Each ring loses one pixel per side, which matches the corner moving by one
                // below; the test keeps the size from going negative.
                if (gw >= 2)
                    gw -= 2;
                if (gh >= 2)
                    gh -= 2;
                ++gx;
                ++gy;
                r += stepR;
                g += stepG;
                b += stepB;
            }
        }
    }

    if (w < 2 || h < 2) {
        // The pixel is written to the image directly, so the painter must let go of it first.
        painter.end();
        if (image.valid(x, y))
            image.setPixelColor(x, y, dotColor);
    } else if (w < 3 || h < 3) {
        // Two pixels are too few for a smoothed ellipse to keep its colour, so the dot is filled
        // solid.
        painter.fillRect(QRect(x, y, w, h), dotColor);
    } else {
        FillEllipse(painter, x, y, w, h, dotColor);
    }
}

// The pitch is set before the dot sizes, so 4.75 fits within 6 and the dot setters leave the pitch
// alone. Each setter that alters something fires OnChange separately, and zoom keeps its value.
void ApplyBoardDotLook(LedDotAppearance& params) {
    params.SetRasterX(6.0);
    params.SetRasterY(6.0);
    params.SetDotWidth(4.75);
    params.SetDotHeight(4.75);
    params.SetGlow(0);
    params.SetOnColor(clRed);
    params.SetOffColor(BoardOffColor);
}

} // namespace ledboard

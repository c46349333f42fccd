#pragma once
// What one dot of the on-screen board looks like, in millimetres: pitch,
// dot size, zoom, colours and (for the LED look) a glow around lit dots.
// Converts millimetres to pixels for a device resolution and draws one dot.

#include <QColor>
#include <cstdint>
#include <functional>
#include <memory>

class QImage;
class QPainter;
class QPaintDevice;

namespace ledboard {

// A colour as $00BBGGRR.
using Rgb = uint32_t;
constexpr Rgb clBlack = 0x000000;
constexpr Rgb clRed = 0x0000FF;
constexpr Rgb clYellow = 0x00FFFF;
// A dark dot of the depot's board: red 64, green 15, blue 15.
constexpr Rgb BoardOffColor = 0x0F0F40;

QColor ColorToQColor(Rgb color);
Rgb QColorToColor(const QColor& color);

enum DotShapeKind { dsSquare, dsRect, dsCircle, dsOctagon, dsOctagonCAN, dsFOK_GYEM, dsLED };

// Nearest integer, halves to even.
int32_t RoundHalfEven(long double value);
// mm at `zoom` percent on a device of `dpi` pixels per inch, in whole pixels.
int32_t MmToPixels(double mm, int32_t zoom, int32_t dpi);

class DotAppearance {
public:
    DotAppearance(double rasterX, double rasterY);
    virtual ~DotAppearance() = default;
    DotAppearance(const DotAppearance&) = delete;
    DotAppearance& operator=(const DotAppearance&) = delete;

    double RasterX() const { return FRasterX; }
    double RasterY() const { return FRasterY; }
    int32_t Zoom() const { return FZoom; }
    Rgb OffColor() const { return FOffColor; }
    Rgb OnColor() const { return FOnColor; }
    double DotWidth() const { return FDotWidth; }
    double DotHeight() const { return FDotHeight; }

    void SetRasterX(double value);
    void SetRasterY(double value);
    // A dot larger than the pitch widens the pitch with it.
    void SetDotWidth(double value);
    void SetDotHeight(double value);
    // Clamped to 10..1000 percent.
    void SetZoom(int32_t value);
    virtual void SetOffColor(Rgb value);
    virtual void SetOnColor(Rgb value);

    // Sizes in pixels for a device resolution (pixels per inch).
    int32_t PixelRasterX(int32_t dpiX) const { return MmToPixels(FRasterX, FZoom, dpiX); }
    int32_t PixelRasterY(int32_t dpiY) const { return MmToPixels(FRasterY, FZoom, dpiY); }
    int32_t PixelDotWidth(int32_t dpiX) const { return MmToPixels(FDotWidth, FZoom, dpiX); }
    int32_t PixelDotHeight(int32_t dpiY) const { return MmToPixels(FDotHeight, FZoom, dpiY); }
    int32_t PixelRasterX(const QPaintDevice& device) const;
    int32_t PixelRasterY(const QPaintDevice& device) const;

    // Draws one dot with its top-left corner at pixel (x, y) of `image`,
    // sized for the given resolution; the dot's background is read from the
    // image where the glow needs it.
    virtual void DrawDot(QImage& image, bool lit, int32_t x, int32_t y, int32_t dpiX,
                         int32_t dpiY) const;
    // The same at the image's own resolution.
    void DrawDot(QImage& image, bool lit, int32_t x, int32_t y) const;

    // Fired after any effective change.
    std::function<void(DotAppearance*)> OnChange;
    // Expires when this object is destroyed, so that a user that does not own
    // it can tell whether it may still touch it.
    std::weak_ptr<void> LifeToken() const { return FLife; }

protected:
    void Changed();

private:
    double FRasterX = 0;
    double FRasterY = 0;
    int32_t FZoom = 0;
    Rgb FOffColor = clBlack;
    Rgb FOnColor = clBlack;
    double FDotWidth = 0;
    double FDotHeight = 0;
    std::shared_ptr<int> FLife = std::make_shared<int>(0);
};

// Round LED dots; a lit dot may have a halo fading into the background.
class LedDotAppearance : public DotAppearance {
public:
    using DotAppearance::DotAppearance;

    // Size of the glow around a lit dot in percent of the dot; 0 = none.
    uint8_t Glow() const { return FGlow; }
    void SetGlow(uint8_t value);

    using DotAppearance::DrawDot;
    void DrawDot(QImage& image, bool lit, int32_t x, int32_t y, int32_t dpiX,
                 int32_t dpiY) const override;

private:
    uint8_t FGlow = 0;
};

// The look of the depot's board: 6 mm pitch, round 4.75 mm dots, pure red
// when lit, dim red when dark, no glow. The preview, the renderer and the
// virtual board all show the board this way.
void ApplyBoardDotLook(LedDotAppearance& params);

} // namespace ledboard

// Dot appearance: setters, the millimetre-to-pixel rule, single dots and
// the dot images and pictures made from them.
#include "DotAppearance.h"
#include "DotPicture.h"

#include <gtest/gtest.h>

#include <QImage>

using namespace ledboard;

namespace {

QImage Canvas(int w, int h, QColor fill = Qt::black) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(fill);
    return image;
}

// Pixels of `image` that differ from `fill`, as a bounding rectangle.
QRect Touched(const QImage& image, QColor fill) {
    // Starts as a null rectangle, and uniting with it yields the other operand; an image without
    // any differing pixel therefore returns a null rectangle.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != fill)
                box |= QRect(x, y, 1, 1);
    return box;
}

// Look shared by the picture tests: 4.75 mm dots, red when lit and dark red when not. With their 6
// mm raster this leaves a 1.25 mm gap.
void SetBoardLook(LedDotAppearance& params) {
    params.SetDotWidth(4.75);
    params.SetDotHeight(4.75);
    params.SetOnColor(0x0000FF);
    params.SetOffColor(0x0F0F40);
}

} // namespace

TEST(Look, ColoursAreBgr) {
    EXPECT_EQ(ColorToQColor(0x0000FF), QColor(255, 0, 0));
    // Red is the lowest byte: in 0x0F0F40 it is 0x40, or 64, while green and blue are 15.
    EXPECT_EQ(ColorToQColor(0x0F0F40), QColor(64, 15, 15));
    EXPECT_EQ(QColorToColor(QColor(1, 2, 3)), 0x030201u);
}

TEST(Look, SettersCompareClampAndNotify) {
    DotAppearance params(6, 6);
    EXPECT_EQ(params.Zoom(), 100);
    int changes = 0;
    params.OnChange = [&](DotAppearance*) { ++changes; };
    // Values outside 10 to 1000 are clamped, not refused, and count as a change because the stored
    // zoom moves.
    params.SetZoom(5);
    EXPECT_EQ(params.Zoom(), 10);
    params.SetZoom(2000);
    EXPECT_EQ(params.Zoom(), 1000);
    EXPECT_EQ(changes, 2);
    // None of these four calls changes a stored value, the colours being 0 from the start, so the
    // count stays at 2.
    params.SetZoom(1000);
    params.SetRasterX(6);
    params.SetOnColor(0);
    params.SetOffColor(0);
    EXPECT_EQ(changes, 2);

    // A dot wider than the raster pushes the raster up to its own size; making the dot smaller
    // again does not bring the raster back.
    params.SetDotWidth(7);
    EXPECT_EQ(params.RasterX(), 7);
    params.SetDotWidth(3);
    EXPECT_EQ(params.RasterX(), 7);
    params.SetDotHeight(6.5);
    EXPECT_EQ(params.RasterY(), 6.5);
    // Three dot setters add three notifications to the earlier two. A call that also moves the
    // raster still notifies once.
    EXPECT_EQ(changes, 5);

    LedDotAppearance led(6, 6);
    int ledChanges = 0;
    led.OnChange = [&](DotAppearance*) { ++ledChanges; };
    // The glow starts at 0 and the last call repeats 40, so only the middle call counts.
    led.SetGlow(0);
    led.SetGlow(40);
    led.SetGlow(40);
    EXPECT_EQ(ledChanges, 1);
}

// The weak token lets code that holds a reference to the object find out that it is gone, without
// keeping it alive.
TEST(Look, LifeTokenExpiresWithTheObject) {
    std::weak_ptr<void> token;
    {
        DotAppearance params(6, 6);
        token = params.LifeToken();
        EXPECT_FALSE(token.expired());
    }
    EXPECT_TRUE(token.expired());
}

TEST(Look, MillimetresToPixels) {
    struct Case {
        double Mm;
        int Zoom, Dpi, Pixels;
    };
    // Pixels are mm * zoom / 100 * dpi / 25.4, rounded: 6 mm at zoom 10 and 96 dpi is 2.27, so 2,
    // and at zoom 1000 and 120 dpi 283.46, so 283.
    const Case cases[] = {
        {6, 30, 96, 7},      // 6.80
        {4.75, 30, 96, 5},   // 5.38
        {6, 100, 96, 23},    // 22.68
        {4.75, 100, 96, 18}, // 17.95
        {1, 100, 254, 10},   {0, 100, 96, 0}, {6, 10, 96, 2}, {6, 1000, 120, 283},
    };
    for (const Case& t : cases)
        EXPECT_EQ(MmToPixels(t.Mm, t.Zoom, t.Dpi), t.Pixels) << t.Mm << " mm at " << t.Zoom;

    // An exact half goes to the even neighbour, so 1.5 and 2.5 both give 2. The last two pairs
    // show that the slightest distance from the half decides as usual.
    const std::pair<long double, int> halves[] = {{0.5L, 0},   {1.5L, 2},    {2.5L, 2},   {3.5L, 4},
                                                  {-2.5L, -2}, {2.5001L, 3}, {2.4999L, 2}};
    for (auto [value, rounded] : halves)
        EXPECT_EQ(RoundHalfEven(value), rounded) << static_cast<double>(value);
}

TEST(Look, PlainDotIsAFilledRectangle) {
    DotAppearance params(2, 2);
    params.SetDotWidth(0.5); // 5 px at 254 dpi
    params.SetDotHeight(0.3);
    params.SetOnColor(0x00FF00);
    QImage image = Canvas(20, 20);
    params.DrawDot(image, true, 4, 6, 254, 254);
    EXPECT_EQ(Touched(image, Qt::black), QRect(4, 6, 5, 3));
    // Pixel (8, 8) is the bottom right one of the 5 x 3 dot drawn at (4, 6), so the colour must
    // reach the corner.
    EXPECT_EQ(image.pixelColor(8, 8), QColor(0, 255, 0));
}

TEST(Look, LedDotShapeFollowsItsSize) {
    // At 254 dpi and zoom 100 a tenth of a millimetre is one pixel.
    struct Case {
        int Pixels;
        bool Round; // corners left alone
    };
    // Dots of 5 and 10 pixels are round, while those of 1 and 2 are filled squares, too small for
    // a curve.
    for (Case t : {Case{5, true}, Case{10, true}, Case{2, false}, Case{1, false}}) {
        SCOPED_TRACE(t.Pixels);
        LedDotAppearance params(3, 3);
        params.SetDotWidth(t.Pixels / 10.0);
        params.SetDotHeight(t.Pixels / 10.0);
        params.SetOnColor(0x0000FF);
        QImage image = Canvas(30, 30);
        params.DrawDot(image, true, 7, 9, 254, 254);
        EXPECT_EQ(Touched(image, Qt::black), QRect(7, 9, t.Pixels, t.Pixels));
        const int mid = t.Pixels / 2;
        EXPECT_EQ(image.pixelColor(7 + mid, 9 + mid), QColor(255, 0, 0));
        // The limit of half red leaves room for a smoothed edge that tints the corner a little.
        if (t.Round)
            EXPECT_LT(image.pixelColor(7, 9).red(), 128) << "a corner of a round dot";
        else
            EXPECT_EQ(image.pixelColor(7, 9), QColor(255, 0, 0));
    }
}

TEST(Look, GlowFadesFromTheBackgroundToTheLitColour) {
    LedDotAppearance params(3, 3);
    params.SetDotWidth(1); // 10 px
    params.SetDotHeight(1);
    params.SetOnColor(0x0000FF);
    params.SetOffColor(0x0F0F40);
    const QColor background(0, 0, 40);
    const int x = 10, y = 10;

    // No glow is set yet, so the pixel beside the dot must keep the background.
    QImage plain = Canvas(40, 40, background);
    params.DrawDot(plain, true, x, y, 254, 254);
    EXPECT_EQ(plain.pixelColor(x - 1, y + 5), background);

    // 50 percent more than 10 px is 15. The 5 extra pixels are halved to 2, so the halo runs from
    // x - 2 to x + 12.
    params.SetGlow(50); // 15 x 15 halo, two rings
    QImage glowing = Canvas(40, 40, background);
    params.DrawDot(glowing, true, x, y, 254, 254);
    // Second ring halfway between the background and red.
    const QColor ring = glowing.pixelColor(x - 1, y + 5);
    // Halfway from the background (0, 0, 40) to red (255, 0, 0) is about (127, 0, 20); the
    // tolerances absorb rounding.
    EXPECT_NEAR(ring.red(), 127, 8);
    EXPECT_EQ(ring.green(), 0);
    EXPECT_NEAR(ring.blue(), 40 - 20, 3);
    // The outer ring has the background's colour; beyond it nothing changes.
    EXPECT_EQ(glowing.pixelColor(x - 2, y + 5), background);
    EXPECT_EQ(glowing.pixelColor(x - 3, y + 5), background);
    EXPECT_TRUE(QRect(x - 2, y - 2, 15, 15).contains(Touched(glowing, background)));

    // A dark dot never glows.
    QImage dark = Canvas(40, 40, background);
    // Glow is still 50 here, yet an unlit dot must cover just its own 10 x 10 pixels.
    params.DrawDot(dark, false, x, y, 254, 254);
    EXPECT_EQ(Touched(dark, background), QRect(x, y, 10, 10));
}

TEST(DotPicture, DotImagesAtZoomAndResolution) {
    LedDotAppearance params(6, 6);
    SetBoardLook(params);
    params.SetZoom(30);
    // At zoom 30 and 96 dpi the 6 mm raster gives 7 px images, and the 4.75 mm dot covers 5 px of
    // them.
    const DotImages images = MakeDotImages(params, 96, 96, clBlack);
    EXPECT_EQ(images.RasterX, 7);
    EXPECT_EQ(images.RasterY, 7);
    EXPECT_EQ(images.On.size(), QSize(7, 7));
    EXPECT_EQ(images.Off.size(), QSize(7, 7));
    // Gap 1.25 mm = 1.4 px rounds to 1, halved to 0: the dot sits at (0, 0).
    EXPECT_EQ(Touched(images.On, Qt::black), QRect(0, 0, 5, 5));
    EXPECT_EQ(images.On.pixelColor(2, 2), QColor(255, 0, 0));
    EXPECT_EQ(images.Off.pixelColor(2, 2), QColor(64, 15, 15));

    params.SetZoom(100); // 23 px pitch, 18 px dot, gap 5 px halved to 2
    const DotImages large = MakeDotImages(params, 96, 96, 0x202020);
    EXPECT_EQ(large.RasterX, 23);
    EXPECT_EQ(Touched(large.On, QColor(0x20, 0x20, 0x20)), QRect(2, 2, 18, 18));
    EXPECT_EQ(large.On.pixelColor(0, 0), QColor(0x20, 0x20, 0x20));

    // Another resolution per axis.
    const DotImages wide = MakeDotImages(params, 192, 96, clBlack);
    // Twice the horizontal resolution gives 45.35, so 45 pixels, and not twice 23, because each
    // axis is rounded on its own from millimetres.
    EXPECT_EQ(wide.On.size(), QSize(45, 23));
}

TEST(DotPicture, PictureIsTheDotImagesCopiedPerDot) {
    LedDotAppearance params(6, 6);
    SetBoardLook(params);
    params.SetZoom(30);
    DotBitmap bitmap(192, 32);
    // Two opposite corners and one dot inside, so that a swapped axis or an offset shows up.
    bitmap.SetDot(0, 0, true);
    bitmap.SetDot(191, 31, true);
    bitmap.SetDot(100, 7, true);
    const QImage picture = RenderDotPicture(bitmap, params, 96);
    ASSERT_EQ(picture.size(), QSize(192 * 7, 32 * 7));
    EXPECT_EQ(picture.logicalDpiX(), 96);
    const DotImages images = MakeDotImages(params, 96, 96, clBlack);
    for (int row = 0; row < 32; ++row)
        for (int column = 0; column < 192; ++column) {
            const QImage& expected = bitmap.GetDot(column, row) ? images.On : images.Off;
            // ASSERT ends the test at the first wrong dot, which avoids up to 6144 reports for one
            // cause.
            ASSERT_EQ(picture.copy(column * 7, row * 7, 7, 7), expected) << column << "," << row;
        }
}

TEST(DotPicture, CopyDotImageClipsAndInverts) {
    QImage dot = Canvas(3, 3, QColor(10, 20, 30));
    QImage target = Canvas(5, 5);
    // The 3 x 3 dot covers columns 3 to 5 and rows -1 to 1, of which 2 x 2 pixels lie on the
    // target. Inverting (10, 20, 30) gives (245, 235, 225).
    CopyDotImage(target, dot, 3, -1, true);
    EXPECT_EQ(Touched(target, Qt::black), QRect(3, 0, 2, 2));
    EXPECT_EQ(target.pixelColor(4, 1), QColor(245, 235, 225));
    // At x = 5 the dot starts just past the right edge, and at -3 its last column is -1; both
    // copies must draw nothing.
    CopyDotImage(target, dot, 5, 0, false);
    CopyDotImage(target, dot, -3, 0, false);
    EXPECT_EQ(Touched(target, Qt::black), QRect(3, 0, 2, 2));
}

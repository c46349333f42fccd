// The XOR crosshair: drawing twice leaves the picture as it was.
#include "CrosshairMarker.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

using namespace ledboard;

namespace {

// A gradient, so that neighbouring pixels differ and a misplaced arm shows. The largest values, 39
// * 6 = 234 and 29 * 8 = 232, stay within a colour channel.
QImage Picture() {
    QImage image(40, 30, QImage::Format_RGB32);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            image.setPixelColor(x, y, QColor(x * 6, y * 8, 100));
    return image;
}

} // namespace

TEST(Marker, XorCrosshairErasesItself) {
    const QImage original = Picture();
    QImage image = original;
    CrosshairMarker marker;
    marker.X = 20;
    marker.Y = 12;
    marker.SizeX = 8;
    marker.SizeY = 5;
    int changes = 0;
    marker.OnChange = [&](CrosshairMarker*) { ++changes; };
    {
        QPainter painter(&image);
        // The exact comparisons below hold only if the arms are drawn without blended edges, even
        // on a painter set to smooth them.
        painter.setRenderHint(QPainter::Antialiasing, true);
        marker.Canvas = &painter;
        // Draws at once through Canvas, so the painter has to be active here.
        marker.SetVisible(true);
        painter.end();
    }
    EXPECT_EQ(changes, 1);
    // On the arms the colour is XORed with yellow; off them nothing changed.
    EXPECT_EQ(image.pixel(12, 12), original.pixel(12, 12) ^ 0x00FFFF00u);
    EXPECT_EQ(image.pixel(20, 7), original.pixel(20, 7) ^ 0x00FFFF00u);
    EXPECT_EQ(image.pixel(11, 12), original.pixel(11, 12));
    EXPECT_EQ(image.pixel(21, 13), original.pixel(21, 13));
    int touched = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            // The arms reach SizeX and SizeY dots from the centre: columns 20 - 8 to 20 + 8, rows
            // 12 - 5 to 12 + 5. The check is one-sided: a changed pixel must lie on an arm, but an
            // arm pixel may stay unchanged.
            const bool onArm = (y == 12 && x >= 12 && x <= 28) || (x == 20 && y >= 7 && y <= 17);
            if (image.pixel(x, y) != original.pixel(x, y)) {
                ++touched;
                EXPECT_TRUE(onArm) << x << "," << y;
            }
        }
    EXPECT_GT(touched, 10);
    {
        QPainter painter(&image);
        // The first painter is gone, so Canvas must point to the new one before the marker draws
        // again.
        marker.Canvas = &painter;
        marker.SetVisible(true); // unchanged: not drawn again
        marker.Hide();
        painter.end();
    }
    EXPECT_FALSE(marker.Visible());
    EXPECT_EQ(image, original);
}

TEST(Marker, WithoutACanvasNothingIsDrawn) {
    CrosshairMarker marker;
    EXPECT_EQ(marker.Color, clYellow);
    EXPECT_EQ(marker.SizeX, 10);
    // Visible follows the calls even though Canvas was never set.
    marker.Show();
    EXPECT_TRUE(marker.Visible());
    marker.SetVisible(false);
    EXPECT_FALSE(marker.Visible());
}

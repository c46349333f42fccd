// The bitmap surface follows the view's rules for the content rendering.
#include "DotSurface.h"

#include <gtest/gtest.h>

using namespace ledboard;

namespace {

struct ClearCase {
    const char* Name;
    bool Invers;
    uint16_t X, Y, W, H;
    int Left, Top, Right, Bottom; // expected changed rectangle, exclusive; Left < 0: none
};

// A width or height of 0 reaches to the far edge: X 5, Y 2, W 0, H 3 on the 20 x 10 surface covers
// columns 5..19 of rows 2..4. Sizes past the edge are cut, and a start at column 20 or row 10
// changes nothing.
const ClearCase kClears[] = {
    {"whole", false, 0, 0, 0, 0, 0, 0, 20, 10},
    {"whole inverse", true, 0, 0, 0, 0, 0, 0, 20, 10},
    {"to the right edge", false, 5, 2, 0, 3, 5, 2, 20, 5},
    {"to the bottom edge", true, 3, 4, 6, 0, 3, 4, 9, 10},
    {"cut at the edges", false, 15, 8, 100, 100, 15, 8, 20, 10},
    {"x outside", false, 20, 0, 0, 0, -1, 0, 0, 0},
    {"y outside", true, 0, 10, 1, 1, -1, 0, 0, 0},
};

} // namespace

TEST(BitmapSurface, ClearRectFollowsTheRectangleRules) {
    for (const ClearCase& t : kClears) {
        SCOPED_TRACE(t.Name);
        // Both starting states are needed: a dot that already has the cleared value cannot show
        // whether it was written.
        for (bool startLit : {false, true}) {
            BitmapSurface surface(20, 10);
            surface.Invers = t.Invers;
            // 20 columns take 3 bytes per row, so 10 rows need 30 bytes.
            surface.Bitmap().PutBits(ByteBuffer(30, startLit ? 0xFF : 0x00), 0, 0, 0, 0);
            surface.ClearRect(t.X, t.Y, t.W, t.H);
            for (int r = 0; r < 10; ++r)
                for (int c = 0; c < 20; ++c) {
                    // With Left -1 and Right 0 no column passes the test, so the "outside" cases
                    // expect every dot to keep its start value.
                    const bool inside = c >= t.Left && c < t.Right && r >= t.Top && r < t.Bottom;
                    EXPECT_EQ(surface.Bitmap().GetDot(c, r), inside ? t.Invers : startLit)
                        << c << "," << r;
                }
        }
    }
}

TEST(BitmapSurface, PutBitsOutsideIsIgnoredAndShortBlocksReadDark) {
    BitmapSurface surface(20, 10);
    surface.Bitmap().PutBits(ByteBuffer(30, 0xFF), 0, 0, 0, 0);
    int changes = 0;
    // Hooked up after the fill, so only the calls below are counted.
    surface.Bitmap().OnChange = [&](DotBitmap*) { ++changes; };
    surface.PutBits(ByteBuffer(30, 0), 20, 0, 1, 1);
    surface.PutBits(ByteBuffer(30, 0), 0, 10, 1, 1);
    EXPECT_EQ(changes, 0);

    // 12 x 3 at (6, 1) needs 6 bytes; only band 0 is given.
    surface.PutBits(ByteBuffer{0xFF, 0x0F, 0xF0}, 6, 1, 12, 3);
    EXPECT_EQ(changes, 1);
    ByteBuffer block;
    surface.GetBits(block, 6, 1, 12, 3);
    // Bytes run band by band: three rows of columns 0..7, then three rows of columns 8..11. The
    // surface was lit, so the zeros show that the absent bytes were written as dark.
    EXPECT_EQ(block, (ByteBuffer{0xFF, 0x0F, 0xF0, 0, 0, 0}));
    // The block covers columns 6..17; its neighbours on both sides stay lit.
    EXPECT_TRUE(surface.Bitmap().GetDot(5, 1));
    EXPECT_TRUE(surface.Bitmap().GetDot(18, 1));
}

TEST(BitmapSurface, GetBitsOfTheWholeSurfaceIsTheBitmap) {
    BitmapSurface surface(192, 32);
    surface.Bitmap().SetDot(191, 31, true);
    ByteBuffer all;
    surface.GetBits(all, 0, 0, 0, 0);
    ASSERT_EQ(all.size(), 768u);
    EXPECT_EQ(all, surface.Bitmap().Data());
    EXPECT_EQ(surface.ColumnCount(), 192);
    EXPECT_EQ(surface.RowCount(), 32);
}

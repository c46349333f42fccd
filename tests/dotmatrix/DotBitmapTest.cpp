// The dot bitmap against a naive per-dot model of the band layout.
#include "DotBitmap.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace ledboard;

namespace {

// Per-dot reference: dot (c, r) of a W x H block in band layout.
bool BlockDot(const ByteBuffer& block, int h, int c, int r) {
    // A block is a row of bands 8 columns wide, each stored as h bytes from top to bottom, with
    // the leftmost column in the top bit. For h = 2, dot (11, 1) is byte 3 under mask 0x10.
    return block[static_cast<std::size_t>(c / 8) * h + r] & (0x80 >> (c % 8));
}

struct ClipCase {
    bool Valid;
    int W, H;
};

// States the clipping that GetBits, PutBits and Invert must share. A start outside voids the whole
// rectangle, a size of 0 means up to the edge, and a longer one is cut there: x = 10 with w = 10
// on 16 columns leaves 6.
ClipCase Clip(int columns, int rows, int x, int y, int w, int h) {
    if (x >= columns || y >= rows)
        return {false, 0, 0};
    return {true, (w == 0 || w > columns - x) ? columns - x : w,
            (h == 0 || h > rows - y) ? rows - y : h};
}

// Goes through SetDot, so the spare bits behind the last column stay 0.
void FillRandom(DotBitmap& bitmap, std::mt19937& rng) {
    for (int r = 0; r < bitmap.RowCount(); ++r)
        for (int c = 0; c < bitmap.ColumnCount(); ++c)
            bitmap.SetDot(c, r, rng() & 1);
}

// Snapshot row by row; dot (c, r) is at r * columns + c, which the tests use to look up earlier
// states.
std::vector<bool> Dots(const DotBitmap& bitmap) {
    std::vector<bool> dots;
    for (int r = 0; r < bitmap.RowCount(); ++r)
        for (int c = 0; c < bitmap.ColumnCount(); ++c)
            dots.push_back(bitmap.GetDot(c, r));
    return dots;
}

// Low bits of the last band that belong to no column.
uint8_t SpareMask(int columns) {
    // 5 columns leave the low three bits, 0x07; a width that is a multiple of 8 leaves none.
    return columns % 8 ? uint8_t(0xFF >> (columns % 8)) : 0;
}

// Needs at least one column, since with none there is no last band to look at.
bool SpareBitsClear(const DotBitmap& bitmap) {
    const uint8_t spare = SpareMask(bitmap.ColumnCount());
    const std::size_t lastBand = static_cast<std::size_t>((bitmap.ColumnCount() + 7) / 8 - 1);
    for (int r = 0; r < bitmap.RowCount(); ++r)
        if (bitmap.Data()[lastBand * bitmap.RowCount() + r] & spare)
            return false;
    return true;
}

struct DotPosition {
    int X, Y;
    std::size_t Byte;
    uint8_t Bit;
};

// For example, dot (9, 3) is in band 1, so byte 1 * 32 + 3 = 35, second bit from the left, 0x40.
const DotPosition kPositions[] = {
    {0, 0, 0, 0x80},  {9, 3, 35, 0x40},  {191, 31, 767, 0x01},          {7, 0, 0, 0x01},
    {8, 0, 32, 0x80}, {0, 31, 31, 0x80}, {100, 17, 12 * 32 + 17, 0x08},
};

} // namespace

TEST(DotMatrixBitmap, DotsLandOnTheirByteAndBit) {
    for (const DotPosition& p : kPositions) {
        SCOPED_TRACE(testing::Message() << "dot " << p.X << "," << p.Y);
        DotBitmap bitmap(192, 32);
        ASSERT_EQ(bitmap.Data().size(), 768u);
        bitmap.SetDot(p.X, p.Y, true);
        // Looks at the whole array, so a dot that also sets a bit elsewhere is noticed.
        for (std::size_t i = 0; i < bitmap.Data().size(); ++i)
            EXPECT_EQ(bitmap.Data()[i], i == p.Byte ? p.Bit : 0) << "byte " << i;
        EXPECT_TRUE(bitmap.GetDot(p.X, p.Y));
    }
}

TEST(DotMatrixBitmap, DotsOutsideAreIgnored) {
    DotBitmap bitmap(10, 4);
    int changes = 0;
    bitmap.OnChange = [&](DotBitmap*) { ++changes; };
    // Column 10 is the telling case: 10 columns take two bands, so a bit for it exists in the data
    // but must be neither set nor read.
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {10, 0}, {0, 4}, {1000, 1000}}) {
        bitmap.SetDot(x, y, true);
        EXPECT_FALSE(bitmap.GetDot(x, y));
    }
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(bitmap.Data(), ByteBuffer(8, 0));
}

TEST(DotMatrixBitmap, UnalignedGetBitsJoinsNeighbouringBands) {
    // 16 x 2 with every dot lit: columns 3..12 of both rows.
    DotBitmap bitmap(16, 2);
    // The rectangle 0, 0, 0, 0 means the whole bitmap, because a size of 0 reaches to the edge.
    bitmap.PutBits(ByteBuffer(4, 0xFF), 0, 0, 0, 0);
    bitmap.SetDot(11, 1, false);
    ByteBuffer block;
    bitmap.GetBits(block, 3, 0, 10, 2);
    // Band 0: columns 3..10; band 1: columns 11 and 12 in the top two bits.
    EXPECT_EQ(block, (ByteBuffer{0xFF, 0xFF, 0xC0, 0x40}));
}

TEST(DotMatrixBitmap, PutBitsKeepsDotsBesideTheRectangle) {
    DotBitmap bitmap(16, 2);
    bitmap.PutBits(ByteBuffer(4, 0xFF), 0, 0, 0, 0);
    // Columns 3 to 12 cover part of both bands, so each touched byte must be merged with the bits
    // already in it.
    bitmap.PutBits(ByteBuffer(4, 0x00), 3, 0, 10, 2);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 16; ++c)
            EXPECT_EQ(bitmap.GetDot(c, r), c < 3 || c > 12) << c << "," << r;
}

// Random rectangles, some partly or wholly outside, on bitmaps whose width is
// and is not a multiple of 8, against the per-dot reference.
TEST(DotMatrixBitmap, BlockCopiesMatchThePerDotReference) {
    // The fixed seed makes a failure repeatable with the same rectangles and dots.
    std::mt19937 rng(20240501);
    const std::pair<int, int> sizes[] = {{192, 32}, {5, 7}, {16, 2}, {37, 11}, {8, 1}, {63, 5}};
    for (auto [columns, rows] : sizes) {
        for (int round = 0; round < 1500; ++round) {
            // The ranges go slightly too far on purpose: x can be columns or columns + 1, which
            // starts outside, and w reaches from 0 to columns + 2.
            const int x = rng() % (columns + 2), y = rng() % (rows + 2);
            const int w = rng() % (columns + 3), h = rng() % (rows + 3);
            SCOPED_TRACE(testing::Message() << columns << "x" << rows << " rect " << x << "," << y
                                            << "," << w << "," << h);
            DotBitmap bitmap(columns, rows);
            FillRandom(bitmap, rng);
            const std::vector<bool> before = Dots(bitmap);
            const ClipCase clip = Clip(columns, rows, x, y, w, h);

            // The marker byte shows whether GetBits left the buffer alone; it must do so when the
            // rectangle starts outside.
            ByteBuffer block{0xAB};
            bitmap.GetBits(block, x, y, w, h);
            if (!clip.Valid) {
                EXPECT_EQ(block, ByteBuffer{0xAB});
            } else {
                ASSERT_EQ(block.size(), std::size_t((clip.W + 7) / 8 * clip.H));
                for (int r = 0; r < clip.H; ++r)
                    for (int c = 0; c < clip.W; ++c)
                        ASSERT_EQ(BlockDot(block, clip.H, c, r), bitmap.GetDot(x + c, y + r));
                // The last band is the final clip.H bytes of the block.
                if (clip.W % 8 != 0) { // bits beyond W are 0
                    for (int r = 0; r < clip.H; ++r)
                        ASSERT_EQ(block[block.size() - clip.H + r] & SpareMask(clip.W), 0);
                }
            }

            // Write a random block (garbage in its bits beyond W) back.
            ByteBuffer source(clip.Valid ? (clip.W + 7) / 8 * clip.H : 4);
            // Unlike the bits GetBits returns, the spare bits here are random, so PutBits has to
            // mask them. A void rectangle still gets 4 random bytes, which must land nowhere.
            for (uint8_t& byte : source)
                byte = static_cast<uint8_t>(rng());
            int changes = 0;
            bitmap.OnChange = [&](DotBitmap*) { ++changes; };
            bitmap.PutBits(source, x, y, w, h);
            // One report for each rectangle that starts inside, even if the random bytes happen to
            // equal the dots already there.
            EXPECT_EQ(changes, clip.Valid ? 1 : 0);
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c) {
                    const bool inside =
                        clip.Valid && c >= x && c < x + clip.W && r >= y && r < y + clip.H;
                    const bool expected =
                        inside ? BlockDot(source, clip.H, c - x, r - y) : before[r * columns + c];
                    ASSERT_EQ(bitmap.GetDot(c, r), expected) << "dot " << c << "," << r;
                }
            // A rectangle covering the whole bitmap is left out, since such a copy takes the
            // source bytes as they are, with their spare bits.
            if (clip.Valid && !(x == 0 && y == 0 && clip.W == columns && clip.H == rows)) {
                EXPECT_TRUE(SpareBitsClear(bitmap));
            }

            // Invert flips exactly the rectangle.
            const std::vector<bool> written = Dots(bitmap);
            // Uses the same rectangle as PutBits, so it must be clipped the same way.
            bitmap.Invert(x, y, w, h);
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c) {
                    const bool inside =
                        clip.Valid && c >= x && c < x + clip.W && r >= y && r < y + clip.H;
                    // Comparing with != inside flips the expected dot within the rectangle and
                    // keeps it elsewhere.
                    ASSERT_EQ(bitmap.GetDot(c, r), written[r * columns + c] != inside);
                }
        }
    }
}

TEST(DotMatrixBitmap, ShortBlockReadsAsDark) {
    std::mt19937 rng(7);
    // 0 and 8 start on a band border, while 3 and 13 force each source byte to be split over two
    // bands.
    for (int x : {0, 3, 8, 13}) {
        SCOPED_TRACE(x);
        DotBitmap bitmap(40, 6);
        bitmap.PutBits(ByteBuffer(bitmap.Data().size(), 0xFF), 0, 0, 0, 0);
        // A 20 x 6 rectangle needs 18 bytes; give 7 (band 0 and one byte of band 1).
        const ByteBuffer full{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        std::vector<uint8_t> storage(full);
        // The size passed is 7, so PutBits must not read further although the rectangle calls for
        // 18 bytes.
        bitmap.PutBits(storage.data(), storage.size(), static_cast<uint16_t>(x), 0, 20, 6);
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 20; ++c) {
                // Six bytes light columns 0 to 7 and the seventh lights columns 8 to 15 of row 0.
                // The bitmap was fully lit before, so dark dots prove that missing bytes are
                // written as 0 and not skipped.
                const bool lit = c < 8 || (c < 16 && r == 0);
                ASSERT_EQ(bitmap.GetDot(x + c, r), lit) << c << "," << r;
            }
        // The column right of the rectangle must still be lit.
        EXPECT_TRUE(bitmap.GetDot(x + 20, 0) || x + 20 >= 40);
    }
}

TEST(DotMatrixBitmap, WholeBitmapCopiesAreByteForByte) {
    DotBitmap bitmap(5, 7);
    // Five columns leave three spare bits per byte, and several of these bytes have some of them
    // set, such as 0x87.
    ByteBuffer raw{0x87, 0x01, 0xFF, 0x00, 0x42, 0x18, 0x07};
    bitmap.PutBits(raw, 0, 0, 0, 0);
    EXPECT_EQ(bitmap.Data(), raw); // spare bits included
    ByteBuffer out;
    bitmap.GetBits(out, 0, 0, 0, 0);
    EXPECT_EQ(out, raw);
    // Naming the full size explicitly must count as the whole bitmap too; masked like a part, 0x87
    // would come back as 0x80.
    bitmap.GetBits(out, 0, 0, 5, 7);
    EXPECT_EQ(out, raw);
    bitmap.GetAllBits(out);
    EXPECT_EQ(out, raw);

    // A short array overwrites only the front; a long one only what fits.
    bitmap.PutBits(ByteBuffer{0x11, 0x22}, 0, 0, 0, 0);
    EXPECT_EQ(bitmap.Data(), (ByteBuffer{0x11, 0x22, 0xFF, 0x00, 0x42, 0x18, 0x07}));
    bitmap.PutBits(ByteBuffer(100, 0x33), 0, 0, 0, 0);
    EXPECT_EQ(bitmap.Data(), ByteBuffer(7, 0x33));
}

TEST(DotMatrixBitmap, SpareBitsStayClearUntilWholeInvert) {
    DotBitmap bitmap(5, 7);
    ASSERT_EQ(bitmap.Data().size(), 7u);
    bitmap.SetDot(4, 0, true);
    // The source bytes are 0xFF for a rectangle 4 wide, so their low four bits must be dropped
    // instead of reaching the spare bits.
    bitmap.PutBits(ByteBuffer(2, 0xFF), 1, 2, 4, 2);
    // Full width but not full height, so this still counts as a part and the spare bits are
    // masked.
    bitmap.Invert(0, 4, 5, 3);
    // From column 2 to the right edge over the full height, again only a part.
    bitmap.Invert(2, 0, 0, 0);
    EXPECT_TRUE(SpareBitsClear(bitmap));
    // Inverting the whole bitmap flips complete bytes, so the spare bits, clear until now, all
    // become 1.
    bitmap.Invert(0, 0, 0, 0);
    for (uint8_t byte : bitmap.Data())
        EXPECT_EQ(byte & 0x07, 0x07);
}

TEST(DotMatrixBitmap, RectanglesStartingOutsideDoNothing) {
    DotBitmap bitmap(16, 4);
    int changes = 0;
    bitmap.OnChange = [&](DotBitmap*) { ++changes; };
    ByteBuffer untouched{1, 2, 3};
    // 16 is the first column outside, and a size of 0 must not be taken as the whole bitmap when
    // the start is invalid.
    bitmap.GetBits(untouched, 16, 0, 0, 0);
    bitmap.GetBits(untouched, 0, 4, 1, 1);
    EXPECT_EQ(untouched, (ByteBuffer{1, 2, 3}));
    bitmap.PutBits(ByteBuffer(8, 0xFF), 16, 0, 0, 0);
    bitmap.PutBits(ByteBuffer(8, 0xFF), 0, 4, 0, 0);
    bitmap.Invert(16, 0, 0, 0);
    // 65535 is the largest 16-bit row, far below the last one.
    bitmap.Invert(0, 65535, 0, 0);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(bitmap.Data(), ByteBuffer(8, 0));
}

struct ResizeCase {
    const char* Name;
    int FromColumns, FromRows;
    // Picks the method to call. In the Columns and Rows cases the other dimension is the same
    // before and after, because that setter leaves it alone.
    enum { Size, Columns, Rows } Setter;
    int ToColumns, ToRows;
};

// Going from 21 to 11 columns drops a whole band and also cuts the new last one, where columns 11
// to 15 become spare bits and must be cleared.
const ResizeCase kResizes[] = {
    {"grow rows by SetSize", 16, 8, ResizeCase::Size, 16, 12},
    {"shrink columns by SetSize", 16, 8, ResizeCase::Size, 8, 8},
    {"both ways", 13, 9, ResizeCase::Size, 21, 4},
    {"grow columns", 13, 5, ResizeCase::Columns, 29, 5},
    {"shrink columns mid-band", 21, 5, ResizeCase::Columns, 11, 5},
    {"grow rows", 11, 3, ResizeCase::Rows, 11, 8},
    {"shrink rows", 11, 8, ResizeCase::Rows, 11, 2},
    {"to nothing", 11, 8, ResizeCase::Size, 0, 0},
};

TEST(DotMatrixBitmap, ResizingKeepsTheCommonPartAndDarkensTheRest) {
    std::mt19937 rng(3);
    for (const ResizeCase& t : kResizes) {
        SCOPED_TRACE(t.Name);
        DotBitmap bitmap(t.FromColumns, t.FromRows);
        FillRandom(bitmap, rng);
        // Set spare bits too: they must not turn into lit new columns.
        ByteBuffer raw = bitmap.Data();
        // The last FromRows bytes are the last band. With 13 columns the mask is 0x07, the places
        // of columns 13 to 15, which turn into real columns when the bitmap grows.
        for (std::size_t i = raw.size() - t.FromRows; i < raw.size(); ++i)
            raw[i] |= SpareMask(t.FromColumns);
        // A whole copy is the way to get spare bits in, as it does not mask them.
        bitmap.PutBits(raw, 0, 0, 0, 0);
        const std::vector<bool> before = Dots(bitmap);
        int changes = 0;
        bitmap.OnChange = [&](DotBitmap*) { ++changes; };
        switch (t.Setter) {
        case ResizeCase::Size:
            bitmap.SetSize(t.ToColumns, t.ToRows);
            break;
        case ResizeCase::Columns:
            bitmap.SetColumnCount(t.ToColumns);
            break;
        case ResizeCase::Rows:
            bitmap.SetRowCount(t.ToRows);
            break;
        }
        // SetSize reports once even when both dimensions change.
        EXPECT_EQ(changes, 1);
        ASSERT_EQ(bitmap.ColumnCount(), t.ToColumns);
        ASSERT_EQ(bitmap.RowCount(), t.ToRows);
        ASSERT_EQ(bitmap.Data().size(), std::size_t((t.ToColumns + 7) / 8 * t.ToRows));
        for (int r = 0; r < t.ToRows; ++r)
            for (int c = 0; c < t.ToColumns; ++c) {
                const bool kept = c < t.FromColumns && r < t.FromRows;
                // The old snapshot is indexed with the old width, and only if the dot existed
                // before; otherwise the index could be out of range or name another dot.
                EXPECT_EQ(bitmap.GetDot(c, r), kept && before[r * t.FromColumns + c])
                    << c << "," << r;
            }
        // With no columns there is no last band for SpareBitsClear to read.
        if (t.ToColumns > 0) {
            EXPECT_TRUE(SpareBitsClear(bitmap));
        }
    }
}

TEST(DotMatrixBitmap, UnchangedValuesFireNothing) {
    DotBitmap bitmap(16, 8);
    bitmap.SetDot(3, 3, true);
    int changes = 0;
    bitmap.OnChange = [&](DotBitmap* sender) {
        EXPECT_EQ(sender, &bitmap);
        ++changes;
    };
    // Each of these five calls sets what is already there.
    bitmap.SetDot(3, 3, true);
    bitmap.SetDot(4, 4, false);
    bitmap.SetSize(16, 8);
    bitmap.SetColumnCount(16);
    bitmap.SetRowCount(8);
    EXPECT_EQ(changes, 0);
    // A real change at the end proves that the handler was working while the count stayed at 0.
    bitmap.SetDot(3, 3, false);
    EXPECT_EQ(changes, 1);
}

TEST(DotMatrixBitmap, AssignTakesSizeAndDots) {
    std::mt19937 rng(11);
    DotBitmap source(23, 6);
    FillRandom(source, rng);
    DotBitmap copy(5, 7);
    int changes = 0;
    // Assign must leave this handler in place: the second Assign below is still counted through
    // it.
    copy.OnChange = [&](DotBitmap*) { ++changes; };
    copy.Assign(source);
    EXPECT_EQ(copy.ColumnCount(), 23);
    EXPECT_EQ(copy.RowCount(), 6);
    EXPECT_EQ(copy.Data(), source.Data());
    // Only a lower limit, because taking over both size and dots may be reported in more than one
    // step.
    EXPECT_GE(changes, 1);

    // Same size, other dots: the content change is still reported.
    changes = 0;
    // A dark bitmap of the same size, so the size step has nothing to do and exactly one report
    // for the dots remains.
    DotBitmap other(23, 6);
    copy.Assign(other);
    EXPECT_EQ(copy.Data(), other.Data());
    EXPECT_EQ(changes, 1);
}

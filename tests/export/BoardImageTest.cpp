/*
 * Checks how region text is drawn into a strip-ordered dot image and how a layout, with its fonts
 * and picture tables, is exported as one binary image for the board. Drawing tests turn both the
 * image and the font's glyph data into sets of lit dots, so the two can be compared wherever a
 * glyph lands. Export tests fill the fixture's Layout, write input files into its temporary
 * folder, call Export and walk the bytes with a running offset, so a field must hold before those
 * after it can be located. Smaller tests cover the text patterns, entry parameters and font
 * conversion that drawing and export build on.
 */
#include "BoardImageExport.h"
#include "FileBuilders.h"
#include "TempDir.h"
#include "Utils.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

using namespace ledboard;

namespace {

// Copies the whole range, zero bytes included, so binary file contents survive the trip through a
// string.
std::string AsString(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Collects the export in a string stream, so tests can index the image as bytes without writing an
// output file.
Bytes Export(Layout& config) {
    std::ostringstream out;
    SaveBoardImage(config, out);
    const std::string s = out.str();
    return Bytes(s.begin(), s.end());
}

using Dots = std::set<std::pair<int, int>>; // (column, row)

// The image is stored in vertical strips 8 dots wide: all rows of columns 0-7 come first, one byte
// per row, then all rows of columns 8-15. The top bit is the leftmost dot. On a 128 x 16 board,
// dot (127, 15) is in strip 15, byte 15 * 16 + 15 = 255, mask 0x80 >> 7 = 0x01.
Dots LitDots(const Bytes& image, int width, int height) {
    Dots dots;
    for (int c = 0; c < width; ++c)
        for (int r = 0; r < height; ++r)
            if (image[static_cast<std::size_t>(c / 8) * height + r] & (0x80 >> (c % 8)))
                dots.insert({c, r});
    return dots;
}

// The dots a glyph has, placed with its top left corner at (x, y).
Dots GlyphDots(const RasterFont& font, uint8_t ch, int x, int y) {
    Dots dots;
    // Glyph data has the same strip order, but a strip is as long as the font is high, not the
    // board. In 'C', 9 wide and 8 high, column 8 is the top bit of bytes 8 to 15.
    const uint8_t* bits = font.GlyphBits(ch);
    for (int c = 0; c < font.CharWidth(ch); ++c)
        for (int r = 0; r < font.Height(); ++r)
            if (bits[(c / 8) * font.Height() + r] & (0x80 >> (c % 8)))
                dots.insert({x + c, y + r});
    return dots;
}

// All four edges are inclusive, so a clip from 0 to 9 keeps ten columns.
Dots Clip(const Dots& dots, int left, int top, int right, int bottom) {
    Dots kept;
    for (const auto& d : dots)
        if (d.first >= left && d.first <= right && d.second >= top && d.second <= bottom)
            kept.insert(d);
    return kept;
}

// Takes the first set by value, so the caller's set is not changed; dots in both sets count once.
Dots Join(Dots a, const Dots& b) {
    a.insert(b.begin(), b.end());
    return a;
}

RasterFont SampleFont() {
    FntBuilder b; // 'A' 5, 'B' 8, 'C' 9 dots wide, 8 high
    const Bytes bytes = b.Build();
    RasterFont font;
    font.LoadFromBytes(bytes.data(), bytes.size());
    return font;
}

// Alignment codes as the cases below use them: horz 0 starts at the anchor, 1 centres on it, 2
// ends just left of it; vert 0 puts the text above the anchor row, 1 centres it, 2 starts at the
// anchor row.
Region MakeRegion(int x, int y, DotRect frame, bool clip, int horz, int vert,
                  const std::string& format = "%s") {
    Region r;
    r.SetPosition({static_cast<int16_t>(x), static_cast<int16_t>(y)});
    r.SetFrame(frame);
    r.SetClipToFrame(clip);
    r.SetHorzAlign(static_cast<uint8_t>(horz));
    r.SetVertAlign(static_cast<uint8_t>(vert));
    r.SetFormatText(format);
    return r;
}

TEST(DrawRegionText, ExtraRegionDrawsTheGlyphAtTheTopLeft) {
    const RasterFont font = SampleFont();
    // The right and bottom edges lie one past the last column and row, so clipping is on but cuts
    // nothing off.
    const auto extra = MakeRegion(0, 0, DotRect::FromEdges(0, 0, 128, 16), true, 0, 2);
    // 'A' fits in one strip; 'C', 9 dots wide, spills its last column into the second, so both
    // paths are drawn.
    for (const uint8_t ch : {'A', 'C'}) {
        Bytes image(256, 0);
        DrawRegionText(image.data(), image.size(), 128, 16, extra, std::string(1, ch), font);
        EXPECT_EQ(LitDots(image, 128, 16), GlyphDots(font, ch, 0, 0)) << ch;
        for (int k = 0; k < 2; ++k) // rows 8-15 of the first strips stay dark
            for (int r = 8; r < 16; ++r)
                EXPECT_EQ(image[k * 16 + r], 0);
    }
}

// The expected dots come from a function because they depend on the font, which exists only once
// the test runs. It is a plain function pointer, so the lambdas given for it cannot capture
// anything.
struct PlaceCase {
    const char* name;
    Region region;
    std::string text;
    Dots (*expected)(const RasterFont&);
};

class DrawRegionPlacement : public testing::TestWithParam<PlaceCase> {};

TEST_P(DrawRegionPlacement, Places) {
    const RasterFont font = SampleFont();
    Bytes image(256, 0);
    // The lowest bit of the last byte is the bottom right dot (127, 15). Drawing has to add dots
    // to the image rather than clear it, so this dot is joined to each expected set.
    image[255] = 0x01; // existing dots stay
    DrawRegionText(image.data(), image.size(), 128, 16, GetParam().region, GetParam().text, font);
    EXPECT_EQ(LitDots(image, 128, 16), Join(GetParam().expected(font), {{127, 15}}));
}

// The expected corners follow from the glyph widths 5, 8 and 9 and the height 8. Frame edges
// matter only where clipping is on. ClipPushesStart and ClipSkipsTopRows show that the axes
// differ: a frame starting at column 20 moves the whole 'A' to 20, while one starting at row 5
// leaves the 'A' in place and hides its rows 0-4. In StopsAtBoardEdge the first 'B' covers columns
// 124-131, so just its left four columns show, and the second starts at 132, off the board.
INSTANTIATE_TEST_SUITE_P(
    Regions, DrawRegionPlacement,
    testing::Values(
        PlaceCase{"LeftTop", MakeRegion(10, 3, DotRect::FromEdges(0, 0, 127, 15), false, 0, 2),
                  "AB",
                  [](const RasterFont& f) {
                      // 'A' is 5 wide, so 'B' starts at 10 + 5 = 15.
                      return Join(GlyphDots(f, 'A', 10, 3), GlyphDots(f, 'B', 15, 3));
                  }},
        // Centre: 13 dots wide starts 6 to the left; anchor row just below.
        PlaceCase{"CentreBelow", MakeRegion(20, 10, DotRect::FromEdges(0, 0, 127, 15), false, 1, 0),
                  "AB",
                  [](const RasterFont& f) {
                      // 13 / 2 rounds down to 6, so the text starts at 20 - 6 = 14 and 'B' at 14 +
                      // 5 = 19. The top row is 10 - 8 = 2, which leaves the last glyph row at 9.
                      return Join(GlyphDots(f, 'A', 14, 2), GlyphDots(f, 'B', 19, 2));
                  }},
        // Right: ends just left of the anchor; centred rows: top 8/2+1 above.
        PlaceCase{"RightMiddle", MakeRegion(30, 8, DotRect::FromEdges(0, 0, 127, 15), false, 2, 1),
                  "A", [](const RasterFont& f) { return GlyphDots(f, 'A', 25, 3); }},
        // The pattern decides what is drawn; the text as given, before the
        // pattern, decides where: what the pattern adds does not move the
        // anchor ('A' is 5 wide, "CAC" 23).
        PlaceCase{"PatternAddsText",
                  MakeRegion(0, 0, DotRect::FromEdges(0, 0, 127, 15), false, 0, 2, "B%s"), "A",
                  [](const RasterFont& f) {
                      // With left alignment the added 'B' takes the anchor column and pushes the
                      // 'A' 8 dots to the right.
                      return Join(GlyphDots(f, 'B', 0, 0), GlyphDots(f, 'A', 8, 0));
                  }},
        PlaceCase{"CentredByTheTextNotThePattern",
                  MakeRegion(64, 0, DotRect::FromEdges(0, 0, 127, 15), false, 1, 2, "C%sC"), "A",
                  [](const RasterFont& f) {
                      // Just the 'A' is measured: 64 - 5 / 2 = 62. The drawn "CAC" then runs on
                      // from there, 62 + 9 = 71 and 71 + 5 = 76. Measuring the pattern's result
                      // would start it at 64 - 11 = 53.
                      return Join(Join(GlyphDots(f, 'C', 62, 0), GlyphDots(f, 'A', 71, 0)),
                                  GlyphDots(f, 'C', 76, 0));
                  }},
        PlaceCase{"RightAlignedByTheTextNotThePattern",
                  MakeRegion(30, 0, DotRect::FromEdges(0, 0, 127, 15), false, 2, 2, "B%s"), "A",
                  [](const RasterFont& f) {
                      // The start is 30 - 5 = 25 from the 'A' alone, so the drawn "BA" ends at
                      // column 37, right of the anchor.
                      return Join(GlyphDots(f, 'B', 25, 0), GlyphDots(f, 'A', 33, 0));
                  }},
        // Upper-casing is the pattern's too: 'a', not in the font, is no
        // width, so the 'A' drawn for it starts at the anchor.
        PlaceCase{"UpperCasedByThePatternAlignedAsGiven",
                  MakeRegion(30, 0, DotRect::FromEdges(0, 0, 127, 15), false, 2, 2, "\\u%s"), "a",
                  [](const RasterFont& f) { return GlyphDots(f, 'A', 30, 0); }},
        // Clipping: the frame cuts the right and bottom, and pushes the
        // start right; rows above the frame are skipped.
        PlaceCase{
            "ClipRightBottom", MakeRegion(2, 4, DotRect::FromEdges(0, 0, 9, 9), true, 0, 2), "BC",
            [](const RasterFont& f) {
                // 'B' fills columns 2-9 and rows 4-11, so it loses rows 10 and 11. 'C' would start
                // at column 10, just past the frame, and leaves no dots.
                return Clip(Join(GlyphDots(f, 'B', 2, 4), GlyphDots(f, 'C', 10, 4)), 0, 0, 9, 9);
            }},
        PlaceCase{"ClipPushesStart",
                  MakeRegion(0, 0, DotRect::FromEdges(20, 0, 127, 15), true, 0, 2), "A",
                  [](const RasterFont& f) { return GlyphDots(f, 'A', 20, 0); }},
        PlaceCase{"ClipSkipsTopRows",
                  MakeRegion(0, 0, DotRect::FromEdges(0, 5, 127, 15), true, 0, 2), "A",
                  [](const RasterFont& f) {
                      // Rows 5-7 stay at their own height; the glyph is not moved down to the
                      // frame's top edge.
                      Dots d;
                      for (const auto& [c, r] : GlyphDots(f, 'A', 0, 0))
                          if (r >= 5)
                              d.insert({c, r});
                      return d;
                  }},
        // Unclipped text above the board loses its top rows too.
        PlaceCase{
            "AboveTheBoard", MakeRegion(0, 3, DotRect::FromEdges(0, 0, 127, 15), false, 0, 0), "A",
            [](const RasterFont& f) { return Clip(GlyphDots(f, 'A', 0, -5), 0, 0, 127, 15); }},
        // A character that starts left of the board is not drawn at all.
        PlaceCase{"StartsLeftOfBoard",
                  MakeRegion(8, 0, DotRect::FromEdges(0, 0, 127, 15), false, 2, 2), "AB",
                  [](const RasterFont& f) { return GlyphDots(f, 'B', 0, 0); }},
        PlaceCase{
            "StopsAtBoardEdge", MakeRegion(124, 0, DotRect::FromEdges(0, 0, 127, 15), false, 0, 2),
            "BB",
            [](const RasterFont& f) { return Clip(GlyphDots(f, 'B', 124, 0), 0, 0, 127, 15); }},
        PlaceCase{"UnknownCharactersTakeNoRoom",
                  MakeRegion(0, 0, DotRect::FromEdges(0, 0, 127, 15), false, 0, 2), "zAz",
                  [](const RasterFont& f) { return GlyphDots(f, 'A', 0, 0); }}),
    [](const testing::TestParamInfo<PlaceCase>& info) { return info.param.name; });

TEST(DrawRegionText, NarrowGlyphDoesNotDrawItsNeighbour) {
    // 'A' is 5 wide in a font whose widest glyph needs 2 strips: only A's
    // own strip is drawn, not the start of 'B' that follows it in the data.
    const RasterFont font = SampleFont();
    // Without a second strip per glyph in this font the check below would prove nothing.
    ASSERT_EQ(font.ByteColumns(), 2);
    Bytes image(256, 0);
    DrawRegionText(image.data(), image.size(), 128, 16,
                   MakeRegion(0, 0, DotRect::FromEdges(0, 0, 127, 15), false, 0, 2), "A", font);
    // Bytes 16-31 are the second strip, columns 8-15, where a two-strip copy of 'A' would leave
    // dots.
    for (int r = 0; r < 16; ++r)
        EXPECT_EQ(image[16 + r], 0) << r;
}

// The drawing is told the image has 10 bytes, while the real buffer has 300, so a stray write
// lands where the test can count it. "CCC" is 27 dots wide and would reach byte 3 * 16 + 7 = 55 on
// a full image.
TEST(DrawRegionText, SmallImageIsNotOverrun) {
    const RasterFont font = SampleFont();
    Bytes buffer(300, 0);
    DrawRegionText(buffer.data(), 10, 128, 16,
                   MakeRegion(0, 0, DotRect::FromEdges(0, 0, 127, 15), false, 0, 2), "CCC", font);
    // Bytes 0-9 are the top rows of the first strip. Not all of them may stay zero, so simply
    // refusing a short image would fail here.
    EXPECT_NE(std::count(buffer.begin(), buffer.begin() + 10, 0), 10);
    EXPECT_EQ(std::count(buffer.begin() + 10, buffer.end(), 0), 290);
}

TEST(FormatRegionText, Patterns) {
    for (const auto& [pattern, text, shown] :
         {std::tuple{"%s", "abc", "abc"},
          std::tuple{"\\u%s", "\xB3\xF3\x64\xBF", "\xA3\xD3\x44\xAF"},
          std::tuple{"<%s>", "x", "<x>"}, std::tuple{"%5s", "ab", "   ab"},
          std::tuple{"%-4s|", "ab", "ab  |"}, std::tuple{"%.2s", "abcd", "ab"},
          std::tuple{"100%%", "x", "100%"}, std::tuple{"%d%", "x", "%d%"}, std::tuple{"", "x", ""},
          std::tuple{"%s%s", "y", "yy"}})
        EXPECT_EQ(FormatRegionText(pattern, text), shown) << pattern;
}

struct ParamCase {
    const char* params;
    uint8_t code;
    uint16_t time;
};

class TableEntryParams : public testing::TestWithParam<ParamCase> {};

// Both parsers read the same string independently, so a missing or bad code must not spoil the
// time, nor the reverse.
TEST_P(TableEntryParams, CodeAndTime) {
    EXPECT_EQ(ParseDisplayCode(GetParam().params), GetParam().code) << GetParam().params;
    EXPECT_EQ(ParseDisplayTime(GetParam().params), GetParam().time) << GetParam().params;
}

// The codes fit 128 times the first digit plus the second: "#12" is 128 + 2 = 130. One digit, an 8
// in second place, or a code that is not at the start gives 0. The time defaults to 2500. "#T02000
// #12" shows that text after five digits does no harm, while the blank in "#T900 " falls within
// the first five characters and brings the default. Larger values wrap: 99999 - 65536 = 34463, and
// -100 becomes 65436.
INSTANTIATE_TEST_SUITE_P(Params, TableEntryParams,
                         testing::Values(ParamCase{"#12 #T02000", 130, 2000},
                                         ParamCase{"#T02000 #12", 0, 2000}, ParamCase{"", 0, 2500},
                                         ParamCase{"#07", 7, 2500}, ParamCase{"#18", 0, 2500},
                                         ParamCase{"#2", 0, 2500}, ParamCase{"#1", 0, 2500},
                                         ParamCase{"x #t900", 0, 900}, ParamCase{"#T900 ", 0, 2500},
                                         ParamCase{"#T9x", 0, 2500}, ParamCase{"#T", 0, 2500},
                                         ParamCase{"#11#T00100", 129, 100},
                                         // The 16-bit field keeps the low 16 bits.
                                         ParamCase{"#T65535", 0, 65535}, ParamCase{"#T65536", 0, 0},
                                         ParamCase{"#T99999", 0, 34463},
                                         ParamCase{"#T-100", 0, 65436},
                                         ParamCase{"#T-1", 0, 65535}));

// Digits count up to a dot, at most five of them, so "ID_123456" is 12345. The result is cut to 16
// bits: 65537 becomes 1. The ID_ prefix is optional.
TEST(TableEntryNames, PictureNumbers) {
    for (const auto& [name, number] :
         {std::pair{"ID_12", 12}, std::pair{"ID_12.3", 12}, std::pair{"ID_65537", 1},
          std::pair{"ID_123456", 12345}, std::pair{"7", 7}, std::pair{"7.5", 7}})
        EXPECT_EQ(ParsePictureNumber(name), number) << name;
    // A name must have digits before any dot, and ID_ is accepted only at the very start.
    for (const char* bad : {"ID_", "ID_x", "", ".5", "ID_.1", "xID_42"})
        EXPECT_THROW(ParsePictureNumber(bad), ConvertError) << bad;
}

// The conversion works in place on the buffer, so the untouched original is kept for comparison.
TEST(ConvertFontToBoard, SwapsHeaderFieldsAndTable) {
    FntBuilder b;
    const Bytes original = b.Build();
    Bytes font = original;
    ConvertFontToBoard(font);
    // Reads the converted font high byte first; le16 reads the original low byte first. Equal
    // results mean the value survived while its bytes changed places.
    auto be16 = [&](std::size_t at) { return GetWordBE(font, at); };
    auto le16 = [&](std::size_t at) {
        return static_cast<uint16_t>(original[at] | original[at + 1] << 8);
    };
    EXPECT_EQ(font[0], original[0]); // dfVersion stays
    EXPECT_EQ(font[1], original[1]);
    EXPECT_EQ(be16(88), 8);            // dfPixHeight
    EXPECT_EQ(be16(93), 9);            // dfMaxWidth
    EXPECT_EQ(font[95], original[95]); // single bytes stay
    // Offsets of 4-byte header fields, whose bytes are reversed as a whole: byte at + 0 must equal
    // the original's at + 3.
    for (const std::size_t at : {2, 101, 105, 109, 113})
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(font[at + i], original[at + 3 - i]) << at;
    // A table entry is two 16-bit words, and each is swapped on its own. Reversing the 4 bytes
    // together would exchange the words.
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(be16(118 + 4 * ch), le16(118 + 4 * ch));
        EXPECT_EQ(be16(118 + 4 * ch + 2), le16(118 + 4 * ch + 2));
    }
    // The closing entry, the face name and the glyphs stay.
    EXPECT_TRUE(std::equal(font.begin() + 118 + 12, font.end(), original.begin() + 118 + 12));

    // The character table starts at offset 118, so 117 bytes cannot hold a complete header.
    Bytes tooShort(117, 0);
    EXPECT_THROW(ConvertFontToBoard(tooShort), BoardError);
    // Byte 96 is the last character code in a version 2 .FNT header. Raised to 200, it makes the
    // table claim far more entries than the buffer holds.
    Bytes tableCut = original;
    tableCut[96] = 200;
    EXPECT_THROW(ConvertFontToBoard(tableCut), BoardError);
}

// googletest builds a new fixture for each test, so neither the folder nor the layout carries over
// from one to the next.
struct ExportFixture : testing::Test {
    TempDir dir;
    Layout config;

    void SetUp() override {
        // The x position 258 is 0x0102, two different bytes, so a wrong byte order cannot go
        // unnoticed.
        config.AddRegion("BusNo", ParseRegionLine("BusNo", "258,0,0,0,39,15,1,1,2,0,%s"));
    }
    std::string Write(const std::string& name, const Bytes& bytes) {
        return dir.Write(name, AsString(bytes));
    }
    // 36 bytes: width, height, the region count and one 31-byte region record. Adding another
    // region to the fixture would move the offsets built on this.
    static constexpr std::size_t Head = 2 + 2 + 1 + 31; // resolution and one region
};

TEST_F(ExportFixture, LayoutWithoutBitmapFiles) {
    config.FontFiles = {dir.File("missing.fnt")};
    const Bytes image = Export(config);
    // Two count bytes follow the regions and nothing more: without picture tables there is no
    // group count, and the missing font adds no data.
    ASSERT_EQ(image.size(), Head + 1 + 1);
    EXPECT_EQ(GetWordBE(image, 0), 128);
    EXPECT_EQ(GetWordBE(image, 2), 16);
    EXPECT_EQ(image[4], 1);
    EXPECT_EQ(std::string(image.begin() + 5, image.begin() + 10), "BusNo");
    EXPECT_EQ(GetWordBE(image, 12), 258); // coordinates big-endian
    EXPECT_EQ(image[Head], 0);            // G
    EXPECT_EQ(image[Head + 1], 1);        // the missing font still counts
}

TEST_F(ExportFixture, GlyphImagesFontsAndGroups) {
    FntBuilder fnt;
    fnt.FirstChar = 32;
    fnt.Widths.assign(96, 6); // 32..127
    const Bytes fontBytes = fnt.Build();
    const std::string fontPath = Write("fonts/maly.FNT", fontBytes);
    // Entries are added out of order on purpose, to show that the export sorts them by number and
    // not by their place in the file.
    const std::string t1 = Write("t1.tbl", TblBuilder()
                                               .Add("ID_2", "#11 #T00300", 3)
                                               .Add("ID_1.1", "", 0, false)
                                               .Add("ID_1", "#T1000", 1)
                                               .Build());
    const std::string t2 = Write("t2.TBL", TblBuilder().Add("ID_5", "", 9).Build());
    // Mixes what the list may hold: tables and a font, with extensions in either case, a missing
    // table and a file of another type. The last two must add nothing.
    config.BitmapFiles = {t1, dir.File("missing.tbl"), fontPath, "notes.txt", t2};
    config.FontFiles = {fontPath, dir.File("missing.fnt")};

    const Bytes image = Export(config);
    // Running offset into the image. Fields that decide where later ones lie are checked with
    // ASSERT, since a wrong one would make the rest meaningless.
    std::size_t at = Head;
    ASSERT_EQ(image[at++], 96); // G
    RasterFont font;
    font.LoadFromBytes(fontBytes.data(), fontBytes.size());
    // A glyph image is a full 128 x 16 board, 256 bytes, with the character in its top left
    // corner, so the loop moves on by 256 for each code.
    for (int ch = 32; ch < 128; ++ch, at += 256) {
        const Bytes glyph(image.begin() + at, image.begin() + at + 256);
        ASSERT_EQ(LitDots(glyph, 128, 16), GlyphDots(font, static_cast<uint8_t>(ch), 0, 0)) << ch;
    }
    ASSERT_EQ(image[at++], 2); // font files, the missing one counted
    // Font files are embedded in the byte order ConvertFontToBoard gives them, not as they are on
    // disk.
    Bytes converted = fontBytes;
    ConvertFontToBoard(converted);
    ASSERT_TRUE(std::equal(converted.begin(), converted.end(), image.begin() + at));
    at += converted.size();

    ASSERT_EQ(GetWordBE(image, at), 3); // N
    at += 2;
    // A group collects the entries that share a number: ID_1 and ID_1.1 form group 1 with two
    // records, so group 2 starts at record 2 and group 5 at record 3.
    struct Item {
        uint16_t id;
        uint8_t count;
        uint16_t first;
    };
    const Item expected[] = {{1, 2, 0}, {2, 1, 2}, {5, 1, 3}};
    // Taken before the loop moves the offset: the records start after three 6-byte group headers.
    const std::size_t records = at + 3 * 6;
    for (int g = 0; g < 3; ++g, at += 6) {
        EXPECT_EQ(GetWordBE(image, at), expected[g].id) << g;
        EXPECT_EQ(image[at + 2], expected[g].count) << g;
        EXPECT_EQ(GetWordBE(image, at + 3), expected[g].first) << g;
        // The header's last byte is the sum of all bytes of the group's records, modulo 256. A
        // record is 259 bytes: code, 16-bit time and 256 bitmap bytes.
        uint8_t sum = 0;
        for (int r = 0; r < expected[g].count; ++r)
            sum = static_cast<uint8_t>(
                sum + ByteSum(&image[records + (expected[g].first + r) * 259], 259));
        EXPECT_EQ(image[at + 5], sum) << g;
    }
    ASSERT_EQ(image.size(), records + 4 * 259);
    // Records in index order: ID_1, ID_1.1, ID_2, ID_5.
    const uint8_t* rec = &image[records];
    EXPECT_EQ(rec[0], 0);
    EXPECT_EQ(GetWordBE(image, records + 1), 1000);
    EXPECT_EQ(rec[3], 1);
    // The test picture's bytes count up from the number given to Add: starting at 1, byte 31 is
    // 32.
    EXPECT_EQ(rec[3 + 31], 1 + 31);
    EXPECT_EQ(rec[3 + 32], 0); // the rest of the record is zero
    // ID_1.1: code 0, time 2500, blank bitmap: its record sums to $09 + $C4.
    EXPECT_EQ(ByteSum(rec + 259, 259), 0xCD);
    EXPECT_EQ(rec[2 * 259], 129);
    EXPECT_EQ(GetWordBE(image, records + 2 * 259 + 1), 300);
}

// 192 x 32 needs 768 bytes, more than a glyph image may have, but that limit applies only when a
// font is among the bitmap files. With no glyph images and no fonts, the group count follows two
// zero bytes.
TEST_F(ExportFixture, LargeLayoutWithoutGlyphImagesExports) {
    config.ResolutionX = 192;
    config.ResolutionY = 32;
    config.BitmapFiles = {Write("t.tbl", TblBuilder().Add("ID_1").Build())};
    const Bytes image = Export(config);
    EXPECT_EQ(GetWordBE(image, 0), 192);
    EXPECT_EQ(image[Head], 0);
    EXPECT_EQ(GetWordBE(image, Head + 2), 1);
}

// Each case breaks one limit and must fail with a message that names it.
TEST_F(ExportFixture, LimitsAreNamed) {
    struct Case {
        const char* name;
        std::function<void(ExportFixture&)> setup;
        const char* message;
    };
    const Case cases[] = {
        {"LayoutTooLarge",
         [](ExportFixture& f) {
             f.config.ResolutionX = 192;
             f.config.ResolutionY = 32;
             f.config.BitmapFiles = {f.Write("f.fnt", FntBuilder().Build())};
         },
         "at most 128 x 16 dots (256 bytes), but the layout is 192 x 32"},
        {"BitmapTooLarge",
         [](ExportFixture& f) {
             // 32 / 8 * 65 = 260 bytes, just over the limit.
             TblBuilder t;
             t.Width = 32;
             t.Height = 65; // 260 bytes
             f.config.BitmapFiles = {f.Write("big.tbl", t.Add("ID_1").Build())};
         },
         "at most 256 bitmap bytes"},
        {"TooManyGlyphs",
         [](ExportFixture& f) {
             // One font of 200 glyphs fits; listing it twice gives 400, more than a one-byte count
             // can hold.
             FntBuilder b;
             b.FirstChar = 0;
             b.Widths.assign(200, 4);
             const std::string path = f.Write("f.fnt", b.Build());
             f.config.BitmapFiles = {path, path};
         },
         "at most 255 glyph images"},
        {"EmptyTable",
         [](ExportFixture& f) { f.config.BitmapFiles = {f.Write("e.tbl", TblBuilder().Build())}; },
         "has no entries"},
        {"NameWithoutNumber",
         [](ExportFixture& f) {
             f.config.BitmapFiles = {f.Write("n.tbl", TblBuilder().Add("LOGO").Build())};
         },
         "'LOGO' is not a valid integer value"},
        {"NotAFont",
         [](ExportFixture& f) { f.config.BitmapFiles = {f.dir.Write("bad.fnt", "hello")}; },
         "Plik niezgodny z formatem *.FNT wersja 2."},
    };
    for (const Case& c : cases) {
        Layout fresh;
        // The first case enlarges the board, so the size is put back for the others. The file list
        // needs no reset, as each setup assigns it anew.
        config.ResolutionX = 128;
        config.ResolutionY = 16;
        c.setup(*this);
        std::ostringstream out;
        // Written out instead of EXPECT_THROW because the message is checked as well. An exception
        // not derived from BoardError would end the test here.
        try {
            SaveBoardImage(config, out);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const BoardError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.name << ": " << e.what();
        }
        // All input has to be checked before the first byte is written, or a failed export would
        // leave a truncated image.
        EXPECT_TRUE(out.str().empty()) << c.name; // nothing half-written
    }
}

TEST_F(ExportFixture, StreamErrorIsReported) {
    std::ostringstream out;
    // A failed stream silently drops whatever is written to it, so the export has to look at its
    // state to notice.
    out.setstate(std::ios::failbit);
    EXPECT_THROW(SaveBoardImage(config, out), BoardError);
}

} // namespace

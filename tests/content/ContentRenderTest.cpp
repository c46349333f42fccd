// Rendering: every part against a dot-by-dot reference of the whole board.

#include "ContentFixture.h"
#include "Utils.h"

using namespace ledboard;

namespace {

class RenderTest : public ContentFixture {
protected:
    void SetUp() override { Bind(); }
};

// --- bus number -------------------------------------------------------------

struct BusCase {
    uint16_t BusNo;
    int X; // first column of the text
};

class BusNoCentring : public RenderTest, public ::testing::WithParamInterface<BusCase> {};

TEST_P(BusNoCentring, IsCentredInItsRegion) {
    const BusCase c = GetParam();
    Model.SetBusNo(c.BusNo);
    ReferenceBoard expected;
    expected.Text(DigitFont, c.X, 0, 23, 15, false, std::to_string(c.BusNo));
    ExpectBoard(expected);
}

INSTANTIATE_TEST_SUITE_P(Table, BusNoCentring,
                         ::testing::Values(BusCase{7, 9},      // '7' is 6 wide: (24 - 6) / 2
                                           BusCase{17, 7},     // 4 + 6
                                           BusCase{230, 3},    // 6 + 6 + 5
                                           BusCase{888, 3},    // 18
                                           BusCase{65535, -3}, // 30 dots: starts left of column 0
                                           BusCase{11, 8}));

TEST_F(RenderTest, BusNumberWiderThanTheBoardEdgeShowsEveryGlyphFromColumnZero) {
    Model.SetBusNo(65535);
    // '6' starts at -3 and is left out; the three middle digits are whole;
    // the last '5' starts at 21 and is cut at the region's Right (23).
    EXPECT_FALSE(Surface.Bitmap().GetDot(0, 1));
    ReferenceBoard expected;
    expected.Text(DigitFont, 3, 0, 23, 15, false, "5535");
    ExpectBoard(expected);
}

TEST_F(RenderTest, BusNumberZeroLeavesTheRegionDark) {
    Model.SetBusNo(230);
    LightAll();
    Model.SetBusNo(0);
    EXPECT_EQ(Picture(Surface, 0, 0, 23, 15), Picture(ReferenceBoard(), 0, 0, 23, 15)); // all dark
    EXPECT_TRUE(Surface.Bitmap().GetDot(24, 0)); // the job line is not touched
    EXPECT_TRUE(Surface.Bitmap().GetDot(0, 16));
}

// --- job lines --------------------------------------------------------------

TEST_F(RenderTest, JobLinesAreLeftAlignedAndTheSecondIndentedByTwo) {
    Model.SetJob1("abc");
    Model.SetJob2("cab");
    ReferenceBoard expected;
    expected.Text(TextFont, 24, 0, 167, 7, false, "abc");
    expected.Text(TextFont, 26, 8, 167, 15, false, "cab");
    ExpectBoard(expected);
}

TEST_F(RenderTest, JobLineIsCutAtRightAndNothingFollowsTheCutCharacter) {
    // 35 x 'a' (4 dots) = 140 dots from column 24 end at 163; the 'b' that
    // follows starts at 164 and crosses Right (167): its first 4 columns show.
    const std::string text = std::string(35, 'a') + "b" + std::string(50, 'c');
    Model.SetJob1(text);
    ReferenceBoard expected;
    expected.Text(TextFont, 24, 0, 167, 7, false, std::string(35, 'a') + "b");
    ExpectBoard(expected);
    for (int y = 0; y < 32; ++y)
        for (int x = 168; x < 192; ++x)
            ASSERT_FALSE(Surface.Bitmap().GetDot(x, y)) << x << "," << y;
}

TEST_F(RenderTest, JobLinesAreDrawnInTheBoardCharacterSet) {
    // Windows-1250 "Łódź" becomes code page 852 bytes 9D A2 64 AB on the board.
    Model.SetJob1("\xA3\xF3\x64\x9F");
    ReferenceBoard expected;
    expected.Text(TextFont, 24, 0, 167, 7, false, "\x9D\xA2\x64\xAB");
    ExpectBoard(expected);
}

TEST_F(RenderTest, CharacterOutsideTheFontLeavesNoGap) {
    Model.SetJob1(std::string("a\x01") + "b");
    ReferenceBoard expected;
    expected.Text(TextFont, 24, 0, 167, 7, false, "ab");
    ExpectBoard(expected);
}

// --- ready list -------------------------------------------------------------

struct ReadyCase {
    std::string List;
    bool Inverse;
    bool LitField;                  // whole region lit, else the two-column bar
    std::vector<std::string> Lines; // drawn on rows 1, 12, 23
};

class ReadyListDrawing : public RenderTest, public ::testing::WithParamInterface<ReadyCase> {};

TEST_P(ReadyListDrawing, BarOrFieldAndUpToThreeLines) {
    const ReadyCase c = GetParam();
    LightAll();
    Model.ReadyListInverse = c.Inverse;
    Model.SetReadyList(c.List);
    Model.Refresh(jpReadyList); // the empty list is drawn too
    ReferenceBoard expected;
    expected.Fill(0, 0, 191, 31, true);
    expected.Fill(168, 0, 191, 31, c.LitField);
    if (!c.LitField)
        expected.Fill(168, 0, 169, 31, true);
    const int x = c.Inverse ? 170 : 172;
    for (std::size_t i = 0; i < c.Lines.size(); ++i)
        expected.Text(DigitFont, x, 1 + 11 * static_cast<int>(i), 191, 31, c.Inverse, c.Lines[i]);
    ExpectBoard(expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadyListDrawing,
                         ::testing::Values(ReadyCase{"5;17;230", false, false, {"5", "17", "230"}},
                                           ReadyCase{"5;17;230", true, true, {"5", "17", "230"}},
                                           ReadyCase{
                                               "", true, false, {}}, // empty inverse list: the bar
                                           ReadyCase{"", false, false, {}},
                                           ReadyCase{"1;2;3;4", false, false, {"1", "2", "3"}},
                                           ReadyCase{"12;;34", false, false, {"12", "", "34"}},
                                           ReadyCase{"12;", false, false, {"12"}}));

TEST_F(RenderTest, ThirdReadyLineShowsTheTopNineRowsOfATenRowFont) {
    Model.SetReadyList("5;17;888");
    // Rows 23..31 hold glyph rows 0..8 of the '8' at column 172.
    for (int row = 0; row < 9; ++row)
        for (int col = 0; col < 6; ++col)
            EXPECT_EQ(Surface.Bitmap().GetDot(172 + col, 23 + row), DigitFont.Dot('8', col, row))
                << col << "," << row;
    // Bar on columns 168 and 169 over all rows, dark gap before the numbers.
    for (int y = 0; y < 32; ++y) {
        EXPECT_TRUE(Surface.Bitmap().GetDot(168, y));
        EXPECT_TRUE(Surface.Bitmap().GetDot(169, y));
        EXPECT_FALSE(Surface.Bitmap().GetDot(170, y));
        EXPECT_FALSE(Surface.Bitmap().GetDot(171, y));
    }
}

// The lines sit on board rows 1, 12 and 23 wherever the region lies; only
// the background needs the frame on the board. The lines are cut at the
// frame's right and bottom, and at the board's edges.
struct ReadyRegionCase {
    const char* Name;
    std::string Line;
    bool Inverse;
    bool Bar; // the two-column bar from (BarLeft, BarTop) down to row 31
    int BarLeft, BarTop;
    int X, Right, Bottom; // where the lines go and are cut
};

class ReadyListRegion : public RenderTest, public ::testing::WithParamInterface<ReadyRegionCase> {};

TEST_P(ReadyListRegion, LinesOnBoardRowsWhateverTheRegionTop) {
    const ReadyRegionCase c = GetParam();
    Layout other;
    AddRegion(other, "RList", c.Line);
    other.FontFiles = Config.FontFiles;
    Model.SetConfig(&other);
    Model.ReadyListInverse = c.Inverse;
    Model.SetReadyList("5;17;230");
    ReferenceBoard expected;
    if (c.Bar)
        expected.Fill(c.BarLeft, c.BarTop, c.BarLeft + 1, 31, true);
    expected.Text(DigitFont, c.X, 1, c.Right, c.Bottom, c.Inverse, "5");
    expected.Text(DigitFont, c.X, 12, c.Right, c.Bottom, c.Inverse, "17");
    expected.Text(DigitFont, c.X, 23, c.Right, c.Bottom, c.Inverse, "230");
    ExpectBoard(expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadyListRegion,
                         ::testing::Values(
                             // Row 1 lies above the region: its glyph is still written.
                             ReadyRegionCase{"StartsLower", "0,0,100,8,131,31,1,0,2,1,%s", false,
                                             true, 100, 8, 104, 131, 31},
                             // Wholly below the board: no background, every line on the board.
                             ReadyRegionCase{"WhollyBelow", "0,0,100,40,131,60,1,0,2,1,%s", false,
                                             false, 0, 0, 104, 131, 31},
                             ReadyRegionCase{"WhollyBelowInverse", "0,0,100,40,131,60,1,0,2,1,%s",
                                             true, false, 0, 0, 102, 131, 31},
                             // Starting above the board: no background; the region's bottom
                             // still cuts the lines (row 23 lies wholly below it).
                             ReadyRegionCase{"StartsAbove", "0,0,100,-5,131,18,1,0,2,1,%s", false,
                                             false, 0, 0, 104, 131, 18},
                             // Right of the board: nothing to see.
                             ReadyRegionCase{"RightOfTheBoard", "0,0,200,0,230,31,1,0,2,1,%s",
                                             false, false, 0, 0, 204, 230, 31}),
                         [](const ::testing::TestParamInfo<ReadyRegionCase>& info) {
                             return info.param.Name;
                         });

// --- queue title and queue list ---------------------------------------------

TEST_F(RenderTest, QueueTitleIsADoubleLineOnRowsThreeAndFourOfItsRegion) {
    LightAll();
    Model.Refresh(jpQueueTitle);
    ReferenceBoard expected;
    expected.Fill(0, 0, 191, 31, true);
    expected.Fill(0, 16, 167, 23, false);
    expected.Fill(0, 19, 167, 20, true);
    ExpectBoard(expected);
}

TEST_F(RenderTest, QueueTitleInARegionOfFourRowsHasOnlyItsRowThreeLit) {
    Layout other;
    AddRegion(other, "QTitle", "0,0,5,10,20,13,1,0,2,0,%s"); // rows 10..13: line on 13 only
    Model.SetConfig(&other);
    Model.Refresh(jpQueueTitle);
    ReferenceBoard expected;
    expected.Fill(5, 13, 20, 13, true);
    ExpectBoard(expected);
}

struct QueueCase {
    std::string Text;
    int X;
    bool Overflow;
};

class QueueListDrawing : public RenderTest, public ::testing::WithParamInterface<QueueCase> {};

TEST_P(QueueListDrawing, CentredOrFromColumnZeroWithTheOverflowFlag) {
    const QueueCase c = GetParam();
    Model.SetQueueList(c.Text);
    EXPECT_EQ(Model.QueueListOverflow(), c.Overflow);
    ReferenceBoard expected;
    expected.Text(TextFont, c.X, 24, 167, 31, false, ToBoardCharset(c.Text));
    ExpectBoard(expected);
}

INSTANTIATE_TEST_SUITE_P(Table, QueueListDrawing,
                         ::testing::Values(QueueCase{"abc", 78, false},               // 12 dots
                                           QueueCase{std::string(42, 'a'), 0, false}, // exactly 168
                                           QueueCase{std::string(41, 'a') + "b", 0, true}, // 169
                                           QueueCase{std::string(41, 'a') + "bbbbbbbb", 0,
                                                     true},                            // cut at 167
                                           QueueCase{"\xA3\xF3\x64\x9F", 77, false})); // 852 widths

TEST_F(RenderTest, QueueListThatDoesNotFitStartsAtTheBoardsFirstColumnNotTheRegions) {
    Layout other;
    AddRegion(other, "QList", "0,0,10,24,167,31,1,1,2,0,%s"); // 158 wide
    other.FontFiles = Config.FontFiles;
    Model.SetConfig(&other);

    Model.SetQueueList("abc");
    EXPECT_FALSE(Model.QueueListOverflow());
    ReferenceBoard centred;
    centred.Text(TextFont, 10 + (158 - 12) / 2, 24, 167, 31, false, "abc");
    ExpectBoard(centred);

    Model.SetQueueList(std::string(42, 'a')); // 168 > 158
    EXPECT_TRUE(Model.QueueListOverflow());
    ReferenceBoard fromZero;
    fromZero.Text(TextFont, 0, 24, 167, 31, false, std::string(42, 'a'));
    ExpectBoard(fromZero);
}

// --- clock ------------------------------------------------------------------

TEST_F(RenderTest, ClockIsCentredBothWays) {
    Model.SetTime("12:34"); // 4 + 6 + 2 + 6 + 6 = 24 dots, 10 rows
    ReferenceBoard expected;
    expected.Text(DigitFont, (168 - 24) / 2, (32 - 10) / 2, 167, 31, false, "12:34");
    ExpectBoard(expected);
}

TEST_F(RenderTest, CentredClockFarWiderThanItsRegionShowsTheGlyphsFromColumnZero) {
    const std::string text(60, '8'); // 360 dots centred on 168: starts at -96
    Model.SetTime(text);
    ReferenceBoard expected;
    expected.Text(DigitFont, (168 - 360) / 2, 11, 167, 31, false, text);
    ExpectBoard(expected);
    EXPECT_TRUE(Surface.Bitmap().GetDot(1, 11)); // glyph starting at column 0
}

TEST_F(RenderTest, ClockInARegionLowerThanItsFontIsCutAtTheRegionBottom) {
    Layout other;
    AddRegion(other, "Time", "0,0,40,20,100,27,1,1,2,1,%s"); // 8 rows, font 10: y = 19
    other.FontFiles = Config.FontFiles;
    Model.SetConfig(&other);
    Model.SetTime("7");
    ReferenceBoard expected;
    expected.Text(DigitFont, 40 + (61 - 6) / 2, 19, 100, 27, false, "7");
    ExpectBoard(expected);
}

TEST_F(RenderTest, GlyphWiderThanABandInARegionPastTheBoardBottomKeepsItsDots) {
    // A region reaching below the board (a layout made for a taller board):
    // the glyph is cut at the board's last row, and its second band must not
    // take rows of the first.
    const TestFont wide{8, 0x20, 0x7E, [](int) { return 12; }};
    Layout other;
    AddRegion(other, "Job1", "0,0,0,29,191,40,1,0,2,0,%s");
    other.FontFiles.push_back(Dir.Write("wide.fnt", wide.FntBytes()));
    Model.SetConfig(&other);
    Model.SetJob1("ab");
    ReferenceBoard expected;
    expected.Text(wide, 0, 29, 191, 40, false, "ab");
    ExpectBoard(expected);
}

// --- everything at once -----------------------------------------------------

TEST_F(RenderTest, FullRefreshDrawsEveryPartButTheClock) {
    Model.SetLocked(true);
    Model.SetBusNo(17);
    Model.SetJob1("abc");
    Model.SetJob2("bca");
    Model.SetReadyList("5;17;230");
    Model.SetQueueList("cab");
    Model.SetTime("12:34");
    Model.SetLocked(false);
    Model.Refresh(jpAllButTime);
    EXPECT_EQ(ChangesSeen, jpAllButTime | jpTime); // the clock was marked too
    ReferenceBoard expected;
    expected.Text(DigitFont, (168 - 24) / 2, 11, 167, 31, false, "12:34");
    // The clock region lies under the others and is drawn last.
    expected.Fill(168, 0, 169, 31, true);
    expected.Text(DigitFont, 172, 1, 191, 31, false, "5");
    expected.Text(DigitFont, 172, 12, 191, 31, false, "17");
    expected.Text(DigitFont, 172, 23, 191, 31, false, "230");
    ExpectBoard(expected);
}

} // namespace

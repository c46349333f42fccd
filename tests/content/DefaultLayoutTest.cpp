// The bundled default layout and its fonts, loaded as the program loads them.

#include "ContentTestKit.h"
#include "Layout.h"
#include "Utils.h"

#include <gtest/gtest.h>

using namespace ledboard;

namespace {

const std::string DataDir = LEDBOARD_DATA_DIR;

class DefaultLayout : public ::testing::Test {
protected:
    // Model receives the addresses of Config and Surface, so the layout is loaded before it is
    // handed over.
    void SetUp() override {
        Config.LoadFromIniFile(DataDir + "/layouts/default.ini");
        Model.SetConfig(&Config);
        Model.Matrix = &Surface;
    }

    // Both corners are inclusive, as in Picture: a region 24 wide from column 0 ends at 23.
    bool AnyLit(int left, int top, int right, int bottom) const {
        return Picture(Surface, left, top, right, bottom).find('#') != std::string::npos;
    }

    // Config and Surface are declared before Model so that they outlive it: members are destroyed
    // in reverse order and Model was given pointers to both.
    Layout Config;
    BitmapSurface Surface{192, 32};
    BoardContent Model;
};

TEST_F(DefaultLayout, LoadsTheBoardSizeEveryRegionAndThreeFonts) {
    EXPECT_EQ(Config.ResolutionX, 192);
    EXPECT_EQ(Config.ResolutionY, 32);
    for (const char* name : {"BusNo", "Job1", "Job2", "RList", "QTitle", "QList", "Time"})
        EXPECT_NE(Model.FindRegion(name), nullptr) << name;
    // ASSERT stops the test here, because the next lines index three fonts.
    ASSERT_EQ(Model.Fonts().size(), 3u);
    EXPECT_EQ(Model.Fonts()[0]->Height(), 8);
    EXPECT_EQ(Model.Fonts()[1]->Height(), 16);
    // At 9 rows the last line, from row 23, ends on row 31, the bottom of the board.
    EXPECT_LE(Model.Fonts()[2]->Height(), 9); // ready lines on rows 1, 12 and 23
}

TEST_F(DefaultLayout, RegionsLieWhereTheBoardExpectsThem) {
    struct Expect {
        const char* Name;
        DotRect Frame;
    };
    // Frames are left, top, width and height: RList starts at 168 and its 24 columns end at the
    // board's right edge, 192.
    for (const Expect& e : {Expect{"BusNo", {0, 0, 24, 16}}, Expect{"Job1", {24, 0, 144, 8}},
                            Expect{"Job2", {24, 8, 144, 8}}, Expect{"RList", {168, 0, 24, 32}},
                            Expect{"QTitle", {0, 16, 168, 8}}, Expect{"QList", {0, 24, 168, 8}}}) {
        const Region* region = Model.FindRegion(e.Name);
        ASSERT_NE(region, nullptr) << e.Name;
        EXPECT_EQ(region->Frame(), e.Frame) << e.Name;
    }
}

TEST_F(DefaultLayout, FontsFitTheirRegions) {
    const RasterFont& text = *Model.Fonts()[0];
    const RasterFont& digits = *Model.Fonts()[1];
    const RasterFont& ready = *Model.Fonts()[2];
    // Polish letters after the board conversion (Windows-1250 to 852).
    const std::string polish = ToBoardCharset("\xA5\xB9\xC6\xE6\xCA\xEA\xA3\xB3\xD1\xF1\xD3\xF3"
                                              "\x8C\x9C\x8F\x9F\xAF\xBF");
    // The loop is over unsigned char because codes above 0x7F would otherwise turn negative. A
    // character the font lacks has width 0.
    for (unsigned char ch : polish)
        EXPECT_GT(text.CharWidth(ch), 0) << int(ch);
    for (char ch = '0'; ch <= '9'; ++ch) {
        EXPECT_GT(digits.CharWidth(static_cast<uint8_t>(ch)), 0);
        EXPECT_GT(ready.CharWidth(static_cast<uint8_t>(ch)), 0);
        // Three digits fit the bus number (24) and the ready list (20 from Left + 4).
        EXPECT_LE(digits.TextWidth(std::string(3, ch)), 24);
        // Digits 7 dots wide give 21, less the blank last column 20, which just fits.
        EXPECT_LE(ready.TextWidth(std::string(3, ch)) - 1, 20); // its last column is blank
    }
    EXPECT_GT(digits.CharWidth(':'), 0);
}

TEST_F(DefaultLayout, RendersRealContentIntoEveryRegion) {
    Model.SetLocked(true);
    Model.SetBusNo(17);
    // The d of these words is written \x64 because a plain d after \xF3 would be read as another
    // digit of that escape.
    Model.SetJob1("Linia 5 \xA3\xF3\x64\x9F Kaliska");
    Model.SetJob2("Peron 3 \x9F\x72\xF3\x64\xB3o");
    Model.SetReadyList("5;17;230");
    Model.SetQueueList("12 34 56 78");
    Model.SetLocked(false);
    int calls = 0;
    // The handler is attached after unlocking, so the count covers Refresh alone.
    Model.OnChange = [&](BoardContentBase*) { ++calls; };
    Model.Refresh(jpAllButTime);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(Model.QueueListOverflow());
    EXPECT_TRUE(AnyLit(0, 0, 23, 15));
    EXPECT_TRUE(AnyLit(24, 0, 167, 7));
    EXPECT_TRUE(AnyLit(24, 8, 167, 15));
    EXPECT_TRUE(AnyLit(172, 1, 191, 9));
    EXPECT_TRUE(AnyLit(172, 12, 191, 20));
    EXPECT_TRUE(AnyLit(172, 23, 191, 31));
    // The title row must hold an unbroken two-dot line over the 168 columns left of the ready
    // list.
    const std::string line(168, '#');
    EXPECT_EQ(Picture(Surface, 0, 19, 167, 20), line + "\n" + line + "\n");
    EXPECT_TRUE(AnyLit(0, 24, 167, 31));
    // The bus number 17 is centred, so its region's edge columns stay dark.
    EXPECT_FALSE(AnyLit(0, 0, 1, 15));
    EXPECT_FALSE(AnyLit(22, 0, 23, 15));
}

TEST_F(DefaultLayout, ClockIsCentredInIdleMode) {
    Model.SetTime("12:34:56");
    const RasterFont& digits = *Model.Fonts()[1];
    const int width = digits.TextWidth("12:34:56");
    // The clock is centred in the 168 columns left of the ready list: a width of 64 would start at
    // 52 and end at 115. The dark checks below also cover the ready list's own columns.
    const int left = (168 - width) / 2;
    EXPECT_TRUE(AnyLit(left, 8, left + width - 1, 23));
    EXPECT_FALSE(AnyLit(0, 0, left - 1, 31));
    EXPECT_FALSE(AnyLit(left + width, 0, 191, 31));
}

} // namespace

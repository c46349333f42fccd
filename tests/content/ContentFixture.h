#pragma once
// A model bound to a 192 x 32 bitmap, a layout shaped like the board's
// default one, and two test fonts: text (index 0, 8 rows, 0x20..0xFF) and
// digits (index 1, 10 rows, 0x20..0x3A).

#include "ContentTestKit.h"
#include "Layout.h"

#include <gtest/gtest.h>

using namespace ledboard;

inline int TextFontWidth(int ch) {
    return 3 + ch % 3;
} // 'a' 4, 'b' 5, 'c' 3

inline int DigitFontWidth(int ch) {
    if (ch == '1')
        return 4;
    if (ch == '0')
        return 5;
    if (ch >= '2' && ch <= '9')
        return 6;
    if (ch == ':')
        return 2;
    if (ch == ' ')
        return 3;
    return 0;
}

class ContentFixture : public ::testing::Test {
protected:
    TestFont TextFont{8, 0x20, 0xFF, TextFontWidth};
    TestFont DigitFont{10, 0x20, 0x3A, DigitFontWidth};

    // Region lines by identifier; tests change them before Bind().
    std::vector<std::pair<std::string, std::string>> RegionLines{
        {"BusNo", "12,0,0,0,23,15,1,1,2,1,%s"},     {"Job1", "24,0,24,0,167,7,1,0,2,0,%s"},
        {"Job2", "26,8,24,8,167,15,1,0,2,0,%s"},    {"RList", "172,1,168,0,191,31,1,0,2,1,%s"},
        {"QTitle", "84,16,0,16,167,23,1,1,2,0,%s"}, {"QList", "84,24,0,24,167,31,1,1,2,0,%s"},
        {"Time", "84,8,0,0,167,31,1,1,2,1,%s"},
    };

    TempFolder Dir;
    Layout Config;
    BitmapSurface Surface{192, 32};
    BoardContent Model;
    int ChangeCalls = 0;
    int32_t ChangesSeen = -1;

    void SetRegion(const std::string& name, const std::string& line) {
        for (auto& [n, l] : RegionLines)
            if (n == name) {
                l = line;
                return;
            }
        RegionLines.emplace_back(name, line);
    }
    void RemoveRegion(const std::string& name) {
        std::erase_if(RegionLines, [&](const auto& r) { return r.first == name; });
    }

    void Bind() {
        for (const auto& [name, line] : RegionLines)
            AddRegion(Config, name, line);
        Config.FontFiles.push_back(Dir.Write("text.fnt", TextFont.FntBytes()));
        Config.FontFiles.push_back(Dir.Write("digits.fnt", DigitFont.FntBytes()));
        Model.SetConfig(&Config);
        Model.Matrix = &Surface;
        Model.OnChange = [this](BoardContentBase* sender) {
            EXPECT_EQ(sender, &Model);
            ++ChangeCalls;
            ChangesSeen = Model.Changes();
        };
    }

    // The whole board against the reference, as pictures.
    void ExpectBoard(const ReferenceBoard& expected) {
        EXPECT_EQ(Picture(Surface, 0, 0, 191, 31), Picture(expected, 0, 0, 191, 31));
    }

    // Lights every dot, to see what a drawing clears.
    void LightAll() {
        ByteBuffer all(24 * 32, 0xFF);
        Surface.PutBits(all, 0, 0, 192, 32);
    }
};

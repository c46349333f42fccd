#pragma once
// Small fonts and layouts built by the tests, and a dot-by-dot reference of
// how a text lands on the board, to compare the block-copy rendering with.

#include "BoardContent.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace ledboard;

// A test font: widths per character and a dot pattern that differs per
// character, column and row, so that a glyph drawn from the wrong place,
// mirrored or shifted shows up.
struct TestFont {
    int Height = 8;
    int First = 0x20;
    int Last = 0x7E;
    std::function<int(int ch)> Width;

    bool Dot(int ch, int col, int row) const { return (col + 2 * row + ch) % 4 != 0; }
    // The .FNT file (version 2.00) of this font.
    std::vector<uint8_t> FntBytes() const;
};

// A temporary folder that removes itself.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::filesystem::path Path() const { return FPath; }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const;

private:
    std::filesystem::path FPath;
};

// Adds a region from its text line ("X,Y,Left,Top,Right,Bottom,Clip,H,V,Font,Format").
void AddRegion(Layout& config, const std::string& name, const std::string& line);

// Dots of a 192 x 32 board, painted one by one.
class ReferenceBoard {
public:
    static constexpr int Columns = 192;
    static constexpr int Rows = 32;

    bool Get(int x, int y) const { return FDots[static_cast<std::size_t>(y * Columns + x)]; }
    void Set(int x, int y, bool lit);
    void Fill(int left, int top, int right, int bottom, bool lit);
    // A text as the board shows it: glyphs from column x on row y, cut at
    // right and bottom, glyphs starting left of column 0 left out.
    void Text(const TestFont& font, int x, int y, int right, int bottom, bool inverse,
              const std::string& text);

private:
    std::vector<bool> FDots = std::vector<bool>(Columns * Rows, false);
};

// Rows of '#' (lit) and '.' of a rectangle, one line per row, for readable
// differences in failed comparisons.
std::string Picture(const BitmapSurface& surface, int left, int top, int right, int bottom);
std::string Picture(const ReferenceBoard& board, int left, int top, int right, int bottom);

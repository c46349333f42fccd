#pragma once
// A BDF font read into memory: its properties and every encoded glyph as a
// grid of dots placed against the baseline.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace ledboard {

class BdfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct BdfGlyph {
    std::string Name;
    int Encoding = -1;
    int Advance = 0; // DWIDTH x
    int Width = 0;   // BBX
    int Height = 0;
    int XOffset = 0;
    int YOffset = 0;        // bottom row relative to the baseline
    std::vector<bool> Dots; // Width x Height, top row first

    bool Dot(int col, int row) const { return Dots[static_cast<std::size_t>(row * Width + col)]; }
};

struct BdfFont {
    std::string FontName;
    std::string FamilyName;
    std::string Copyright;
    std::string Weight;
    std::string CharsetRegistry;
    std::string CharsetEncoding;
    int PointSize = 0; // in tenths of a point
    int ResolutionX = 0;
    int ResolutionY = 0;
    int Ascent = 0;
    int Descent = 0;
    std::map<int, BdfGlyph> Glyphs; // by encoding

    // Parses BDF text; throws BdfError naming the line of the first fault.
    static BdfFont Parse(const std::string& text);
    static BdfFont LoadFromFile(const std::string& fileName);
};

} // namespace ledboard

#pragma once
// Writes a Windows 2.x .FNT file (version 2.00, 118-byte header, 4-byte
// character entries with 16-bit offsets, glyphs in column strips).

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace ledboard {

struct FntGlyph {
    int Width = 0;          // 0: the character is not in the font
    std::vector<bool> Dots; // Width x font height, top row first

    bool Dot(int col, int row) const { return Dots[static_cast<std::size_t>(row * Width + col)]; }
};

struct FntFont {
    int Height = 0;
    int Ascent = 0;
    int FirstChar = 0x20;
    int LastChar = 0xFF;
    int CharSet = 0;
    int Points = 0;
    int ResolutionX = 96;
    int ResolutionY = 96;
    int Weight = 400;
    bool FixedPitch = true;
    std::string Copyright; // first 60 bytes are kept
    std::string FaceName;
    std::vector<FntGlyph> Glyphs; // indexed by character code, 256 entries
};

class FontError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole file. Throws FontError when the glyphs do not fit the 16-bit
// offsets of the format.
std::vector<uint8_t> BuildFntFile(const FntFont& font);

} // namespace ledboard

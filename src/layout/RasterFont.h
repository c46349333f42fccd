#pragma once
// Raster fonts in the Windows 2.x .FNT format (header version 2.00, 16-bit
// glyph offsets). Glyphs are column strips: ceil(width / 8) strips of
// Height bytes, top row first, bit 7 the leftmost dot.

#include <array>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace ledboard {

// The 118-byte file header exactly as it lies in the file (little-endian).
class RasterFontHeader {
public:
    static constexpr std::size_t Size = 118;
    RasterFontHeader(); // all zero but dfVersion = 2

    uint16_t Version() const;
    int32_t FileSize() const;
    uint8_t FirstChar() const;
    uint8_t LastChar() const;
    uint16_t PixHeight() const;
    uint16_t MaxWidth() const;
    uint32_t FaceOffset() const;
    uint32_t BitsOffset() const;
    const std::array<uint8_t, Size>& Data() const { return FData; }
    std::array<uint8_t, Size>& Data() { return FData; }

    // Reads exactly the 118 header bytes; throws BoardError when fewer remain.
    void LoadFromBytes(const uint8_t* data, std::size_t size);

private:
    std::array<uint8_t, Size> FData{};
};

class RasterFont {
public:
    // The format error of the original program.
    static constexpr const char* FormatError = "Plik niezgodny z formatem *.FNT wersja 2.";

    RasterFont();

    // Loads a whole .FNT file. Every malformed file raises BoardError with a
    // clear message and leaves no glyph that could be read past its end.
    void LoadFromBytes(const uint8_t* data, std::size_t size);
    void LoadFromStream(std::istream& stream);
    void LoadFromFile(const std::string& fileName);

    uint16_t Height() const;
    uint8_t ByteColumns() const;    // (dfMaxWidth + 7) div 8
    uint32_t GlyphDataSize() const; // widened to 32 bits, no wrap
    uint8_t FirstChar() const;
    uint8_t LastChar() const;
    uint16_t CharWidth(uint8_t ch) const; // 0 outside FirstChar..LastChar
    // Start of ch's glyph: at least ((CharWidth + 7) div 8) x Height bytes
    // are readable from it. nullptr for a character of width 0.
    const uint8_t* GlyphBits(uint8_t ch) const;
    int32_t TextWidth(std::string_view text) const;
    const std::string& FaceName() const { return FFaceName; }
    const RasterFontHeader& Header() const { return FHeader; }

private:
    struct CharEntry {
        uint16_t Width = 0;
        uint16_t Offset = 0;
    };
    RasterFontHeader FHeader;
    std::array<CharEntry, 257> FChars{};
    std::vector<uint8_t> FGlyphData; // GlyphDataSize bytes, then a spare widest glyph of zeros
    uint32_t FGlyphDataSize = 0;
    std::string FFaceName;
};

} // namespace ledboard

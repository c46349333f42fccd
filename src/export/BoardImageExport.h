#pragma once
// The board image that Layout::SaveToStream writes, and its pieces: text
// drawn into a board-sized picture, fonts in the board's byte order and the
// readings of a bitmap table entry.

#include "Layout.h"
#include "RasterFont.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace ledboard {

namespace BoardImage {
// A glyph image holds one board picture of at most 128 x 16 dots.
inline constexpr std::size_t GlyphImageSize = 256;
inline constexpr int MaxGlyphImageWidth = 128;
inline constexpr int MaxGlyphImageHeight = 16;
// A bitmap record: display code, display time, then the bitmap.
inline constexpr std::size_t BitmapRecordSize = 259;
inline constexpr std::size_t MaxBitmapSize = BitmapRecordSize - 3;
inline constexpr uint16_t DefaultDisplayTime = 2500;
} // namespace BoardImage

// Draws `text` as `region` places it into `image`, a picture of
// boardWidth x boardHeight dots in column strips (dot (c, r) is bit
// $80 shr (c mod 8) of byte (c div 8) x boardHeight + r). The region's
// pattern decides what is drawn, the width of `text` itself how it is
// aligned. Only sets dots; dots whose byte lies beyond imageSize are left out.
void DrawRegionText(uint8_t* image, std::size_t imageSize, int boardWidth, int boardHeight,
                    const Region& region, const std::string& text, const RasterFont& font);

// The text a region shows for `text`: "%s" in its pattern replaced by the
// text (upper-cased when the pattern starts with \u), "%%" by "%".
std::string FormatRegionText(const std::string& pattern, const std::string& text);

// Turns a .FNT file in memory into the board's big-endian byte order.
// Throws BoardError when the file is too short for its header and table.
void ConvertFontToBoard(std::vector<uint8_t>& font);

// Picture number of a table entry name (ID_12.3 -> 12); ConvertError when
// the name holds no number.
uint16_t ParsePictureNumber(const std::string& name);
// Display code from "#dd" in the parameters (bit 7 and bits 0-2), else 0.
uint8_t ParseDisplayCode(const std::string& params);
// Display time from "#T" or "#t" in the parameters (up to five characters,
// the low 16 bits of their value), else 2500.
uint16_t ParseDisplayTime(const std::string& params);

// The board image of a layout (big-endian): its regions, the glyph images of
// its bitmap fonts, its fonts and its bitmap tables. Throws BoardError on
// layouts or bitmaps that do not fit the image's records.
void SaveBoardImage(Layout& layout, std::ostream& stream);

} // namespace ledboard

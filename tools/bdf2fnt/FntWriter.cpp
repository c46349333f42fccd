/*
 * Serialises a font into the bytes of a .FNT file: header, character table, glyph bits, then the
 * face name. BuildFntFile reserves the zeroed header and table first, appends the glyph bits while
 * filling in the table, and writes the header last, when the sizes and offsets are known. The Put
 * helpers overwrite bytes that already exist, whereas AppendGlyphBits grows the buffer.
 */
#include "FntWriter.h"

#include <algorithm>

namespace ledboard {

namespace {

constexpr std::size_t HeaderSize = 118;

// Stores the low byte first and does not grow the buffer, so at + 1 must already lie inside it.
void Put16(std::vector<uint8_t>& out, std::size_t at, int value) {
    out[at] = static_cast<uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

void Put32(std::vector<uint8_t>& out, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>((value >> (8 * i)) & 0xFF);
}

// Column strips of 8 dots, each strip `height` bytes, bit 7 leftmost.
void AppendGlyphBits(std::vector<uint8_t>& out, const FntGlyph& glyph, int height) {
    // The strip count rounds up: a glyph 10 dots wide and 8 high takes 2 strips, 16 bytes. Width 0
    // appends nothing.
    for (int strip = 0; strip * 8 < glyph.Width; ++strip) {
        for (int row = 0; row < height; ++row) {
            uint8_t byte = 0;
            for (int bit = 0; bit < 8; ++bit) {
                int col = strip * 8 + bit;
                // The column test must come first, as the last strip can reach past the width,
                // where Dot would read another row or beyond the grid.
                if (col < glyph.Width && glyph.Dot(col, row))
                    byte |= static_cast<uint8_t>(0x80 >> bit);
            }
            out.push_back(byte);
        }
    }
}

} // namespace

std::vector<uint8_t> BuildFntFile(const FntFont& font) {
    if (font.FirstChar < 0 || font.LastChar > 255 || font.LastChar < font.FirstChar)
        throw FontError("character range must lie in 0..255 and not be empty");
    if (font.Height <= 0 || font.Height > 255)
        throw FontError("font height must be 1..255 dots");
    if (font.Glyphs.size() != 256)
        throw FontError("internal: 256 glyph slots expected");

    const int count = font.LastChar - font.FirstChar + 1;
    int maxWidth = 0;
    long widthSum = 0;
    int widthCount = 0;
    for (int ch = font.FirstChar; ch <= font.LastChar; ++ch) {
        const FntGlyph& glyph = font.Glyphs[static_cast<std::size_t>(ch)];
        maxWidth = std::max(maxWidth, glyph.Width);
        if (glyph.Width > 0) {
            widthSum += glyph.Width;
            ++widthCount;
        }
    }
    if (maxWidth == 0)
        throw FontError("the font has no glyph in the chosen range");
    // Rounded down, over characters with a width only; the check above guarantees that widthCount
    // is not 0.
    const int avgWidth = static_cast<int>(widthSum / widthCount);

    // The table has one entry more than characters: the closing entry, here a
    // blank glyph of the average width.
    const std::size_t tableSize = 4 * static_cast<std::size_t>(count + 1);
    // For 0x20..0xFF there are 224 characters and 225 entries, so the table takes 900 bytes and
    // the bits start at 118 + 900 = 1018.
    std::vector<uint8_t> out(HeaderSize + tableSize, 0);
    const std::size_t bitsOffset = out.size();

    int widthBytes = 0;
    for (int i = 0; i <= count; ++i) {
        const bool closing = i == count;
        FntGlyph blank;
        if (closing) {
            blank.Width = avgWidth;
            blank.Dots.assign(static_cast<std::size_t>(avgWidth * font.Height), false);
        }
        const FntGlyph& glyph =
            closing ? blank : font.Glyphs[static_cast<std::size_t>(font.FirstChar + i)];
        // Tested before the offset is stored, since Put16 would silently drop its upper bits.
        // Offsets count from the start of the file.
        if (out.size() > 0xFFFF)
            throw FontError("glyphs do not fit the 16-bit offsets of the format (64 KiB)");
        const std::size_t entry = HeaderSize + 4 * static_cast<std::size_t>(i);
        Put16(out, entry, glyph.Width);
        Put16(out, entry + 2, static_cast<int>(out.size()));
        AppendGlyphBits(out, glyph, font.Height);
        widthBytes += (glyph.Width + 7) / 8;
    }
    if (out.size() > 0xFFFF)
        throw FontError("glyphs do not fit the 16-bit offsets of the format (64 KiB)");

    const std::size_t faceOffset = out.size();
    // At most 31 bytes, so that with the closing zero the name fits 32.
    std::string face = font.FaceName.substr(0, 31);
    out.insert(out.end(), face.begin(), face.end());
    out.push_back(0);

    Put16(out, 0, 0x0200);
    // The size is final only now that the face name has been appended.
    Put32(out, 2, static_cast<uint32_t>(out.size()));
    std::string notice = font.Copyright.substr(0, 60);
    // The field covers bytes 6 to 65; a shorter notice is padded by the zeros already there.
    std::copy(notice.begin(), notice.end(), out.begin() + 6);
    Put16(out, 66, 0); // raster font
    Put16(out, 68, font.Points);
    Put16(out, 70, font.ResolutionY);
    Put16(out, 72, font.ResolutionX);
    Put16(out, 74, font.Ascent);
    Put16(out, 76, 0);
    Put16(out, 78, 0);
    Put16(out, 83, font.Weight);
    out[85] = static_cast<uint8_t>(font.CharSet);
    Put16(out, 86, font.FixedPitch ? maxWidth : 0);
    Put16(out, 88, font.Height);
    // Low bit set means variable pitch; the family is "modern" (0x30).
    out[90] = static_cast<uint8_t>(0x30 | (font.FixedPitch ? 0 : 1));
    Put16(out, 91, avgWidth);
    Put16(out, 93, maxWidth);
    out[95] = static_cast<uint8_t>(font.FirstChar);
    out[96] = static_cast<uint8_t>(font.LastChar);
    const int defaultChar = font.FirstChar <= '?' && '?' <= font.LastChar ? '?' : font.FirstChar;
    // Stored relative to the first character: with FirstChar 0x20, '?' (0x3F) becomes 31 and the
    // space below becomes 0.
    out[97] = static_cast<uint8_t>(defaultChar - font.FirstChar);
    const int breakChar = font.FirstChar <= ' ' && ' ' <= font.LastChar ? ' ' : font.FirstChar;
    out[98] = static_cast<uint8_t>(breakChar - font.FirstChar);
    // Rounded up to an even number: 225 becomes 226.
    Put16(out, 99, widthBytes + (widthBytes & 1));
    Put32(out, 101, 0);
    Put32(out, 105, static_cast<uint32_t>(faceOffset));
    Put32(out, 109, 0);
    Put32(out, 113, static_cast<uint32_t>(bitsOffset));
    out[117] = 0;
    return out;
}

} // namespace ledboard

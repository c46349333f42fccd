// .FNT loader: any bytes give a font or a clear error; a loaded font's
// glyphs can be read as far as its width (and its widest glyph) says.
#include "BoardImageExport.h"
#include "RasterFont.h"
#include "Utils.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace ledboard;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RasterFont font;
    try {
        font.LoadFromBytes(data, size);
    } catch (const BoardError&) {
        return 0;
    }
    // The last byte of each glyph's own strips and of the widest glyph's
    // strips must lie inside the block (the sanitizer checks the read).
    unsigned sum = 0;
    const std::size_t height = font.Height();
    for (int ch = 0; ch < 256; ++ch) {
        const uint8_t* bits = font.GlyphBits(static_cast<uint8_t>(ch));
        if (!bits)
            continue;
        const std::size_t own = (font.CharWidth(static_cast<uint8_t>(ch)) + 7) / 8 * height;
        const std::size_t widest = std::size_t{font.ByteColumns()} * height;
        if (own > 0)
            sum += bits[own - 1];
        if (widest > 0)
            sum += bits[widest - 1];
    }
    std::string text;
    for (int ch = 0; ch < 256; ++ch)
        text.push_back(static_cast<char>(ch));
    if (font.TextWidth(text) < 0)
        std::abort();

    Region extra;
    extra.SetPosition({0, 0});
    extra.SetFrame({0, 0, 128, 16});
    extra.SetHorzAlign(0);
    std::vector<uint8_t> image(256);
    DrawRegionText(image.data(), image.size(), 128, 16, extra, text, font);

    std::vector<uint8_t> copy(data, data + size);
    ConvertFontToBoard(copy);
    return static_cast<int>(sum & 0);
}

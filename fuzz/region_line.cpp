// Region line parser: any text gives a region or nothing; a region's own
// text parses back to the same region, and it draws inside its image.
#include "BoardImageExport.h"
#include "Layout.h"
#include "RasterFont.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace ledboard;

namespace {

// A 4-character font, 8 dots high, built once.
const RasterFont& SmallFont() {
    static const RasterFont font = [] {
        std::vector<uint8_t> b(118 + 5 * 4, 0);
        b[0] = 0;
        b[1] = 2;
        b[88] = 8;
        b[93] = 12;
        b[95] = 'A';
        b[96] = 'D';
        const std::size_t bits = b.size();
        // Each glyph is 12 wide, so it needs two byte columns of 8 rows, 16 bytes. The offsets are
        // therefore 138, 154, 170 and 186, stored low byte first.
        for (int i = 0; i < 4; ++i) {
            const std::size_t offset = bits + i * 16;
            b[118 + 4 * i] = 12;
            b[118 + 4 * i + 2] = static_cast<uint8_t>(offset);
            b[118 + 4 * i + 3] = static_cast<uint8_t>(offset >> 8);
        }
        b[113] = static_cast<uint8_t>(bits);
        // Growing the vector leaves the 138 bytes already filled in unchanged. The total, 138 + 64
        // + 16 = 218, still fits the single byte written to b[2].
        b.resize(bits + 4 * 16 + 16, 0xA5);
        b[2] = static_cast<uint8_t>(b.size());
        RasterFont f;
        f.LoadFromBytes(b.data(), b.size());
        return f;
    }();
    return font;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    // Only the first newline splits the input: "R1\nabc" gives identifier "R1" and line "abc".
    // Without one the identifier is empty and everything is the line.
    const auto newline = input.find('\n');
    const std::string identifier = newline == std::string::npos ? "" : input.substr(0, newline);
    const std::string line = newline == std::string::npos ? input : input.substr(newline + 1);
    const auto region = ParseRegionLine(identifier, line);
    if (!region)
        return 0;
    const std::string text = region->AsText();
    const auto again = ParseRegionLine(region->Identifier(), text);
    if (!again || again->AsText() != text)
        std::abort();

    // 128 x 16 dots at one bit each fill 256 bytes. The 16 zero bytes behind them are a guard: the
    // drawing is told of 256 only, so a changed guard byte means it wrote too far.
    std::vector<uint8_t> image(256 + 16, 0);
    DrawRegionText(image.data(), 256, 128, 16, *region, "ABCD" + line.substr(0, 8), SmallFont());
    for (std::size_t i = 256; i < image.size(); ++i)
        if (image[i] != 0)
            std::abort();
    (void)FormatRegionText(region->FormatText(), line);
    return 0;
}

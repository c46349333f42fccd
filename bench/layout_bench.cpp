// Costs of the file-format layer: measuring a job line, loading a font
// (built in memory and the bundled ones), reading the layout file, parsing a
// region line and exporting a board image.

#include "BoardImageExport.h"
#include "IniFile.h"
#include "Layout.h"
#include "RasterFont.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace ledboard;

namespace {

// Stores the low byte first and writes in place: the buffer must already reach past at + 1, since
// indexing does not grow a vector.
void PutWord(std::vector<uint8_t>& b, std::size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// The same low-byte-first order over four bytes: 1018 (0x3FA) becomes FA 03 00 00.
void PutLong(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A 224-character font (32..255), 16 dots high, glyphs 5 to 12 dots wide.
std::vector<uint8_t> MemoryFont() {
    const int first = 32;
    const int count = 224;
    const int height = 16;
    // 118 + 225 * 4 = 1018. The table has one entry more than there are characters; the loop below
    // fills 224 and the last stays zero.
    const std::size_t bitsOffset = 118 + (count + 1) * 4;
    std::vector<uint8_t> b(bitsOffset, 0);
    std::vector<uint8_t> glyphs;
    PutWord(b, 0, 0x0200);
    PutWord(b, 88, height);
    PutWord(b, 93, 12);
    b[95] = first;
    b[96] = first + count - 1;
    PutLong(b, 113, static_cast<uint32_t>(bitsOffset));
    for (int i = 0; i < count; ++i) {
        // Widths cycle with i: 5 for i = 0, 12 for i = 7, 5 again for i = 8. Glyphs over 8 dots
        // wide take two bytes per row, so both sizes occur.
        const int width = 5 + i % 8;
        PutWord(b, 118 + 4 * i, static_cast<uint16_t>(width));
        // Counted from the start of the font, so it must be taken before this glyph's bytes are
        // added: 1018 for the first, 1034 for the second. The largest is 6362, which fits the
        // 16-bit field.
        PutWord(b, 118 + 4 * i + 2, static_cast<uint16_t>(bitsOffset + glyphs.size()));
        for (int k = 0; k < (width + 7) / 8 * height; ++k)
            glyphs.push_back(static_cast<uint8_t>(i * 13 + k));
    }
    // The buffer is still exactly bitsOffset long here, so the glyphs land where the table points.
    b.insert(b.end(), glyphs.begin(), glyphs.end());
    // Taken before the name is appended, so it holds the position where the name begins, 6394.
    PutLong(b, 105, static_cast<uint32_t>(b.size()));
    for (const char c : std::string("Bench"))
        b.push_back(static_cast<uint8_t>(c));
    b.push_back(0);
    // Written last so that the size includes the name and its closing zero: 6400.
    PutLong(b, 2, static_cast<uint32_t>(b.size()));
    return b;
}

// A job line as the board shows it: Windows-1250 text of 40 characters.
const std::string JobLine = "Linia 5 \xA3\xF3\x64\x9F Kaliska - Dworzec PKP przez Rynek";

void BM_TextWidthJobLine(benchmark::State& state) {
    const auto bytes = MemoryFont();
    RasterFont font;
    font.LoadFromBytes(bytes.data(), bytes.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(font.TextWidth(JobLine));
    // One item is one byte of the text, which in Windows-1250 is one character.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(JobLine.size()));
}
BENCHMARK(BM_TextWidthJobLine);

void BM_LoadMemoryFont(benchmark::State& state) {
    const auto bytes = MemoryFont();
    // One font object serves all rounds, so from the second round on the load goes into a font
    // that is already loaded.
    RasterFont font;
    for (auto _ : state) {
        font.LoadFromBytes(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(font.Height());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_LoadMemoryFont);

// The bundled fonts, read from disk each time as the content model does.
void BM_LoadBundledFontFile(benchmark::State& state) {
    const std::string path = LEDBOARD_DATA_DIR "/fonts/LEDText8.FNT";
    // A missing file is reported as an error instead of giving a time for a failed load.
    if (!std::filesystem::exists(path)) {
        state.SkipWithError("data/fonts/LEDText8.FNT not found");
        return;
    }
    RasterFont font;
    for (auto _ : state) {
        font.LoadFromFile(path);
        benchmark::DoNotOptimize(font.Height());
    }
}
BENCHMARK(BM_LoadBundledFontFile);

void BM_LoadLayoutIni(benchmark::State& state) {
    const std::string path = LEDBOARD_DATA_DIR "/layouts/default.ini";
    if (!std::filesystem::exists(path)) {
        state.SkipWithError("data/layouts/default.ini not found");
        return;
    }
    for (auto _ : state) {
        // Built anew each round, so no regions carry over; its construction and destruction are
        // part of the time.
        Layout config;
        config.LoadFromIniFile(path);
        benchmark::DoNotOptimize(config.Regions.Count());
    }
}
BENCHMARK(BM_LoadLayoutIni);

void BM_ParseRegionLine(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseRegionLine("Job1", "24,0,24,0,167,7,1,0,2,0,%s"));
}
BENCHMARK(BM_ParseRegionLine);

// One glyph image per character of the in-memory font (224 of them).
void BM_DrawGlyphImages(benchmark::State& state) {
    const auto bytes = MemoryFont();
    RasterFont font;
    font.LoadFromBytes(bytes.data(), bytes.size());
    Region extra;
    extra.SetPosition({0, 0});
    extra.SetFrame(DotRect::FromEdges(0, 0, 128, 16));
    extra.SetHorzAlign(0);
    // 128 dots are 16 bytes per row, times 16 rows.
    std::vector<uint8_t> image(256);
    for (auto _ : state) {
        // An int counter can pass 255, the font's last character; an 8-bit one would wrap and
        // never end the loop.
        for (int ch = font.FirstChar(); ch <= font.LastChar(); ++ch) {
            // Each glyph starts on a blank image; the clearing is timed too.
            std::fill(image.begin(), image.end(), 0);
            DrawRegionText(image.data(), image.size(), 128, 16, extra,
                           std::string(1, static_cast<char>(ch)), font);
        }
        benchmark::DoNotOptimize(image.data());
    }
}
BENCHMARK(BM_DrawGlyphImages);

} // namespace

BENCHMARK_MAIN();

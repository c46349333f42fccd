/*
 * Builds the inputs and the expected results for tests of board content. A TestFont is turned into
 * font file bytes, TempFolder::Write puts such bytes on disk for a loader to read, and AddRegion
 * hangs a parsed region into a layout. ReferenceBoard paints text one dot at a time straight from
 * TestFont::Dot, so it depends on neither the file bytes nor block copies. Picture turns a real
 * surface or a reference board into the same kind of text, which makes the two directly
 * comparable.
 */
#include "ContentTestKit.h"

#include "Layout.h"

#include <fstream>
#include <random>
#include <stdexcept>

using namespace ledboard;

std::vector<uint8_t> TestFont::FntBytes() const {
    const int count = Last - First + 1;
    int maxWidth = 0;
    for (int ch = First; ch <= Last; ++ch)
        maxWidth = std::max(maxWidth, Width(ch));
    // The buffer starts as a zeroed 118-byte header plus count + 1 table entries of 4 bytes; glyph
    // bits and the face name are appended behind. For 0x20 to 0x7E that is 95 characters, 96
    // entries and glyph bits from offset 502.
    std::vector<uint8_t> out(118 + 4 * static_cast<std::size_t>(count + 1), 0);
    auto put16 = [&](std::size_t at, int v) {
        out[at] = static_cast<uint8_t>(v & 0xFF);
        out[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    };
    auto put32 = [&](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    const std::size_t bitsOffset = out.size();
    // The extra entry at i == count has width 0 and points just past the last glyph; Width is not
    // asked about that character.
    for (int i = 0; i <= count; ++i) {
        const int ch = First + i;
        const int w = i < count ? Width(ch) : 0;
        put16(118 + 4 * static_cast<std::size_t>(i), w);
        // Must run before the glyph's bytes are appended, while the size is still its start. Only
        // 16 bits are kept, so glyph starts must stay below 65536.
        put16(118 + 4 * static_cast<std::size_t>(i) + 2, static_cast<int>(out.size()));
        // A glyph is stored in bands of 8 columns, Height bytes each, top to bottom. Width 10 at
        // height 8 gives two bands, 16 bytes, with the last 6 bits of each second-band byte left
        // 0.
        for (int band = 0; band * 8 < w; ++band)
            for (int row = 0; row < Height; ++row) {
                uint8_t byte = 0;
                for (int bit = 0; bit < 8; ++bit) {
                    const int col = band * 8 + bit;
                    if (col < w && Dot(ch, col, row))
                        byte |= static_cast<uint8_t>(0x80 >> bit);
                }
                out.push_back(byte);
            }
    }
    const std::size_t face = out.size();
    for (char c : std::string("Test"))
        out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
    put16(0, 0x0200);
    // The total size is known only now, after the name and its terminator.
    put32(2, static_cast<uint32_t>(out.size()));
    put16(88, Height);
    put16(93, maxWidth);
    out[95] = static_cast<uint8_t>(First);
    out[96] = static_cast<uint8_t>(Last);
    put32(105, static_cast<uint32_t>(face));
    put32(113, static_cast<uint32_t>(bitsOffset));
    return out;
}

TempFolder::TempFolder() {
    std::random_device random;
    FPath = std::filesystem::temp_directory_path() /
            ("ledboard-content-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(FPath);
}

TempFolder::~TempFolder() {
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
}

std::string TempFolder::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::filesystem::path path = FPath / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    return path.string();
}

void AddRegion(Layout& config, const std::string& name, const std::string& line) {
    auto region = ParseRegionLine(name, line);
    if (!region)
        throw std::runtime_error("bad region line " + line);
    config.Regions.Add(name, std::move(region));
}

void ReferenceBoard::Set(int x, int y, bool lit) {
    if (x >= 0 && x < Columns && y >= 0 && y < Rows)
        FDots[static_cast<std::size_t>(y * Columns + x)] = lit;
}

void ReferenceBoard::Fill(int left, int top, int right, int bottom, bool lit) {
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            Set(x, y, lit);
}

void ReferenceBoard::Text(const TestFont& font, int x, int y, int right, int bottom, bool inverse,
                          const std::string& text) {
    for (unsigned char ch : text) {
        // Characters outside the font are skipped without moving x.
        if (ch < font.First || ch > font.Last)
            continue;
        const int w = font.Width(ch);
        if (w == 0)
            continue;
        if (x > right)
            return;
        // A glyph starting left of column 0 is left out whole but still advances x: from x = -3
        // with width 5, the next glyph starts at 2.
        if (x >= 0)
            for (int col = 0; col < w && x + col <= right; ++col)
                for (int row = 0; row < font.Height && y + row <= bottom; ++row)
                    Set(x + col, y + row, font.Dot(ch, col, row) != inverse);
        x += w;
    }
}

namespace {
template <typename Board>
std::string PictureOf(const Board& get, int left, int top, int right, int bottom) {
    std::string text;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x)
            text += get(x, y) ? '#' : '.';
        text += '\n';
    }
    return text;
}
} // namespace

std::string Picture(const BitmapSurface& surface, int left, int top, int right, int bottom) {
    return PictureOf([&](int x, int y) { return surface.Bitmap().GetDot(x, y); }, left, top, right,
                     bottom);
}

std::string Picture(const ReferenceBoard& board, int left, int top, int right, int bottom) {
    return PictureOf([&](int x, int y) { return board.Get(x, y); }, left, top, right, bottom);
}

/*
 * Checks the reader of Windows FNT raster fonts against images that FntBuilder makes in memory.
 * Load turns such an image into a font, whose metrics, text widths and glyph bytes are then
 * compared with the builder's own pattern. The bad-input cases start from a good image, damage a
 * few bytes and try to load it into a font that already holds data, which must stay as it was. The
 * stream and file loaders are tried with the same bytes.
 */
#include "RasterFont.h"
#include "FileBuilders.h"
#include "TempDir.h"
#include "Utils.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

using namespace ledboard;

namespace {

RasterFont Load(const Bytes& bytes) {
    RasterFont font;
    font.LoadFromBytes(bytes.data(), bytes.size());
    return font;
}

// A font that was never loaded answers with zero widths and a null glyph instead of throwing. Its
// default version is 2, while a loaded file gives 0x0200.
TEST(MSFont, NewFontAndHeader) {
    const RasterFontHeader header;
    EXPECT_EQ(header.Version(), 2);
    EXPECT_EQ(header.FileSize(), 0);
    const RasterFont font;
    EXPECT_EQ(font.Height(), 0);
    EXPECT_EQ(font.TextWidth("abc"), 0);
    EXPECT_EQ(font.GlyphBits('a'), nullptr);
}

TEST(MSFont, LoadsMetricsWidthsAndGlyphs) {
    FntBuilder b; // 'A' 5 wide, 'B' 8 wide, 'C' 9 wide, 8 rows
    const RasterFont font = Load(b.Build());
    EXPECT_EQ(font.Height(), 8);
    EXPECT_EQ(font.ByteColumns(), 2);
    EXPECT_EQ(font.FirstChar(), 'A');
    EXPECT_EQ(font.LastChar(), 'C');
    // 8 rows x 3 characters x 2 byte columns = 48. The widest character has 9 dots, which needs a
    // second byte column.
    EXPECT_EQ(font.GlyphDataSize(), 8u * 3 * 2);
    EXPECT_EQ(font.FaceName(), "Board");
    EXPECT_EQ(font.Header().Version(), 0x0200);

    EXPECT_EQ(font.CharWidth('A'), 5);
    EXPECT_EQ(font.CharWidth('C'), 9);
    // '@' and 'D' are the direct neighbours of the range 'A' to 'C', so an off-by-one in the range
    // check would show here.
    EXPECT_EQ(font.CharWidth('@'), 0);
    EXPECT_EQ(font.CharWidth('D'), 0);
    EXPECT_EQ(font.GlyphBits('D'), nullptr);

    EXPECT_EQ(font.TextWidth(""), 0);
    // 5 + 8 + 9 = 22. In the next text only 'A' and 'B' count, 5 + 8 = 13. Bytes such as 0xC3 are
    // negative where char is signed and must still count as outside the range.
    EXPECT_EQ(font.TextWidth("ABC"), 22);
    EXPECT_EQ(font.TextWidth("A-B\xC3z"), 13); // characters outside add 0
    EXPECT_EQ(font.TextWidth("xyz \xFF"), 0);
    EXPECT_EQ(font.TextWidth(std::string(1000, 'B')), 8000);

    // Glyphs lie where the character table says: A one strip, B one, C two.
    for (const auto& [ch, strips] : {std::pair{'A', 1}, std::pair{'B', 1}, std::pair{'C', 2}}) {
        // Glyph bytes run down a strip 8 dots wide before the next strip begins, so row r of strip
        // k is at k * 8 + r for this 8-row font. 'C' is 9 wide and so has a second strip.
        const uint8_t* bits = font.GlyphBits(ch);
        ASSERT_NE(bits, nullptr);
        for (int k = 0; k < strips; ++k)
            for (int r = 0; r < 8; ++r)
                EXPECT_EQ(bits[k * 8 + r], FntBuilder::Pattern(ch, k, r)) << ch << k << r;
    }
}

// The width is rounded up to whole bytes: 8 dots fit one column, 9 need two, and 2040 / 8 = 255 is
// the largest case tried.
TEST(MSFont, ByteColumnsFollowMaxWidth) {
    for (const auto& [maxWidth, columns] : {std::pair{8, 1}, std::pair{9, 2}, std::pair{16, 2},
                                            std::pair{17, 3}, std::pair{2040, 255}}) {
        FntBuilder b;
        b.Widths = {3, 4, 8};
        b.MaxWidth = static_cast<uint16_t>(maxWidth);
        EXPECT_EQ(Load(b.Build()).ByteColumns(), columns) << maxWidth;
    }
}

TEST(MSFont, FaceNameIsCutTo31Characters) {
    FntBuilder b;
    b.Face = std::string(40, 'F');
    EXPECT_EQ(Load(b.Build()).FaceName(), std::string(31, 'F'));
}

TEST(MSFont, GlyphDataBeyondTheFileIsBlank) {
    // MaxWidth 24 asks for 3 strips per character, more than the packed
    // glyphs and the face name hold: the rest reads as zero.
    FntBuilder b;
    b.MaxWidth = 24;
    const Bytes bytes = b.Build();
    const RasterFont font = Load(bytes);
    ASSERT_EQ(font.GlyphDataSize(), 8u * 3 * 3);
    const std::size_t available = bytes.size() - b.BitsOffset();
    // 'A' is the first character and its glyph starts at the bits offset, so its pointer also
    // serves as the start of the whole block of 72 bytes.
    const uint8_t* data = font.GlyphBits('A');
    for (std::size_t i = 0; i < font.GlyphDataSize(); ++i)
        EXPECT_EQ(data[i], i < available ? bytes[b.BitsOffset() + i] : 0) << i;
}

TEST(MSFont, GlyphDataSizeBeyond16BitsIsWidened) {
    FntBuilder b;
    b.FirstChar = 0;
    b.Widths.assign(256, 8);
    b.Height = 32;
    // The product is one more than 16 bits can hold and would wrap to 0 there. Codes 0 to 255 also
    // fill the whole character range, so a loop with an 8-bit counter would not end.
    b.MaxWidth = 64; // 32 x 256 x 8 = 65536
    const Bytes bytes = b.Build();
    const RasterFont font = Load(bytes);
    EXPECT_EQ(font.GlyphDataSize(), 65536u);
    EXPECT_EQ(font.LastChar(), 255);
    EXPECT_EQ(font.GlyphBits(255)[5], FntBuilder::Pattern(255, 0, 5));
}

TEST(MSFont, LoadsFromStreamAndFile) {
    const Bytes bytes = FntBuilder().Build();
    std::istringstream stream(std::string(bytes.begin(), bytes.end()));
    RasterFont font;
    font.LoadFromStream(stream);
    EXPECT_EQ(font.TextWidth("AB"), 13);

    TempDir dir;
    const std::string path = dir.Write("f.fnt", std::string(bytes.begin(), bytes.end()));
    RasterFont fromFile;
    fromFile.LoadFromFile(path);
    EXPECT_EQ(fromFile.CharWidth('C'), 9);
    EXPECT_THROW(fromFile.LoadFromFile(dir.File("missing.fnt")), BoardError);
}

// Bad files: each a clear error, and the font keeps what it had.
struct BadFont {
    // Becomes the last part of the test's name, so it must be unique in the list and made of
    // letters, digits or underscores.
    const char* name;
    // Changes a valid image in place; it may also shorten or lengthen it.
    std::function<void(Bytes&)> damage;
    std::string message; // exact when it is the format error, else contained
    bool exact;
};

class MSFontBadInput : public testing::TestWithParam<BadFont> {};

TEST_P(MSFontBadInput, ClearErrorAndFontUnchanged) {
    // The font is filled before the bad load, so that a loader which stores fields before it has
    // checked them would be caught by the comparisons at the end.
    RasterFont font = Load(FntBuilder().Build());
    Bytes bytes = FntBuilder().Build();
    GetParam().damage(bytes);
    try {
        font.LoadFromBytes(bytes.data(), bytes.size());
        // FAIL records the failure and returns; it does not throw, so the handler below never sees
        // it.
        FAIL() << "no exception";
    } catch (const BoardError& e) {
        if (GetParam().exact)
            EXPECT_EQ(std::string(e.what()), GetParam().message);
        else
            EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos)
                << e.what();
    }
    EXPECT_EQ(font.TextWidth("ABC"), 22);
    EXPECT_EQ(font.Height(), 8);
    EXPECT_EQ(font.FaceName(), "Board");
    // Index 8 is the top row of the second strip of 'C', so the check reaches past the first
    // strip.
    EXPECT_EQ(font.GlyphBits('C')[8], FntBuilder::Pattern('C', 1, 0));
}

const std::string FormatError = RasterFont::FormatError;

// The offsets are places in the FNT header: 0 version, 2 file size, 88 height, 93 maximum width,
// 96 last character. The character table starts at 118 with 4 bytes an entry, a width word and
// then an offset word. So 118 + 4 + 2 is the offset of 'B' (66) and 118 + 8 is the width of 'C'
// (67). The size cases work both ways: the stored size or the real one is off by one.
INSTANTIATE_TEST_SUITE_P(
    Files, MSFontBadInput,
    testing::Values(
        BadFont{"Empty", [](Bytes& b) { b.clear(); }, "shorter than its 118-byte header", false},
        BadFont{"ShorterThanHeader", [](Bytes& b) { b.resize(117); }, "118-byte header", false},
        BadFont{"Version3", [](Bytes& b) { PutWord(b, 0, 0x0300); }, FormatError, true},
        BadFont{"SizeOneMore", [](Bytes& b) { PutLong(b, 2, static_cast<uint32_t>(b.size() + 1)); },
                FormatError, true},
        BadFont{"FileOneLonger", [](Bytes& b) { b.push_back(0); }, FormatError, true},
        BadFont{"NegativeSize", [](Bytes& b) { PutLong(b, 2, 0xFFFFFFFF); }, FormatError, true},
        BadFont{"LastBelowFirst", [](Bytes& b) { b[96] = 'A' - 1; }, "last character code", false},
        BadFont{"TableBeyondFile",
                [](Bytes& b) {
                    // 255 - 65 + 1 = 191, and at 4 bytes each they would take 764 bytes after the
                    // header.
                    b[96] = 0xFF; // 191 entries do not fit the little file
                },
                "character table", false},
        BadFont{"GlyphBeforeBits",
                [](Bytes& b) { PutWord(b, 118 + 4 + 2, static_cast<uint16_t>(100)); },
                "glyph of character 66", false},
        BadFont{"GlyphPastData",
                [](Bytes& b) { PutWord(b, 118 + 8 + 2, static_cast<uint16_t>(0xFFF0)); },
                "glyph of character 67", false},
        BadFont{"GlyphWiderThanData", [](Bytes& b) { PutWord(b, 118 + 8, 60000); },
                "glyph of character 67", false},
        BadFont{"MaxWidthTooLarge", [](Bytes& b) { PutWord(b, 93, 2041); }, "2040 dots", false},
        BadFont{"HugeGlyphData",
                [](Bytes& b) {
                    // The width stays at the allowed 2040 so that the total size is what fails:
                    // 65535 rows x 255 columns x 3 characters is about 50 million bytes.
                    PutWord(b, 88, 0xFFFF);
                    PutWord(b, 93, 2040);
                },
                "16 MB", false}),
    [](const testing::TestParamInfo<BadFont>& info) { return info.param.name; });

// 100 bytes are fewer than the 118 of a header; the version keeps its default, so nothing was
// copied before the length check.
TEST(MSFont, HeaderAloneRejectsShortInput) {
    RasterFontHeader header;
    const Bytes bytes(100, 0);
    EXPECT_THROW(header.LoadFromBytes(bytes.data(), bytes.size()), BoardError);
    EXPECT_EQ(header.Version(), 2);
}

} // namespace

/*
 * Loads a raster font from memory, a stream or a file and answers questions about its characters.
 * The three loaders end in RasterFont::LoadFromBytes, which checks the data in local variables and
 * replaces the font's state only once everything has passed. The getters check little themselves
 * and depend on that: widths, offsets and glyph block always come from the same load. The header
 * keeps its raw bytes and decodes a field each time it is asked for.
 */
#include "RasterFont.h"

#include "Utils.h"

#include <fstream>
#include <iterator>
#include <limits>

namespace ledboard {

namespace {

// Header field offsets.
constexpr std::size_t OfsVersion = 0;
constexpr std::size_t OfsSize = 2;
constexpr std::size_t OfsPixHeight = 88;
constexpr std::size_t OfsMaxWidth = 93;
constexpr std::size_t OfsFirstChar = 95;
constexpr std::size_t OfsLastChar = 96;
constexpr std::size_t OfsFace = 105;
constexpr std::size_t OfsBitsOffset = 113;

constexpr std::size_t CharEntrySize = 4;
// Limits the face name when no zero byte ends it.
constexpr std::size_t MaxFaceName = 31;
// ByteColumns is one byte: glyphs up to 255 strips of 8 dots.
constexpr uint16_t MaxGlyphWidth = 255 * 8;
// Far beyond any board font; keeps a damaged header from asking for gigabytes.
constexpr uint64_t MaxGlyphDataSize = 16u * 1024 * 1024;

// Joining single bytes works at odd offsets such as 93 and on a host of either byte order: 0x10,
// 0x02 gives 0x0210.
uint16_t Word(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Long(const uint8_t* p) {
    // Each byte is widened before the shift, since a byte of 0x80 or more moved up by 24 bits
    // would not fit a signed int.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

[[noreturn]] void FormatFault(const std::string& detail) {
    throw BoardError(std::string(RasterFont::FormatError) + " " + detail);
}

} // namespace

RasterFontHeader::RasterFontHeader() {
    FData[OfsVersion] = 2;
}

uint16_t RasterFontHeader::Version() const {
    return Word(&FData[OfsVersion]);
}

int32_t RasterFontHeader::FileSize() const {
    // A stored size above 0x7FFFFFFF turns negative here, and the font loader refuses it.
    return static_cast<int32_t>(Long(&FData[OfsSize]));
}

uint8_t RasterFontHeader::FirstChar() const {
    return FData[OfsFirstChar];
}

uint8_t RasterFontHeader::LastChar() const {
    return FData[OfsLastChar];
}

uint16_t RasterFontHeader::PixHeight() const {
    return Word(&FData[OfsPixHeight]);
}

uint16_t RasterFontHeader::MaxWidth() const {
    return Word(&FData[OfsMaxWidth]);
}

uint32_t RasterFontHeader::FaceOffset() const {
    return Long(&FData[OfsFace]);
}

uint32_t RasterFontHeader::BitsOffset() const {
    return Long(&FData[OfsBitsOffset]);
}

// Checks only the length; the fields are judged by RasterFont::LoadFromBytes.
void RasterFontHeader::LoadFromBytes(const uint8_t* data, std::size_t size) {
    if (size < Size)
        FormatFault("The file is shorter than its 118-byte header.");
    std::copy(data, data + Size, FData.begin());
}

RasterFont::RasterFont() = default;

namespace {

// Counts the glyph block as if every character had the maximum width. Width 10, height 16 and
// characters 32 to 126 give 2 * 16 * 95 = 3040 bytes. The product is formed in 64 bits and capped,
// so a huge one fails the size limit and does not wrap to a small number.
uint32_t GlyphDataSizeOf(const RasterFontHeader& header) {
    const uint64_t columns = (static_cast<uint32_t>(header.MaxWidth()) + 7) / 8;
    const uint64_t chars = header.LastChar() >= header.FirstChar()
                               ? static_cast<uint64_t>(header.LastChar() - header.FirstChar() + 1)
                               : 0;
    const uint64_t size = header.PixHeight() * chars * columns;
    return static_cast<uint32_t>(std::min<uint64_t>(size, std::numeric_limits<uint32_t>::max()));
}

} // namespace

void RasterFont::LoadFromBytes(const uint8_t* data, std::size_t size) {
    // Everything is checked into locals first: a file that fails leaves the
    // font as it was, so no glyph pointer ever disagrees with its header.
    RasterFontHeader header;
    header.LoadFromBytes(data, size);
    // Only the high byte of the version must be 2, so 0x0200 passes. The stored size must equal
    // the length given: both a cut file and one with extra bytes are refused.
    if ((header.Version() >> 8) != 2 || header.FileSize() < 0 ||
        static_cast<uint64_t>(header.FileSize()) != size)
        throw BoardError(FormatError);
    // From here on the range holds 1 to 256 characters, so the subtraction for `count` cannot
    // wrap.
    if (header.LastChar() < header.FirstChar())
        FormatFault("The last character code lies below the first.");
    // ByteColumns depends on this limit: 2040 dots give 255 strips, while 2041 would give 256 and
    // wrap to 0 in its one-byte result.
    if (header.MaxWidth() > MaxGlyphWidth)
        FormatFault("The widest glyph is wider than 2040 dots.");

    const std::size_t first = header.FirstChar();
    const std::size_t count = header.LastChar() - first + 1;
    // Checked before the table is read. Characters 32 to 126 need 118 + 95 * 4 = 498 bytes.
    if (RasterFontHeader::Size + count * CharEntrySize > size)
        FormatFault("The character table runs past the end of the file.");
    // Indexed by character code. Codes outside the font's range keep width 0, which CharWidth and
    // GlyphBits report without a range check.
    std::array<CharEntry, 257> chars{};
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* entry = data + RasterFontHeader::Size + i * CharEntrySize;
        chars[first + i] = {Word(entry), Word(entry + 2)};
    }

    const uint64_t glyphSize = GlyphDataSizeOf(header);
    // This limit must be tested before the glyph vector is allocated below.
    if (glyphSize > MaxGlyphDataSize)
        FormatFault("The glyph data is larger than 16 MB.");
    const uint32_t height = header.PixHeight();
    // Only distances from the first character's offset are used, so that character's glyph
    // position is byte 0 of the block.
    const uint32_t base = chars[first].Offset;
    for (std::size_t ch = first; ch <= header.LastChar(); ++ch) {
        const CharEntry& entry = chars[ch];
        if (entry.Width == 0)
            continue;
        const uint64_t glyphBytes = (static_cast<uint64_t>(entry.Width) + 7) / 8 * height;
        // With base 500, height 16 and a glyph of width 10 at offset 532, the glyph takes bytes 32
        // to 63 of the block. Characters of width 0 skip the test, as GlyphBits gives no pointer
        // for them.
        if (entry.Offset < base || entry.Offset - base + glyphBytes > glyphSize)
            FormatFault("The glyph of character " + std::to_string(ch) +
                        " lies outside the glyph data.");
    }

    // A file that ends early leaves the rest of the glyphs blank. A spare
    // glyph's worth of zeros after the data lets a reader take whole strips
    // of the widest glyph from any glyph without leaving the block.
    const uint64_t spare = static_cast<uint64_t>((header.MaxWidth() + 7) / 8) * height;
    std::vector<uint8_t> glyphs(glyphSize + spare, 0);
    const uint64_t bitsOffset = header.BitsOffset();
    // An offset at or past the end of the file copies nothing, and all glyphs stay blank.
    if (bitsOffset < size) {
        const uint64_t available = std::min<uint64_t>(glyphSize, size - bitsOffset);
        std::copy(data + bitsOffset, data + bitsOffset + available, glyphs.begin());
    }

    std::string faceName;
    // Stops at a zero byte, the end of the file or 31 characters; an offset past the end gives an
    // empty name.
    for (uint64_t pos = header.FaceOffset(); pos < size && faceName.size() < MaxFaceName; ++pos) {
        if (data[pos] == 0)
            break;
        faceName.push_back(static_cast<char>(data[pos]));
    }

    // Nothing from here on can throw, so the font changes as a whole or not at all.
    FHeader = header;
    FChars = chars;
    FGlyphData = std::move(glyphs);
    FGlyphDataSize = static_cast<uint32_t>(glyphSize);
    FFaceName = std::move(faceName);
}

// Reads from the stream's current position to its end, so the font must be the last thing in the
// stream.
void RasterFont::LoadFromStream(std::istream& stream) {
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(stream),
                                     std::istreambuf_iterator<char>()};
    LoadFromBytes(bytes.data(), bytes.size());
}

void RasterFont::LoadFromFile(const std::string& fileName) {
    // Binary mode matters where text mode translates line ends, as on Windows: the byte count
    // would no longer match the size in the header.
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw BoardError("Cannot open the font file " + fileName);
    LoadFromStream(in);
    if (in.bad())
        throw BoardError("Cannot read the font file " + fileName);
}

uint16_t RasterFont::Height() const {
    return FHeader.PixHeight();
}

uint8_t RasterFont::ByteColumns() const {
    return static_cast<uint8_t>((FHeader.MaxWidth() + 7) / 8);
}

// Does not count the spare zeros kept behind the glyphs.
uint32_t RasterFont::GlyphDataSize() const {
    return FGlyphDataSize;
}

uint8_t RasterFont::FirstChar() const {
    return FHeader.FirstChar();
}

uint8_t RasterFont::LastChar() const {
    return FHeader.LastChar();
}

uint16_t RasterFont::CharWidth(uint8_t ch) const {
    return FChars[ch].Width;
}

// The pointer goes into the font's own block and lasts until the next successful load or the end
// of the font.
const uint8_t* RasterFont::GlyphBits(uint8_t ch) const {
    if (FChars[ch].Width == 0)
        return nullptr;
    return FGlyphData.data() + (FChars[ch].Offset - FChars[FHeader.FirstChar()].Offset);
}

int32_t RasterFont::TextWidth(std::string_view text) const {
    // Any length: the sum is kept in 64 bits and capped.
    int64_t width = 0;
    // Plain char may be signed; without the cast, a code such as 0xE6 could become a negative
    // index.
    for (const char c : text)
        width += FChars[static_cast<uint8_t>(c)].Width;
    return static_cast<int32_t>(std::min<int64_t>(width, std::numeric_limits<int32_t>::max()));
}

} // namespace ledboard

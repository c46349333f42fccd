// The board image: the whole layout in the board's big-endian byte order,
// with pre-drawn glyphs, the fonts and the bitmap tables grouped by picture.

#include "BoardImageExport.h"

#include "BitmapTable.h"
#include "Utils.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace ledboard {

namespace {

namespace fs = std::filesystem;

// Windows-1250 upper case: ASCII and the accented letters.
char UpperCase1250(char c) {
    // Works on the unsigned value, because the accented letters lie above 0x7F and would be
    // negative in a signed char.
    const auto b = static_cast<uint8_t>(c);
    if (b >= 'a' && b <= 'z')
        return static_cast<char>(b - 0x20);
    switch (b) {
    case 0x9A: // s caron
    case 0x9C: // s acute
    case 0x9D: // t caron
    case 0x9E: // z caron
    case 0x9F: // z acute
        return static_cast<char>(b - 0x10);
    case 0xB3: // l stroke
        return static_cast<char>(0xA3);
    case 0xB9: // a ogonek
        return static_cast<char>(0xA5);
    case 0xBA: // s cedilla
        return static_cast<char>(0xAA);
    case 0xBE: // l caron
        return static_cast<char>(0xBC);
    case 0xBF: // z dot
        return static_cast<char>(0xAF);
    default:
        break;
    }
    // In this range the capitals sit 0x20 lower, as for ASCII. 0xF7 is the division sign and has
    // no capital.
    if (b >= 0xE0 && b <= 0xFE && b != 0xF7)
        return static_cast<char>(b - 0x20);
    return c;
}

// Collects the image in memory. At allows a byte already written to be filled in later; its
// reference must not be held across another append, which may move the buffer.
class ImageWriter {
public:
    void Byte(uint8_t value) { FBytes.push_back(value); }
    void Word(uint16_t value) { // big-endian
        FBytes.push_back(static_cast<uint8_t>(value >> 8));
        FBytes.push_back(static_cast<uint8_t>(value));
    }
    void Bytes(const uint8_t* data, std::size_t size) {
        FBytes.insert(FBytes.end(), data, data + size);
    }
    void Bytes(const std::vector<uint8_t>& data) { Bytes(data.data(), data.size()); }
    std::size_t Size() const { return FBytes.size(); }
    uint8_t& At(std::size_t pos) { return FBytes[pos]; }
    const std::vector<uint8_t>& Data() const { return FBytes; }

private:
    std::vector<uint8_t> FBytes;
};

[[noreturn]] void Limit(const std::string& message) {
    throw BoardError("Board image: " + message);
}

std::string UpperExtension(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    for (char& c : ext)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return ext;
}

bool FileExists(const std::string& path) {
    std::error_code error;
    // With the error_code overload a path that cannot be examined counts as missing instead of
    // throwing.
    return fs::is_regular_file(path, error);
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw BoardError("Cannot open the file " + path);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
    if (in.bad())
        throw BoardError("Cannot read the file " + path);
    return bytes;
}

// The region in which every glyph image is drawn.
Region ExtraRegion() {
    Region extra;
    extra.SetIdentifier("Extra");
    extra.SetPosition({0, 0});
    extra.SetFrame(DotRect::FromEdges(0, 0, 128, 16));
    extra.SetClipToFrame(true);
    extra.SetHorzAlign(0);
    // Values other than 0 and 1 leave the anchor as the top row in DrawRegionText, so with
    // position 0,0 and left alignment each glyph starts in the top left corner.
    extra.SetVertAlign(2);
    extra.SetFontIndex(0);
    extra.SetFormatText("%s");
    return extra;
}

// Appends one image of fixed size for each character from the font's first to its last. The
// caller's font object is reloaded for each file, and glyphs is the running total over all bitmap
// fonts.
void WriteGlyphImages(ImageWriter& out, const std::string& path, int width, int height,
                      RasterFont& font, const Region& extra, int& glyphs) {
    if (width < 1 || width > BoardImage::MaxGlyphImageWidth || height < 1 ||
        height > BoardImage::MaxGlyphImageHeight)
        Limit("glyph images hold a layout of at most 128 x 16 dots (256 bytes), but the layout "
              "is " +
              std::to_string(width) + " x " + std::to_string(height));
    font.LoadFromFile(path);
    std::vector<uint8_t> image(BoardImage::GlyphImageSize);
    for (int ch = font.FirstChar(); ch <= font.LastChar(); ++ch) {
        // The buffer is shared by all characters and DrawRegionText only sets dots, so without
        // clearing it each glyph would show the ones before it. On a layout smaller than the
        // maximum the unused tail stays zero.
        std::fill(image.begin(), image.end(), 0);
        DrawRegionText(image.data(), image.size(), width, height, extra,
                       std::string(1, static_cast<char>(ch)), font);
        out.Bytes(image);
    }
    glyphs += font.LastChar() - font.FirstChar() + 1;
    // The total is stored in a single byte, so the limit applies to all fonts together and not to
    // each one.
    if (glyphs > 255)
        Limit("at most 255 glyph images fit the image, the bitmap fonts have " +
              std::to_string(glyphs));
}

// One run of consecutive records with the same picture number: First is the record number it
// starts at, counted over all tables, and Sum a checksum over its records.
struct Group {
    uint16_t Picture = 0;
    int Count = 0;
    std::size_t First = 0;
    uint8_t Sum = 0;
};

// Groups and bitmap records of one table, continuing the image's numbering.
void AddTable(const std::string& path, std::vector<Group>& groups, std::vector<uint8_t>& records) {
    const BitmapTable table(path);
    if (table.IndexCount() == 0)
        throw BoardError("Board image: the bitmap table " + path + " has no entries");
    if (table.BitmapSize() > static_cast<int32_t>(BoardImage::MaxBitmapSize))
        Limit("a bitmap record holds at most 256 bitmap bytes, the bitmaps of " + path + " have " +
              std::to_string(table.BitmapSize()));
    TableBitmap bitmap;
    // Makes each table open its own group, even when its first picture equals the last one of the
    // table before. It also keeps groups.back() from being called on an empty vector.
    bool firstOfTable = true;
    for (int i = 0; i < table.IndexCount(); ++i) {
        const BitmapTableEntry entry = table.GetEntry(i);
        const uint16_t picture = ParsePictureNumber(entry.Name);
        // Records have a fixed size, so the bytes collected so far give the number of the next
        // record.
        std::size_t position = records.size() / BoardImage::BitmapRecordSize;
        if (firstOfTable || picture != groups.back().Picture) {
            if (position > 0xFFFF)
                Limit("a group's first bitmap must lie within the first 65536 records");
            groups.push_back({picture, 0, position, 0});
            firstOfTable = false;
        }
        // Starts as zeros, so a bitmap shorter than the record's space is padded. The layout is
        // the display code, the time with its high byte first, then the bitmap from byte 3.
        uint8_t record[BoardImage::BitmapRecordSize] = {};
        record[0] = ParseDisplayCode(entry.Params);
        const uint16_t time = ParseDisplayTime(entry.Params);
        record[1] = static_cast<uint8_t>(time >> 8);
        record[2] = static_cast<uint8_t>(time);
        table.GetBitmap(i, bitmap);
        std::copy(bitmap.begin(), bitmap.end(), record + 3);
        Group& group = groups.back();
        // The count goes into one byte of the image, so the 256th bitmap of a group is refused.
        if (++group.Count > 255)
            Limit("a group holds at most 255 bitmaps, picture " + std::to_string(picture) + " of " +
                  path + " has more");
        // Covers the whole record, padding included, and keeps only the low 8 bits.
        group.Sum = static_cast<uint8_t>(group.Sum + ByteSum(record, sizeof record));
        records.insert(records.end(), record, record + sizeof record);
    }
}

} // namespace

std::string FormatRegionText(const std::string& pattern, const std::string& text) {
    std::string_view format = pattern;
    std::string value = text;
    if (format.starts_with("\\u")) {
        format.remove_prefix(2);
        std::transform(value.begin(), value.end(), value.begin(), UpperCase1250);
    }
    std::string result;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            result.push_back(format[i]);
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            result.push_back('%');
            ++i;
            continue;
        }
        // %[-][width][.precision]s
        std::size_t j = i + 1;
        const bool left = j < format.size() && format[j] == '-';
        if (left)
            ++j;
        // Capping at 255 with every digit keeps a long number from overflowing and bounds the
        // padding.
        std::size_t width = 0;
        while (j < format.size() && format[j] >= '0' && format[j] <= '9')
            width = std::min<std::size_t>(width * 10 + (format[j++] - '0'), 255);
        // npos means no precision, which keeps the whole text. A point without digits means 0 and
        // inserts nothing.
        std::size_t precision = std::string::npos;
        if (j < format.size() && format[j] == '.') {
            precision = 0;
            ++j;
            while (j < format.size() && format[j] >= '0' && format[j] <= '9')
                precision = std::min<std::size_t>(precision * 10 + (format[j++] - '0'), 255);
        }
        // Only the percent sign is written and i stays on it, so the loop copies the following
        // characters as ordinary text: "5%d" comes out as "5%d".
        if (j >= format.size() || (format[j] != 's' && format[j] != 'S')) {
            result.push_back('%'); // not a text placeholder: kept as written
            continue;
        }
        // The text is cut first and padded afterwards: "%-5.3s" with "ABCDE" gives "ABC" and two
        // spaces.
        std::string field = value.substr(0, precision);
        if (field.size() < width) {
            const std::string pad(width - field.size(), ' ');
            field = left ? field + pad : pad + field;
        }
        result += field;
        // Moves to the closing s; the loop's own increment then steps past it.
        i = j;
    }
    return result;
}

// Sets the text's dots in a bitmap of 8-column strips, each holding boardHeight bytes from top to
// bottom. Existing dots are never cleared, so an empty picture must be zeroed by the caller.
void DrawRegionText(uint8_t* image, std::size_t imageSize, int boardWidth, int boardHeight,
                    const Region& region, const std::string& text, const RasterFont& font) {
    const int height = font.Height();
    const std::string shown = FormatRegionText(region.FormatText(), text);
    // Aligned by the width of the text as given: what the pattern adds or
    // upper-cases does not move the anchor.
    const int width = font.TextWidth(text);

    int x = region.Position().X;
    int y = region.Position().Y;
    // For 1 the position is the middle of the text, for 2 its right end; other values start the
    // text there.
    if (region.HorzAlign() == 1)
        x -= width / 2;
    else if (region.HorzAlign() == 2)
        x -= width;
    // For 0 the text ends in the row above the position. For 1, position 10 and height 8 give 10 -
    // 5 = 5 as the top row. Otherwise the position is the top row itself.
    if (region.VertAlign() == 0)
        y -= height;
    else if (region.VertAlign() == 1)
        y -= height / 2 + 1;

    const DotRect frame = region.Frame();
    int topRow = 0;
    int lastColumn = boardWidth - 1;
    int lastRow = boardHeight - 1;
    if (region.ClipToFrame()) {
        // Text starting left of the frame is moved to the frame's edge, not cut off, whereas rows
        // above the frame are dropped further down.
        x = std::max<int>(x, frame.X);
        topRow = std::max<int>(frame.Y, 0);
        lastColumn = std::min<int>(frame.LastColumn(), boardWidth - 1);
        lastRow = std::min<int>(frame.LastRow(), boardHeight - 1);
    }
    int skipped = 0;
    int startRow = y;
    // With y = -3 and a top row of 0, three glyph rows are skipped and glyph row 3 lands in board
    // row 0. Keeping the start at 0 or more also keeps the byte position below from going
    // negative.
    if (y < topRow) {
        skipped = topRow - y;
        startRow = topRow;
    }

    const std::size_t length = std::min<std::size_t>(shown.size(), 255);
    for (std::size_t n = 0; n < length; ++n) {
        const auto ch = static_cast<uint8_t>(shown[n]);
        const int charWidth = font.CharWidth(ch);
        const uint8_t* glyph = font.GlyphBits(ch);
        // A glyph that starts left of column 0 is left out whole, while one crossing the last
        // column is drawn in part.
        if (glyph && x >= 0 && x <= lastColumn) {
            // Only the character's own columns: the strips after them belong
            // to the next glyph, and padding bits are no dots.
            const int strips = (charWidth + 7) / 8;
            const int lastOwn = std::min(lastColumn, x + charWidth - 1);
            for (int r = skipped; r < height; ++r) {
                const int row = startRow + r - skipped;
                if (row > lastRow)
                    break;
                for (int k = 0; k < strips; ++k) {
                    // Glyph bits are stored by strip too: at height 16, bytes 0 to 15 are the left
                    // 8 columns and bytes 16 to 31 the next 8.
                    const uint8_t bits = glyph[static_cast<std::size_t>(k) * height + r];
                    int bit = 0;
                    for (; bit < 8; ++bit) {
                        const int column = x + k * 8 + bit;
                        if (column > lastOwn)
                            break;
                        if (!(bits & (0x80 >> bit)))
                            continue;
                        // Column 20, row 5 on a board 16 high gives byte 2 * 16 + 5 = 37 and mask
                        // 0x80 >> 4 = 0x08.
                        const std::size_t at =
                            static_cast<std::size_t>(column / 8) * boardHeight + row;
                        if (at < imageSize)
                            image[at] |= static_cast<uint8_t>(0x80 >> (column % 8));
                    }
                    // A bit below 8 means the loop stopped at the last allowed column; further
                    // strips lie even more to the right.
                    if (bit < 8)
                        break;
                }
            }
        }
        // Advances for characters that were not drawn as well, so the later ones keep their places
        // and may still come into view.
        x += charWidth;
    }
}

// Turns a little-endian font file into the board's byte order in place. Only header fields and the
// character table change; the glyph bits after the table stay as they are.
void ConvertFontToBoard(std::vector<uint8_t>& font) {
    if (font.size() < RasterFontHeader::Size)
        throw BoardError("Board image: a font file is shorter than its 118-byte header");
    const int first = font[95];
    const int last = font[96];
    // Each character has a 4-byte entry: characters 32 to 126 make 95 entries, 380 bytes. The max
    // turns a last character below the first into an empty table instead of a huge size.
    const std::size_t tableEnd =
        RasterFontHeader::Size + static_cast<std::size_t>(std::max(last - first + 1, 0)) * 4;
    if (tableEnd > font.size())
        throw BoardError("Board image: a font's character table runs past the end of its file");
    // These offsets hold 4-byte fields and the next list 2-byte fields. The two sets do not
    // overlap, and no field is turned twice.
    for (const std::size_t at : {2, 101, 105, 109, 113})
        std::reverse(font.begin() + at, font.begin() + at + 4);
    for (const std::size_t at : {68, 70, 72, 74, 76, 78, 83, 86, 88, 91, 93, 99})
        std::swap(font[at], font[at + 1]);
    // The length is given in 16-bit words, so 380 table bytes are passed as 190.
    SwapWords(font.data() + RasterFontHeader::Size, (tableEnd - RasterFontHeader::Size) / 2);
}

uint16_t ParsePictureNumber(const std::string& name) {
    // "ID_12.5" is cut to "12.5", then at the point to "12", giving picture 12; the number after
    // the point only orders the bitmaps within the picture.
    std::string number = name.find("ID_") != std::string::npos ? name.substr(3, 5) : name;
    const auto point = number.find('.');
    if (point != std::string::npos)
        number.erase(point);
    return static_cast<uint16_t>(StrToInt(number));
}

uint8_t ParseDisplayCode(const std::string& params) {
    const auto hash = params.find('#');
    // Two characters must follow the first #, the only one examined. "#13" gives 1 * 128 + 3 =
    // 131; a first digit other than 0 or 1, or a second outside 0 to 7, gives 0.
    if (hash == std::string::npos || hash + 2 >= params.size())
        return 0;
    const char high = params[hash + 1];
    const char low = params[hash + 2];
    if ((high != '0' && high != '1') || low < '0' || low > '7')
        return 0;
    return static_cast<uint8_t>((high - '0') * 128 + (low - '0'));
}

uint16_t ParseDisplayTime(const std::string& params) {
    auto mark = params.find("#T");
    if (mark == std::string::npos)
        mark = params.find("#t");
    if (mark == std::string::npos)
        return BoardImage::DefaultDisplayTime;
    int32_t time = 0;
    // At most five characters after the mark are read: "#T250" gives 250, and "#T70000" becomes
    // 70000 - 65536 = 4464 in the cast below.
    if (!TryStrToInt(std::string_view(params).substr(mark + 2, 5), time))
        return BoardImage::DefaultDisplayTime;
    // The record's 16-bit field keeps the low 16 bits of what was written.
    return static_cast<uint16_t>(time);
}

// Writes the resolution, the regions, the glyph images, the fonts and, if there are tables, the
// group directory and the bitmap records, in that order. Counts stored in one or two bytes are
// checked against their limit before the cast.
void SaveBoardImage(Layout& layout, std::ostream& stream) {
    // The image is built whole and written at once: an export that fails
    // leaves nothing half-written behind.
    ImageWriter out;
    const int width = layout.ResolutionX;
    const int height = layout.ResolutionY;
    out.Word(static_cast<uint16_t>(layout.ResolutionX));
    out.Word(static_cast<uint16_t>(layout.ResolutionY));

    if (layout.Regions.Count() > 255)
        Limit("at most 255 regions fit the image, the layout has " +
              std::to_string(layout.Regions.Count()));
    out.Byte(static_cast<uint8_t>(layout.Regions.Count()));
    std::ostringstream regionRecords;
    for (int i = 0; i < layout.Regions.Count(); ++i)
        layout.Regions.Objects(i)->SaveToStream(regionRecords);
    const std::string regionBytes = regionRecords.str();
    out.Bytes(reinterpret_cast<const uint8_t*>(regionBytes.data()), regionBytes.size());

    // The number of glyph images is known only after the fonts are drawn, so a zero byte holds its
    // place and is overwritten after the loop.
    const std::size_t glyphCountAt = out.Size();
    out.Byte(0);
    int glyphs = 0;
    int tables = 0;
    RasterFont font;
    const Region extra = ExtraRegion();
    // First pass over the bitmap files: fonts are drawn at once, tables only counted, because
    // their data belongs after the font files. Names without a file and other extensions are
    // passed over.
    for (const auto& name : layout.BitmapFiles) {
        const std::string path = NativeFileName(name);
        if (!FileExists(path))
            continue;
        const std::string ext = UpperExtension(path);
        if (ext == ".FNT")
            WriteGlyphImages(out, path, width, height, font, extra, glyphs);
        else if (ext == ".TBL")
            ++tables;
    }
    out.At(glyphCountAt) = static_cast<uint8_t>(glyphs);

    if (layout.FontFiles.size() > 255)
        Limit("at most 255 font files fit the image, the layout has " +
              std::to_string(layout.FontFiles.size()));
    out.Byte(static_cast<uint8_t>(layout.FontFiles.size()));
    for (const auto& name : layout.FontFiles) {
        const std::string path = NativeFileName(name);
        if (!FileExists(path))
            continue;
        std::vector<uint8_t> file = ReadWholeFile(path);
        ConvertFontToBoard(file);
        out.Bytes(file);
    }

    // Without any table this part is left out entirely, its group count included.
    if (tables > 0) {
        std::vector<Group> groups;
        std::vector<uint8_t> records;
        // The directory precedes the records in the image, so both are gathered over all tables
        // before either is written.
        for (const auto& name : layout.BitmapFiles) {
            const std::string path = NativeFileName(name);
            if (FileExists(path) && UpperExtension(path) == ".TBL")
                AddTable(path, groups, records);
        }
        if (groups.size() > 0xFFFF)
            Limit("at most 65535 bitmap groups fit the image, the tables have " +
                  std::to_string(groups.size()));
        out.Word(static_cast<uint16_t>(groups.size()));
        for (const Group& group : groups) {
            out.Word(group.Picture);
            out.Byte(static_cast<uint8_t>(group.Count));
            // The cast loses nothing, since AddTable refuses a group that starts beyond record
            // 65535.
            out.Word(static_cast<uint16_t>(group.First));
            out.Byte(group.Sum);
        }
        out.Bytes(records);
    }

    stream.write(reinterpret_cast<const char*>(out.Data().data()),
                 static_cast<std::streamsize>(out.Size()));
    if (!stream)
        throw BoardError("Board image: the stream could not be written");
}

} // namespace ledboard

// The older binary layout file: resolution text, 36-byte region records and
// the two file lists, all little-endian.

#include "BinaryLayoutFile.h"
#include "Utils.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace ledboard {

namespace {

constexpr std::size_t RegionRecordSize = 36;
constexpr std::size_t CountBlockSize = 6;

// Reads the file front to back; every read past the end is a clear error.
class LayoutReader {
public:
    // The data is not copied: the caller's buffer must outlive the reader and the pointers handed
    // out by Take.
    LayoutReader(const uint8_t* data, std::size_t size) : FData(data), FSize(size) {}

    // Cannot wrap below zero, because Take moves FPos only after checking that the step stays
    // within FSize.
    std::size_t Remaining() const { return FSize - FPos; }

    // All other reads go through here, so this is the one bounds check. Comparing with Remaining()
    // rather than adding to FPos avoids overflow for a huge count. The returned pointer is valid
    // for exactly count bytes.
    const uint8_t* Take(std::size_t count, const char* what) {
        if (count > Remaining())
            throw BoardError("Binary layout file: it ends in the " + std::string(what) + " (byte " +
                             std::to_string(FPos) + " of " + std::to_string(FSize) + ")");
        const uint8_t* p = FData + FPos;
        FPos += count;
        return p;
    }
    uint8_t Byte(const char* what) { return *Take(1, what); }
    // A short text: its length byte, then that many characters.
    std::string ShortString(const char* what) {
        const std::size_t length = Byte(what);
        const auto* p = Take(length, what);
        return std::string(reinterpret_cast<const char*>(p), length);
    }
    // A count block: a signed 16-bit count and four unused bytes.
    int16_t Count(const char* what) {
        const uint8_t* p = Take(CountBlockSize, what);
        // The cast makes the count signed: bytes FF FF give -1, which the callers' loops treat as
        // an empty list.
        return static_cast<int16_t>(p[0] | (p[1] << 8));
    }

private:
    const uint8_t* FData;
    std::size_t FSize;
    std::size_t FPos = 0;
};

int16_t Int16At(const uint8_t* p) {
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}

// A length byte larger than its field is cut to the field.
std::string FixedText(const uint8_t* lengthByte, std::size_t field) {
    // The text starts one byte after its length, so a field of 6 takes up 7 bytes. The cut keeps a
    // bad length from pulling in the bytes of the next field.
    const std::size_t length = std::min<std::size_t>(*lengthByte, field);
    return std::string(reinterpret_cast<const char*>(lengthByte + 1), length);
}

// Picks the fields out of one 36-byte record by fixed offset; the caller must supply the whole
// record. The identifier covers bytes 2 to 8 and the format text bytes 28 to 35, each with its
// length byte first. Bytes 0, 1, 22's neighbours 24 and 26 are not read.
std::unique_ptr<Region> RegionFromRecord(const uint8_t* r) {
    auto region = std::make_unique<Region>();
    region->SetIdentifier(FixedText(r + 2, 6));
    region->SetPosition({Int16At(r + 9), Int16At(r + 11)});
    region->SetFrame(
        DotRect::FromEdges(Int16At(r + 13), Int16At(r + 15), Int16At(r + 17), Int16At(r + 19)));
    region->SetClipToFrame(Int16At(r + 21) != 0);
    region->SetHorzAlign(r[23]);
    region->SetVertAlign(r[25]);
    region->SetFontIndex(r[27]);
    region->SetFormatText(FixedText(r + 28, 7));
    return region;
}

// Replaces the list instead of adding to it. A failure part way leaves the names read so far in
// place.
void ReadFileList(LayoutReader& reader, std::vector<std::string>& list, const char* what) {
    list.clear();
    const int count = reader.Count(what);
    // Every name takes at least its length byte.
    if (count > 0 && static_cast<std::size_t>(count) > reader.Remaining())
        throw BoardError("Binary layout file: " + std::to_string(count) + " " + what +
                         " do not fit in the rest of the file");
    for (int i = 0; i < count; ++i)
        list.push_back(reader.ShortString(what));
}

} // namespace

void LoadBinaryLayout(Layout& layout, const uint8_t* data, std::size_t size) {
    LayoutReader reader(data, size);

    // "128 x 16": the width is the text before the x less its last character.
    const std::string resolution = reader.ShortString("resolution text");
    // In "128 x 16" the x is at index 4, so the width is substr(0, 3), "128", and the height is "
    // 16" with its leading space. Without an x the whole text is taken as the height and the width
    // text is empty.
    const auto x = resolution.find('x');
    const std::string width = x == std::string::npos || x == 0 ? "" : resolution.substr(0, x - 1);
    const std::string height = x == std::string::npos ? resolution : resolution.substr(x + 1);
    layout.ResolutionX = static_cast<int16_t>(StrToInt(width));
    layout.ResolutionY = static_cast<int16_t>(StrToInt(height));

    layout.Regions.Clear();
    const int count = reader.Count("region count");
    // Checked before the loop, so an impossible count fails before any region is added. By then
    // the resolution is already replaced and the old regions are gone.
    if (count > 0 && static_cast<std::size_t>(count) * RegionRecordSize > reader.Remaining())
        throw BoardError("Binary layout file: " + std::to_string(count) +
                         " regions do not fit in the rest of the file");
    for (int i = 0; i < count; ++i) {
        auto region = RegionFromRecord(reader.Take(RegionRecordSize, "regions"));
        // The identifier is copied first, because the region is given away in the same call that
        // needs its name.
        const std::string name = region->Identifier();
        layout.AddRegion(name, std::move(region));
    }

    // A single byte follows the regions and each file list. It must be present, even the one after
    // the last list, or the load fails.
    reader.Byte("unused byte after the regions");
    ReadFileList(reader, layout.BitmapFiles, "bitmap files");
    layout.DoChange();
    reader.Byte("unused byte after the bitmap files");
    ReadFileList(reader, layout.FontFiles, "font files");
    layout.DoChange();
    reader.Byte("unused byte after the font files");
    // Comes after the DoChange calls, so that a layout just loaded counts as unmodified whatever
    // they set.
    layout.Modified = false;
}

void LoadBinaryLayoutFile(Layout& layout, const std::string& fileName) {
    std::ifstream in(NativeFileName(fileName), std::ios::binary);
    if (!in)
        throw BoardError("Cannot open the layout file " + fileName);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    if (in.bad())
        throw BoardError("Cannot read the layout file " + fileName);
    LoadBinaryLayout(layout, bytes.data(), bytes.size());
    // Set only once the load has succeeded; after an exception the layout still carries its
    // earlier file name.
    layout.FileName = fileName;
    layout.Modified = false;
}

} // namespace ledboard

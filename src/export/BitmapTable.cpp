/*
 * Reads a bitmap table into a directory of entries and hands out single bitmaps by their place in
 * a sorted index. Both load methods pass the raw bytes to Parse, which checks them and replaces
 * the directory only when everything has succeeded. The table's source is recorded afterwards, as
 * a file name or as a copy of the bytes, and GetBitmap uses it to fetch the bits at an entry's
 * offset. Positions given by callers refer to the sorted index, not to file order.
 */
#include "BitmapTable.h"

#include "Utils.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace ledboard {

namespace {

// The two text fields together fill the 32-byte name block: 8 bytes of name, then 24 of
// parameters.
constexpr std::size_t NameLength = 8;
constexpr std::size_t ParamsLength = 24;

// Table words are little-endian: bytes 10 00 give 16.
uint16_t Word(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// A text field of the name block: up to its first zero byte, where $FF
// counts as zero.
std::string BlockText(const uint8_t* p, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length && p[i] != 0 && p[i] != 0xFF; ++i)
        text.push_back(static_cast<char>(p[i]));
    return text;
}

char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Keys compare without regard to ASCII case.
bool KeyLess(const std::string& a, const std::string& b) {
    // Compares as unsigned, so that bytes from 0x80 up sort after ASCII even where char is signed.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(UpperAscii(x)) <
               static_cast<unsigned char>(UpperAscii(y));
    });
}

std::string IndexError(int index) {
    return "List index out of bounds (" + std::to_string(index) + ")";
}

} // namespace

BitmapTableHeader::BitmapTableHeader() {
    FData[0] = 'T';
    FData[1] = 'I';
}

uint16_t BitmapTableHeader::Width() const {
    return Word(&FData[11]);
}

uint16_t BitmapTableHeader::Height() const {
    return Word(&FData[13]);
}

void BitmapTableHeader::LoadFromBytes(const uint8_t* data, std::size_t size) {
    if (size < Size)
        throw BoardError("The bitmap table is shorter than its 20-byte header");
    std::copy(data, data + Size, FData.begin());
}

BitmapTable::BitmapTable(const std::string& fileName) {
    LoadFromFile(fileName);
}

std::string BitmapTable::SortKey(const std::string& name) {
    // The part after the point is padded on its left to three digits, so that comparing text
    // orders it by number: "12.5" becomes "12.005" and "12.10" becomes "12.010", whereas unpadded
    // "12.10" would come first. Three or more digits stay as they are. The part before the point
    // is not padded, so "12" sorts before "7".
    std::string key = name;
    const auto id = key.find("ID_");
    if (id != std::string::npos)
        key.erase(id, 3);
    const auto point = key.find('.');
    if (point != std::string::npos) {
        const std::size_t after = key.size() - point - 1;
        if (after < 3)
            key.insert(point + 1, 3 - after, '0');
    }
    return key;
}

void BitmapTable::Parse(const uint8_t* data, std::size_t size, const std::string& what) {
    BitmapTableHeader header;
    // Also protects the subtraction for the body size below, which would wrap for a shorter file.
    if (size < BitmapTableHeader::Size)
        throw BoardError(what + ": the file is shorter than its 20-byte header");
    header.LoadFromBytes(data, size);
    if (header.Width() == 0 || header.Height() == 0)
        throw BoardError(what + ": the bitmaps have no width or no height (" +
                         std::to_string(header.Width()) + " x " + std::to_string(header.Height()) +
                         ")");

    // Each bitmap row takes up whole bytes: a width of 12 needs 2 bytes, so 16 rows make 32.
    const std::size_t bitmapSize =
        static_cast<std::size_t>((header.Width() + 7) / 8) * header.Height();
    const std::size_t entrySize = bitmapSize + NameBlockSize;
    const std::size_t body = size - BitmapTableHeader::Size;
    // With 32-byte bitmaps an entry takes 64 bytes. A body of 164 bytes gives 2 entries and a rest
    // of 36, which is a name block plus 4 of 32 bitmap bytes and is refused; a rest of 31 or less
    // is ignored.
    const std::size_t count = body / entrySize;
    // A rest that holds a whole name block is an entry whose bitmap was cut
    // off; anything shorter is only padding after the last entry.
    if (body % entrySize >= NameBlockSize)
        throw BoardError(what + ": the last entry is cut short (" +
                         std::to_string(body % entrySize - NameBlockSize) + " of " +
                         std::to_string(bitmapSize) + " bitmap bytes)");
    // Offsets are stored as int32_t, so a larger file could not be addressed.
    if (size > static_cast<std::size_t>(INT32_MAX))
        throw BoardError(what + ": the file is larger than 2 GB");

    std::vector<BitmapTableEntry> entries(count);
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(count);
    std::size_t pos = BitmapTableHeader::Size;
    for (std::size_t i = 0; i < count; ++i) {
        entries[i].Name = BlockText(data + pos, NameLength);
        entries[i].Params = BlockText(data + pos + NameLength, ParamsLength);
        // Counted from the start of the file, header included, so that GetBitmap can use it
        // unchanged for both a seek and the memory copy.
        entries[i].Offset = static_cast<int32_t>(pos + NameBlockSize);
        keys.emplace_back(SortKey(entries[i].Name), i);
        pos += entrySize;
    }
    // Sorted by key; of entries with the same key only the first is indexed.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return KeyLess(a.first, b.first); });
    // The stable sort keeps equal keys in file order, so the entry kept is the earliest in the
    // file. "ID_5.5" and "ID_5.005" share the key "5.005"; the later one stays in FEntries but
    // cannot be reached through the index.
    std::vector<std::size_t> index;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (i == 0 || KeyLess(keys[i - 1].first, keys[i].first))
            index.push_back(keys[i].second);

    // Members change only from here on, after the last check that can throw; this is what lets a
    // failed load keep the earlier table.
    FHeader = header;
    FBitmapSize = static_cast<int32_t>(std::min<std::size_t>(bitmapSize, INT32_MAX));
    FEntries = std::move(entries);
    FIndex = std::move(index);
}

void BitmapTable::LoadFromFile(const std::string& fileName) {
    std::error_code error;
    // Tested before the name comparison, so even a table already loaded raises the error once its
    // file is gone.
    if (!std::filesystem::is_regular_file(fileName, error))
        throw BoardError("Plik \r\r   " + fileName + "\r\rnie istnieje.");
    if (!FInMemory && fileName == FFileName)
        return;
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw BoardError("Cannot open the bitmap table " + fileName);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    if (in.bad())
        throw BoardError("Cannot read the bitmap table " + fileName);
    Parse(bytes.data(), bytes.size(), "Bitmap table " + fileName);
    // The source changes only after Parse has succeeded, to match the directory it just stored.
    FFileName = fileName;
    FMemory.clear();
    FInMemory = false;
}

void BitmapTable::LoadFromBytes(const uint8_t* data, std::size_t size) {
    Parse(data, size, "Bitmap table");
    // Keeps its own copy, so the caller may release the buffer after the call.
    FMemory.assign(data, data + size);
    FFileName.clear();
    FInMemory = true;
}

const BitmapTableEntry& BitmapTable::IndexedEntry(int index) const {
    // The negative test must come before the cast, which would turn -1 into a huge position.
    if (index < 0 || static_cast<std::size_t>(index) >= FIndex.size())
        throw ListIndexError(IndexError(index));
    return FEntries[FIndex[static_cast<std::size_t>(index)]];
}

void BitmapTable::GetEntry(int index, BitmapTableEntry& entry) const {
    entry = IndexedEntry(index);
}

BitmapTableEntry BitmapTable::GetEntry(int index) const {
    return IndexedEntry(index);
}

void BitmapTable::GetBitmap(int index, TableBitmap& bitmap) const {
    const BitmapTableEntry& entry = IndexedEntry(index);
    const auto size = static_cast<std::size_t>(FBitmapSize);
    bitmap.assign(size, 0);
    if (FInMemory) {
        // Parse saw every entry whole.
        std::copy_n(FMemory.begin() + entry.Offset, size, bitmap.begin());
        return;
    }
    // Bitmaps stay on disk; the file is read again for each one.
    std::ifstream in(FFileName, std::ios::binary);
    // The offsets date from the load. If the file has since become too short for this bitmap, the
    // read falls short and the check below throws.
    in.seekg(entry.Offset);
    in.read(reinterpret_cast<char*>(bitmap.data()), static_cast<std::streamsize>(size));
    if (!in || static_cast<std::size_t>(in.gcount()) != size)
        throw BoardError("Cannot read bitmap " + entry.Name + " of the bitmap table " + FFileName);
}

} // namespace ledboard

#pragma once
// Bitmap tables (.TBL): a 20-byte header with the bitmap size, then entries
// of a 32-byte name block (name, parameter text) and one bitmap each. The
// index orders the entries by a key made from their names (ID_12.5 -> 12.005).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ledboard {

class BitmapTableHeader {
public:
    static constexpr std::size_t Size = 20;
    BitmapTableHeader(); // "TI", then zeros

    uint16_t Width() const;
    uint16_t Height() const;
    const std::array<uint8_t, Size>& Data() const { return FData; }

    // Reads the 20 header bytes; throws BoardError when fewer remain.
    void LoadFromBytes(const uint8_t* data, std::size_t size);

private:
    std::array<uint8_t, Size> FData{};
};

struct BitmapTableEntry {
    std::string Name;   // at most 8 characters
    std::string Params; // at most 24 characters
    int32_t Offset = 0; // of the bitmap bytes in the file
};

using TableBitmap = std::vector<uint8_t>;

class BitmapTable {
public:
    static constexpr std::size_t NameBlockSize = 32;

    BitmapTable() = default;
    // Create(FileName): loads the table at once.
    explicit BitmapTable(const std::string& fileName);

    // Reads the table's directory. A missing file raises
    // "Plik \r\r   %s\r\rnie istnieje."; a malformed one a clear BoardError.
    // Loading the name already loaded does nothing. A failed load keeps
    // what was loaded before.
    void LoadFromFile(const std::string& fileName);
    // The same from a table held in memory; GetBitmap then reads from it.
    void LoadFromBytes(const uint8_t* data, std::size_t size);

    // Entry and bitmap at a position of the sorted index (from 0); throw
    // ListIndexError beyond the index.
    void GetEntry(int index, BitmapTableEntry& entry) const;
    BitmapTableEntry GetEntry(int index) const;
    void GetBitmap(int index, TableBitmap& bitmap) const;

    int32_t Count() const { return static_cast<int32_t>(FEntries.size()); }
    // Entries in the index: fewer than Count when sort keys repeat.
    int32_t IndexCount() const { return static_cast<int32_t>(FIndex.size()); }
    int32_t BitmapSize() const { return FBitmapSize; }
    const BitmapTableHeader& Header() const { return FHeader; }
    const std::string& FileName() const { return FFileName; }

    // ID_12.5 -> "12.005", ID_7 -> "7".
    static std::string SortKey(const std::string& name);

private:
    void Parse(const uint8_t* data, std::size_t size, const std::string& what);
    const BitmapTableEntry& IndexedEntry(int index) const;

    BitmapTableHeader FHeader;
    int32_t FBitmapSize = 0;
    std::string FFileName;
    std::vector<BitmapTableEntry> FEntries; // file order
    std::vector<std::size_t> FIndex;        // entry numbers in key order
    std::vector<uint8_t> FMemory;           // the table when loaded from bytes
    bool FInMemory = false;
};

} // namespace ledboard

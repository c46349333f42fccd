/*
 * Checks a table of named bitmaps: its header, how entries are counted and located, the order in
 * which they are indexed, and the refusal of damaged input. Most tests build the bytes with
 * TblBuilder and load them from memory; the file tests also show what is read at load time and
 * what only when a bitmap is fetched. GetEntry and GetBitmap take a position in key order, not in
 * file order, so expected indexes follow from the sort keys.
 */
#include "BitmapTable.h"
#include "FileBuilders.h"
#include "TempDir.h"
#include "Utils.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace ledboard;

namespace {

BitmapTable FromBytes(const Bytes& bytes) {
    BitmapTable table;
    table.LoadFromBytes(bytes.data(), bytes.size());
    return table;
}

std::string AsString(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(TabloBitmaps, NewHeader) {
    const BitmapTableHeader header;
    EXPECT_EQ(header.Data()[0], 'T');
    EXPECT_EQ(header.Data()[1], 'I');
    EXPECT_EQ(header.Data()[2], 0);
    EXPECT_EQ(header.Width(), 0);
}

// A row takes whole bytes, so the size is the width divided by 8 and rounded up, times the height:
// 17 x 16 gives 3 * 16 = 48, and 9 x 3 gives 2 * 3 = 6.
TEST(TabloBitmaps, BitmapSizeAndCount) {
    for (const auto& [width, height, size] :
         {std::tuple{16, 16, 32}, std::tuple{17, 16, 48}, std::tuple{1, 1, 1}, std::tuple{8, 3, 3},
          std::tuple{9, 3, 6}}) {
        TblBuilder b;
        b.Width = static_cast<uint16_t>(width);
        b.Height = static_cast<uint16_t>(height);
        const auto table = FromBytes(b.Add("ID_1").Add("ID_2").Build());
        EXPECT_EQ(table.BitmapSize(), size) << width << "x" << height;
        EXPECT_EQ(table.Count(), 2);
        EXPECT_EQ(table.Header().Width(), width);
    }
    EXPECT_EQ(FromBytes(TblBuilder().Build()).Count(), 0); // just the header

    // A rest shorter than a name block is padding.
    Bytes padded = TblBuilder().Add("ID_1").Add("ID_2").Build();
    // Ten bytes cannot hold a 32-byte name block and are ignored. From 32 extra bytes on, the rest
    // would count as another entry and its missing bitmap as an error.
    padded.insert(padded.end(), 10, 0);
    EXPECT_EQ(FromBytes(padded).Count(), 2);
}

// An entry here is a name block of 32 bytes, 8 for the name and 24 for the parameters, followed by
// 32 bitmap bytes.
TEST(TabloBitmaps, EntriesNamesParamsAndOffsets) {
    Bytes bytes = TblBuilder().Add("ID_12", "#12 #T02000", 0x40).Add("ID_3.4", "", 0x80).Build();
    // A name block made of $FF bytes.
    Bytes ff(32, 0xFF);
    // The first 32 bytes stay $FF and the bitmap behind them is filled with $11, so the two parts
    // can be told apart. Such a name block reads as an empty name with empty parameters.
    ff.resize(32 + 32, 0x11);
    bytes.insert(bytes.end(), ff.begin(), ff.end());
    // Names and parameters that fill their fields have no zero byte.
    Bytes full(32, 0);
    // With no zero byte to end them, the texts must stop at the field width, or the name would run
    // on into the parameters and those into the bitmap.
    std::fill(full.begin(), full.begin() + 8, 'N');
    std::fill(full.begin() + 8, full.end(), 'p');
    full.resize(64, 0x22);
    bytes.insert(bytes.end(), full.begin(), full.end());

    const auto table = FromBytes(bytes);
    ASSERT_EQ(table.Count(), 4);
    ASSERT_EQ(table.IndexCount(), 4);
    // Key order: "" (the $FF entry), "12", "3.004", "NNNNNNNN".
    EXPECT_EQ(table.GetEntry(0).Name, "");
    EXPECT_EQ(table.GetEntry(0).Params, "");
    const BitmapTableEntry e12 = table.GetEntry(1);
    EXPECT_EQ(e12.Name, "ID_12");
    EXPECT_EQ(e12.Params, "#12 #T02000");
    // The offset points to the bitmap, not to the name block: 20 header bytes plus 32. The next
    // entry starts 64 bytes further on.
    EXPECT_EQ(e12.Offset, 20 + 32);
    EXPECT_EQ(table.GetEntry(2).Name, "ID_3.4");
    EXPECT_EQ(table.GetEntry(2).Offset, 20 + 64 + 32);
    EXPECT_EQ(table.GetEntry(3).Name, "NNNNNNNN");
    EXPECT_EQ(table.GetEntry(3).Params, std::string(24, 'p'));

    TableBitmap bitmap;
    table.GetBitmap(1, bitmap);
    ASSERT_EQ(bitmap.size(), 32u);
    EXPECT_EQ(bitmap[0], 0x40);
    EXPECT_EQ(bitmap[31], 0x40 + 31);
    // Index 0 is the third entry in the file. Its empty key sorts first, which shows that
    // GetBitmap uses the same order as GetEntry.
    table.GetBitmap(0, bitmap);
    EXPECT_EQ(bitmap, TableBitmap(32, 0x11));
    EXPECT_THROW(table.GetEntry(4), ListIndexError);
    EXPECT_THROW(table.GetBitmap(-1, bitmap), ListIndexError);
}

// "ID_" is removed wherever it stands, and the text after the first dot is filled with zeros on
// the left to three characters. That explains the odd rows: in 1.2.3 the rest "2.3" already has
// three characters, while in 4.5. the rest "5." has two and becomes "05.".
TEST(TabloBitmaps, SortKeys) {
    for (const auto& [name, key] :
         {std::pair{"ID_12.5", "12.005"}, std::pair{"ID_12.45", "12.045"}, std::pair{"ID_7", "7"},
          std::pair{"ID_3.100", "3.100"}, std::pair{"ID_3.", "3.000"}, std::pair{"X_ID_1", "X_1"},
          std::pair{"", ""}, std::pair{"1.2.3", "1.2.3"}, std::pair{"ID_4.5.", "4.05."}})
        EXPECT_EQ(BitmapTable::SortKey(name), key) << name;
}

// The padded keys are 3, 3.002 and 3.010, so ID_3.2 comes before ID_3.10; compared as plain text
// it would come after. Of two entries with one key, the earlier in the file stays.
TEST(TabloBitmaps, IndexFollowsKeysAndSkipsRepeatedKeys) {
    const auto table = FromBytes(TblBuilder()
                                     .Add("ID_3.10")
                                     .Add("ID_3.2")
                                     .Add("ID_3")
                                     .Add("id_3", "", 9)
                                     .Add("ID_3.02")
                                     .Build());
    // Count covers the entries in the file, IndexCount those that can be reached by index, so
    // loops over GetEntry need the latter.
    EXPECT_EQ(table.Count(), 5);
    // ID_3.02 has the key of ID_3.2 (3.002) and is left out; "ID_" is
    // removed only as written, so id_3 keeps its whole name as key.
    ASSERT_EQ(table.IndexCount(), 4);
    EXPECT_EQ(table.GetEntry(0).Name, "ID_3");
    EXPECT_EQ(table.GetEntry(1).Name, "ID_3.2");
    EXPECT_EQ(table.GetEntry(2).Name, "ID_3.10");
    EXPECT_EQ(table.GetEntry(3).Name, "id_3");
}

TEST(TabloBitmaps, FileLoadsOnceAndReadsBitmapsFromDisk) {
    TempDir dir;
    const std::string path = dir.Write("t.tbl", AsString(TblBuilder().Add("ID_1", "", 5).Build()));
    BitmapTable table(path);
    EXPECT_EQ(table.FileName(), path);
    EXPECT_EQ(table.Count(), 1);

    // The same name again is not read again, another name is.
    dir.Write("t.tbl", AsString(TblBuilder().Add("ID_1", "", 7).Add("ID_2").Build()));
    table.LoadFromFile(path);
    // The file now holds two entries, but the table still describes the first version. Calling
    // LoadFromFile with the same name is no way to refresh it.
    EXPECT_EQ(table.Count(), 1);
    TableBitmap bitmap;
    table.GetBitmap(0, bitmap); // but bitmaps come from the file as it is now
    EXPECT_EQ(bitmap[0], 7);

    const std::string other = dir.Write("u.tbl", AsString(TblBuilder().Add("ID_9").Build()));
    table.LoadFromFile(other);
    EXPECT_EQ(table.GetEntry(0).Name, "ID_9");

    // A file cut after loading: a clear error, not a short bitmap.
    std::filesystem::resize_file(other, 30);
    EXPECT_THROW(table.GetBitmap(0, bitmap), BoardError);
}

TEST(TabloBitmaps, MissingFile) {
    BitmapTable table;
    const std::string path = "/no/such/file.tbl";
    try {
        table.LoadFromFile(path);
        FAIL();
    } catch (const BoardError& e) {
        // The whole text is compared, including the \r breaks, so a change in wording or spacing
        // fails here.
        EXPECT_EQ(std::string(e.what()), "Plik \r\r   " + path + "\r\rnie istnieje.");
    }
    EXPECT_EQ(table.Count(), 0);
}

struct BadTable {
    const char* name;
    Bytes bytes;
    const char* message;
};

class TabloBitmapsBadInput : public testing::TestWithParam<BadTable> {};

// Starts from a table with one good entry, because a failed load must leave the old content
// usable. The input therefore has to be checked before anything in the table is replaced.
TEST_P(TabloBitmapsBadInput, ClearErrorAndTableUnchanged) {
    BitmapTable table = FromBytes(TblBuilder().Add("ID_1").Build());
    try {
        table.LoadFromBytes(GetParam().bytes.data(), GetParam().bytes.size());
        FAIL() << "no exception";
    } catch (const BoardError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
    EXPECT_EQ(table.Count(), 1);
    EXPECT_EQ(table.GetEntry(0).Name, "ID_1");
    EXPECT_EQ(table.BitmapSize(), 32);
}

// Has a header and no entries, which is enough because a zero dimension is refused even when there
// is nothing to draw.
Bytes WithSize(uint16_t width, uint16_t height) {
    TblBuilder b;
    b.Width = width;
    b.Height = height;
    return b.Build();
}

// Works on its own copy. The cut must not exceed the size, since the unsigned subtraction would
// wrap to a huge length.
Bytes Cut(Bytes bytes, std::size_t by) {
    bytes.resize(bytes.size() - by);
    return bytes;
}

// Two entries take 20 + 2 * 64 = 148 bytes, so one byte less leaves 31 of the last 32 bitmap
// bytes. One entry cut by 32 ends right after its name block at byte 52. That is an error with 0
// of 32 bytes, not padding, because the name block is complete.
INSTANTIATE_TEST_SUITE_P(
    Files, TabloBitmapsBadInput,
    testing::Values(BadTable{"Empty", {}, "shorter than its 20-byte header"},
                    BadTable{"Header19", Bytes(19, 0), "shorter than its 20-byte header"},
                    BadTable{"ZeroWidth", WithSize(0, 16), "no width or no height (0 x 16)"},
                    BadTable{"ZeroHeight", WithSize(16, 0), "no width or no height (16 x 0)"},
                    BadTable{"LastBitmapCut", Cut(TblBuilder().Add("a").Add("b").Build(), 1),
                             "the last entry is cut short (31 of 32 bitmap bytes)"},
                    BadTable{"OnlyNameBlock", Cut(TblBuilder().Add("a").Build(), 32),
                             "cut short (0 of 32"}),
    [](const testing::TestParamInfo<BadTable>& info) { return info.param.name; });

} // namespace

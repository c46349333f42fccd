/*
 * Checks the reader of binary layout files, from the resolution text through the regions to the
 * bitmap and font file lists. Sample builds one well-formed byte image, and Load feeds it to a
 * Layout from memory. The failure tests damage that image at fixed offsets and look for a fitting
 * BoardError. Those offsets depend on the exact content of Sample, so a change to its resolution
 * text, region count or first bitmap name shifts them.
 */
#include "FileBuilders.h"
#include "BinaryLayoutFile.h"
#include "Layout.h"
#include "TempDir.h"
#include "Utils.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ledboard;

namespace {

BinaryLayoutBuilder Sample() {
    BinaryLayoutBuilder b;
    b.Resolution = "192 x 32";
    b.Regions.push_back({"BusNo", 20, 0, 0, 0, 39, 31, 1, 1, 2, 0, "%s"});
    // The value 0x100 has a zero low byte but must read back as 1, so a reader that looks at the
    // low byte alone fails here. The negative first number checks that the sign is kept.
    b.Regions.push_back({"Time", -5, 16, 150, 16, 191, 31, 0x100, 2, 0, 3, "\\u%s"});
    b.Regions.push_back({"Q", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ""});
    b.BitmapFiles = {"a.tbl", "b.fnt"};
    b.FontFiles = {"c:\\f\\x.fnt"};
    return b;
}

void Load(Layout& config, const Bytes& bytes) {
    LoadBinaryLayout(config, bytes.data(), bytes.size());
}

TEST(BinaryLayout, ReadsEverything) {
    Layout config;
    // Set beforehand so that the later check proves that loading clears the flag.
    config.Modified = true;
    Load(config, Sample().Build());
    EXPECT_EQ(config.ResolutionX, 192);
    EXPECT_EQ(config.ResolutionY, 32);
    ASSERT_EQ(config.Regions.Count(), 3);
    EXPECT_EQ(config.Regions.Strings(0), "BusNo");
    EXPECT_EQ(config.Regions.Objects(0)->AsText(), "20,0,0,0,39,31,1,1,2,0,%s");
    EXPECT_EQ(config.Regions.Strings(1), "Time");
    EXPECT_EQ(config.Regions.Objects(1)->AsText(), "-5,16,150,16,191,31,1,2,0,3,\\u%s");
    EXPECT_EQ(config.Regions.Objects(2)->AsText(), "0,0,0,0,0,0,0,0,0,0,");
    EXPECT_EQ(config.BitmapFiles, (std::vector<std::string>{"a.tbl", "b.fnt"}));
    EXPECT_EQ(config.FontFiles, (std::vector<std::string>{"c:\\f\\x.fnt"}));
    EXPECT_FALSE(config.Modified);

    // Loaded regions are in the change chain.
    config.Regions.Objects(2)->SetIdentifier("QList");
    EXPECT_EQ(config.Regions.Strings(2), "QList");
    EXPECT_TRUE(config.Modified);
}

// The config is loaded twice, so appending instead of replacing would show as 6 regions and 4
// bitmap files. Only the file variant sets FileName.
TEST(BinaryLayout, ReplacesRegionsAndListsFromAFile) {
    TempDir dir;
    const Bytes bytes = Sample().Build();
    const std::string path = dir.Write("old.lay", std::string(bytes.begin(), bytes.end()));
    Layout config;
    Load(config, bytes);
    LoadBinaryLayoutFile(config, path);
    EXPECT_EQ(config.Regions.Count(), 3);
    EXPECT_EQ(config.BitmapFiles.size(), 2u);
    EXPECT_EQ(config.FileName, path);
    EXPECT_THROW(LoadBinaryLayoutFile(config, dir.File("missing.lay")), BoardError);
}

// The count 0xFFFF is -1 as a signed 16-bit number and means no regions. It is not an error,
// unlike a large positive count that the file cannot hold.
TEST(BinaryLayout, CountOfFFFFReadsNoRegions) {
    BinaryLayoutBuilder b;
    b.RegionCount = -1;
    Bytes bytes = b.Build();
    bytes[9] = 0xFF; // count bytes of the region block
    bytes[10] = 0xFF;
    Layout config;
    Load(config, bytes);
    EXPECT_EQ(config.ResolutionX, 128);
    EXPECT_EQ(config.ResolutionY, 16);
    EXPECT_EQ(config.Regions.Count(), 0);
}

TEST(BinaryLayout, LengthBytesBeyondTheirFieldsAreCut) {
    BinaryLayoutBuilder b;
    // The trailing 200 and 9 are length bytes greater than the texts they belong to. The reader
    // has to limit them to the field size, or it would take in the bytes that follow.
    b.Regions.push_back({"ABCDEF", 1, 2, 3, 4, 5, 6, 1, 0, 0, 0, "1234567", 200, 9});
    Layout config;
    Load(config, b.Build());
    ASSERT_EQ(config.Regions.Count(), 1);
    EXPECT_EQ(config.Regions.Strings(0), "ABCDEF");
    EXPECT_EQ(config.Regions.Objects(0)->FormatText(), "1234567");
}

struct BadLayout {
    const char* name;
    // Edits a fresh copy of the sample bytes, so cases do not affect one another.
    std::function<void(Bytes&)> damage;
    // Needs to be only a part of the exception text.
    const char* message;
};

class BinaryLayoutBadInput : public testing::TestWithParam<BadLayout> {};

TEST_P(BinaryLayoutBadInput, ClearError) {
    Bytes bytes = Sample().Build();
    GetParam().damage(bytes);
    Layout config;
    try {
        Load(config, bytes);
        FAIL() << "no exception";
    } catch (const BoardError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
    EXPECT_TRUE(config.FileName.empty());
}

// Offsets follow from the sample: one length byte and the 8 characters of "192 x 32" put the
// region count at bytes 9 and 10, low byte first, and the regions at 15. Three regions of 36 bytes
// end at 15 + 108 = 123. The bitmap file count is at 124 and 125, and the length of the first name
// at 130.
INSTANTIATE_TEST_SUITE_P(
    Files, BinaryLayoutBadInput,
    testing::Values(BadLayout{"Empty", [](Bytes& b) { b.clear(); }, "resolution text"},
                    BadLayout{"ResolutionCut", [](Bytes& b) { b.resize(4); }, "resolution text"},
                    BadLayout{"NoX", [](Bytes& b) { b[5] = 'y'; }, "not a valid integer"},
                    BadLayout{"CountBlockCut", [](Bytes& b) { b.resize(12); }, "region count"},
                    BadLayout{"RegionsBeyondFile",
                              [](Bytes& b) {
                                  b[9] = 0x00;
                                  b[10] = 0x10; // 4096 regions
                              },
                              "4096 regions do not fit"},
                    BadLayout{"LastRegionCut", [](Bytes& b) { b.resize(15 + 3 * 36 - 1); },
                              "regions do not fit"},
                    BadLayout{"FileCountBeyondFile",
                              [](Bytes& b) {
                                  b[15 + 3 * 36 + 1] = 0xFF;
                                  b[15 + 3 * 36 + 2] = 0x7F;
                              },
                              "bitmap files do not fit"},
                    BadLayout{"NameLongerThanFile",
                              [](Bytes& b) {
                                  b[15 + 3 * 36 + 7] = 250; // length of "a.tbl"
                              },
                              "ends in the bitmap files"},
                    BadLayout{"FinalByteMissing", [](Bytes& b) { b.pop_back(); },
                              "unused byte after the font"}),
    [](const testing::TestParamInfo<BadLayout>& info) { return info.param.name; });

TEST(BinaryLayout, ShortFileKeepsWhatWasRead) {
    Bytes bytes = Sample().Build();
    // Takes off the final byte and the last four characters of the font name. Loading fills the
    // Layout as it goes, so a caller that catches the error holds the resolution, regions and
    // bitmap list of the broken file.
    bytes.resize(bytes.size() - 5); // inside the font file list
    Layout config;
    EXPECT_THROW(Load(config, bytes), BoardError);
    EXPECT_EQ(config.ResolutionX, 192);
    EXPECT_EQ(config.Regions.Count(), 3);
    EXPECT_EQ(config.BitmapFiles.size(), 2u);
}

} // namespace

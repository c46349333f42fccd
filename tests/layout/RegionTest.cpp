/*
 * Checks one region by itself and then inside a list. A region is filled from a text line, by its
 * setters, by Assign or from a binary record, and AsText is the common form in which results are
 * compared. Setters cut or compare a value first and call OnChange only when the stored value
 * differs. In the list test that call goes on to RegionChanged, which renames the entry and raises
 * the list's own OnChange.
 */
#include "Layout.h"
#include "Utils.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace ledboard;

namespace {

TEST(Region, DefaultsAndAsText) {
    const Region region;
    EXPECT_EQ(region.Identifier(), "");
    EXPECT_EQ(region.Position(), (Point16{64, 0}));
    EXPECT_EQ(region.Frame(), (DotRect::FromEdges(0, 0, 127, 15)));
    EXPECT_TRUE(region.ClipToFrame());
    EXPECT_EQ(region.HorzAlign(), 1);
    EXPECT_EQ(region.VertAlign(), 2);
    EXPECT_EQ(region.FontIndex(), 0);
    EXPECT_EQ(region.FormatText(), "%s");
    // The order is position X and Y, the four frame edges, clip, horizontal and vertical
    // alignment, font index and pattern. The identifier is not part of the text; in a layout file
    // it is the key.
    EXPECT_EQ(region.AsText(), "64,0,0,0,127,15,1,1,2,0,%s");
    EXPECT_FALSE(region.Modified);
}

// A line, and the region text it gives back ("" when it does not parse).
struct LineCase {
    const char* line;
    const char* asText;
};

class RegionLine : public testing::TestWithParam<LineCase> {};

TEST_P(RegionLine, Parses) {
    const auto region = ParseRegionLine("Job1", GetParam().line);
    // An empty expected text stands for a line that must be refused. The test has to leave here,
    // since a null region has no text to compare.
    if (*GetParam().asText == 0) {
        EXPECT_EQ(region, nullptr) << GetParam().line;
        return;
    }
    ASSERT_NE(region, nullptr) << GetParam().line;
    EXPECT_EQ(region->AsText(), GetParam().asText);
    EXPECT_EQ(region->Identifier(), "Job1");
    // Filling the fields from a line does not count as an edit.
    EXPECT_FALSE(region->Modified);
}

// Values too large for their field wrap: 70000 - 65536 = 4464, -32769 + 65536 = 32767 and 300 -
// 256 = 44. A horizontal alignment of 200 comes back as 72, its low seven bits. 99999999999 is
// refused instead of wrapped. A space before a number is accepted, one after it is not. The comma
// before the pattern is required even when the pattern is empty: "2,0," parses and "2,0" does not.
INSTANTIATE_TEST_SUITE_P(
    Lines, RegionLine,
    testing::Values(
        LineCase{"64,0,0,0,127,15,1,1,2,0,%s", "64,0,0,0,127,15,1,1,2,0,%s"},
        LineCase{"-3,4,5,6,191,31,0,0,0,3,\\u%s", "-3,4,5,6,191,31,0,0,0,3,\\u%s"},
        // The clip field counts only by its first character being 1.
        LineCase{"1,2,3,4,5,6,2,0,0,0,x", "1,2,3,4,5,6,0,0,0,0,x"},
        LineCase{"1,2,3,4,5,6,10,0,0,0,x", "1,2,3,4,5,6,1,0,0,0,x"},
        LineCase{"1,2,3,4,5,6,yes,0,0,0,x", "1,2,3,4,5,6,0,0,0,0,x"},
        LineCase{"1,2,3,4,5,6,,0,0,0,x", "1,2,3,4,5,6,0,0,0,0,x"},
        // The pattern is the rest of the line, commas included, cut to 7.
        LineCase{"64,0,0,0,127,15,1,1,2,0,", "64,0,0,0,127,15,1,1,2,0,"},
        LineCase{"64,0,0,0,127,15,1,1,2,0,a,b,%s", "64,0,0,0,127,15,1,1,2,0,a,b,%s"},
        LineCase{"64,0,0,0,127,15,1,1,2,0,abcdefghij", "64,0,0,0,127,15,1,1,2,0,abcdefg"},
        // Numbers as the runtime converts them; kept in 16 and 8 bits.
        LineCase{" 64,$10,0x20,0,127,15,1,1,2,0,%s", "64,16,32,0,127,15,1,1,2,0,%s"},
        LineCase{"70000,-32769,0,0,127,15,1,257,2,300,%s", "4464,32767,0,0,127,15,1,1,2,44,%s"},
        LineCase{"1,2,3,4,5,6,1,200,0,0,%s", "1,2,3,4,5,6,1,72,0,0,%s"},
        // Lines that do not parse.
        LineCase{"64,0,0,0,127,15,1,1,2,0", ""}, LineCase{"64,0,0,0,127,15,1,1,2", ""},
        LineCase{"", ""}, LineCase{",,,,,,,,,,", ""}, LineCase{"64,x,0,0,127,15,1,1,2,0,%s", ""},
        LineCase{"64 ,0,0,0,127,15,1,1,2,0,%s", ""}, LineCase{"64,0,0,0,127,15,1,1,2,,%s", ""},
        LineCase{"99999999999,0,0,0,127,15,1,1,2,0,%s", ""}));

// An identifier keeps 6 characters and a pattern 7. Parsing cuts the name in the same way, so a
// long key in a file and its region's identifier can differ.
TEST(Region, IdentifierAndPatternAreCut) {
    Region region;
    region.SetIdentifier("ABCDEFGH");
    EXPECT_EQ(region.Identifier(), "ABCDEF");
    region.SetFormatText("123456789");
    EXPECT_EQ(region.FormatText(), "1234567");
    EXPECT_EQ(ParseRegionLine("QueueList", "0,0,0,0,0,0,0,0,0,0,")->Identifier(), "QueueL");
}

TEST(Region, SettersNotifyOnlyOnChange) {
    Region region;
    int calls = 0;
    region.OnChange = [&](Region* sender) {
        EXPECT_EQ(sender, &region);
        ++calls;
    };
    // These calls repeat the default values, so neither the handler nor the Modified flag may
    // react.
    region.SetFrame(DotRect::FromEdges(0, 0, 127, 15));
    region.SetPosition({64, 0});
    region.SetClipToFrame(true);
    region.SetFormatText("%s");
    region.SetIdentifier("");
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(region.Modified);

    region.SetFrame(DotRect::FromEdges(1, 0, 127, 15));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(region.Modified);
    region.SetIdentifier("BusNo1X"); // stored as BusNo1
    region.SetIdentifier("BusNo1Y"); // the same stored value: no change
    EXPECT_EQ(calls, 2);
    region.SetHorzAlign(2);
    region.SetVertAlign(0);
    region.SetFontIndex(3);
    region.SetClipToFrame(false);
    region.SetPosition({1, 2});
    // Two calls so far plus one for each of the five setters above.
    EXPECT_EQ(calls, 7);
}

// Eight fields are copied but reported as one change, and assigning the same values again is
// silent.
TEST(Region, AssignNotifiesOnceAndOnlyForAChange) {
    Region source;
    source.SetIdentifier("Time");
    source.SetPosition({10, 20});
    source.SetFrame(DotRect::FromEdges(1, 2, 3, 4));
    source.SetClipToFrame(false);
    source.SetHorzAlign(2);
    source.SetVertAlign(1);
    source.SetFontIndex(5);
    source.SetFormatText("\\u%s");

    Region target;
    int calls = 0;
    target.OnChange = [&](Region*) { ++calls; };
    target.Assign(source);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(target.AsText(), source.AsText());
    EXPECT_EQ(target.Identifier(), "Time");
    target.Assign(source);
    EXPECT_EQ(calls, 1);
    // The source has no handler, so copying that member too would have left the target without
    // one.
    ASSERT_TRUE(target.OnChange);
}

// The 31 bytes are 7 for the identifier, 4 for the position, 8 for the frame, 4 single-byte fields
// and 8 for the pattern. High bytes come first: 258 is 01 02 and -2 is FF FE.
TEST(Region, BinaryRecordIsBigEndian) {
    Region region;
    region.SetIdentifier("BusNo");
    region.SetPosition({258, -2});
    region.SetFrame(DotRect::FromEdges(1, 2, 0x1234, 15));
    std::ostringstream out;
    region.SaveToStream(out);
    const std::string bytes = out.str();
    ASSERT_EQ(bytes.size(), 31u);
    // The length is given because the text holds zero bytes, at which a plain literal would end.
    EXPECT_EQ(bytes.substr(0, 7), std::string("BusNo\0\0", 7));
    EXPECT_EQ(bytes.substr(7, 4), std::string("\x01\x02\xFF\xFE", 4));
    // The frame starts at byte 11 with left and top, so its right edge is at 15.
    EXPECT_EQ(bytes.substr(15, 2), "\x12\x34");
    EXPECT_EQ(bytes.substr(19, 4), std::string("\x01\x01\x02\x00", 4));
    EXPECT_EQ(bytes.substr(23), std::string("%s\0\0\0\0\0\0", 8));
    EXPECT_EQ(region.Position().X, 258); // the region keeps its own order

    Region copy;
    copy.LoadFromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(copy.AsText(), region.AsText());
    EXPECT_EQ(copy.Identifier(), "BusNo");
    EXPECT_FALSE(copy.Modified);
}

TEST(Region, ShortBinaryInputKeepsTheRest) {
    Region region;
    region.SetFrame(DotRect::FromEdges(1, 2, 300, 400));
    // Seven bytes of identifier, both bytes of X (0x0102 = 258) and just the high byte of Y.
    // Fields beyond the input keep their earlier values.
    const uint8_t bytes[10] = {'Q', 0, 0, 0, 0, 0, 0, 0x01, 0x02, 0x00};
    region.LoadFromBytes(bytes, sizeof bytes);
    EXPECT_EQ(region.Identifier(), "Q");
    EXPECT_EQ(region.Position().X, 258);
    EXPECT_EQ(region.Position().Y, 0); // high byte from input, low byte kept (0)
    EXPECT_EQ(region.Frame(), (DotRect::FromEdges(1, 2, 300, 400)));
    EXPECT_EQ(region.FormatText(), "%s");
}

TEST(Region, FailedWriteThrows) {
    std::ostringstream out;
    // With badbit set the stream refuses output without throwing by itself, so the region has to
    // check its state and raise the error.
    out.setstate(std::ios::badbit);
    EXPECT_THROW(Region().SaveToStream(out), BoardError);
}

TEST(IDList, RenamesAndPassesOnChanges) {
    RegionList list;
    int changes = 0;
    list.OnChange = [&] { ++changes; };
    // The list takes ownership in Add; the raw pointer is kept to reach the region afterwards and
    // must not be used once the list is cleared.
    auto* region = new Region();
    region->SetIdentifier("Job1");
    region->OnChange = [&](Region* r) { list.RegionChanged(r); };
    list.Add("Job1", std::unique_ptr<Region>(region));
    EXPECT_EQ(changes, 1);

    region->SetIdentifier("Job2");
    EXPECT_EQ(list.Strings(0), "Job2");
    EXPECT_EQ(changes, 2);
    // A change that leaves the name alone is still passed on, with the key as it was.
    region->SetFontIndex(1);
    EXPECT_EQ(list.Strings(0), "Job2");
    EXPECT_EQ(changes, 3);

    EXPECT_EQ(list.IndexOfObject(region), 0);
    EXPECT_EQ(list.IndexOfObject(nullptr), -1);
    EXPECT_THROW(list.Strings(1), ListIndexError);
    EXPECT_THROW(list.Objects(-1), ListIndexError);
    try {
        list.Objects(5);
    } catch (const ListIndexError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (5)");
    }

    // A region that is not in the list is ignored: no rename and no notification.
    Region stranger;
    list.RegionChanged(&stranger);
    EXPECT_EQ(changes, 3);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(changes, 4);
    // Clearing an empty list changes nothing, so it does not notify.
    list.Clear();
    EXPECT_EQ(changes, 4);
}

} // namespace

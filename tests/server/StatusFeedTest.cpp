// The status feed: how command lines are counted and listed, and when the
// frame counts as a new picture.

#include "StatusFeed.h"

#include <gtest/gtest.h>

using namespace ledboard;

namespace {

struct KindCase {
    std::string Line;
    std::string Kind;
};

class LineKinds : public testing::TestWithParam<KindCase> {};

TEST_P(LineKinds, NameTheCommand) {
    EXPECT_EQ(StatusFeed::LineKind(GetParam().Line), GetParam().Kind);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineKinds,
    testing::Values(KindCase{"CM_UpdateDisplayBitmap;1;Job;17;a;b;0;0", "job"},
                    KindCase{"CM_UpdateDisplayBitmap;2;Queue;12 34;0", "queue"},
                    KindCase{"CM_UpdateDisplayBitmap;1;Ready;5,17;0;0", "ready"},
                    KindCase{"CM_UpdateDisplayBitmap;1;Banner;x", "unknown"},
                    KindCase{"CM_StartDisplayIdle;1", "idle"},
                    KindCase{"CM_SetDisplayTime;3", "time"}, KindCase{"CM_ClearTable;1", "clear"},
                    KindCase{"cm_cleartable;1", "unknown"}, KindCase{"hello", "unknown"}));

TEST(StatusFeed, TablesKeepTheirLastLineInUtf8) {
    StatusFeed feed;
    feed.NoteLine("CM_UpdateDisplayBitmap;2;Job;17;\xA3\xF3\x64\x9F;b;0;0");
    feed.NoteLine("CM_ClearTable;9");       // no such table: counted, not listed
    feed.NoteLine("CM_Whatever;1");         // unknown command: counted, not listed
    feed.NoteLine("CM_StartDisplayIdle;x"); // no table number
    const StatusSnapshot s = feed.Snapshot();
    ASSERT_EQ(s.Tables.size(), 8u);
    EXPECT_EQ(s.Tables[1].LastLine, "CM_UpdateDisplayBitmap;2;Job;17;Łódź;b;0;0");
    EXPECT_FALSE(s.Tables[1].Time.empty());
    for (int i : {0, 2, 3, 4, 5, 6, 7})
        EXPECT_EQ(s.Tables[i].LastLine, "") << i;
    EXPECT_EQ(s.LinesByKind.at("job"), 1u);
    EXPECT_EQ(s.LinesByKind.at("clear"), 1u);
    EXPECT_EQ(s.LinesByKind.at("idle"), 1u);
    EXPECT_EQ(s.LinesByKind.at("unknown"), 1u);
}

TEST(StatusFeed, FrameVersionCountsChangesOnly) {
    StatusFeed feed;
    std::vector<uint8_t> frame(768, 0);
    feed.Frame = [&] { return &frame; };
    EXPECT_EQ(feed.Snapshot().FrameVersion, 0u);
    EXPECT_EQ(feed.Snapshot().FrameVersion, 0u);
    frame[5] = 0x80;
    EXPECT_EQ(feed.Snapshot().FrameVersion, 1u);
    EXPECT_EQ(feed.Snapshot().FrameVersion, 1u);
    frame[5] = 0;
    EXPECT_EQ(feed.Snapshot().FrameVersion, 2u);
}

TEST(StatusFeed, LogKeepsTheLastLinesInUtf8) {
    StatusFeed feed;
    for (std::size_t i = 0; i < StatusFeed::LogLinesKept + 5; ++i)
        feed.NoteLog("line " + std::to_string(i));
    feed.NoteLog("B\xB3\xB9\x64");
    const StatusSnapshot s = feed.Snapshot();
    ASSERT_EQ(s.LastLogLines.size(), StatusFeed::LogLinesKept);
    EXPECT_NE(s.LastLogLines.front().find("line 6"), std::string::npos);
    EXPECT_NE(s.LastLogLines.back().find("Błąd"), std::string::npos);
}

} // namespace

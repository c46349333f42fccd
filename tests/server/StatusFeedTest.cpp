// The status feed: how command lines are counted and listed, and when the
// frame counts as a new picture.

#include "StatusFeed.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace ledboard;

namespace {

// A command line and the kind name it must be counted under.
struct KindCase {
    std::string Line;
    std::string Kind;
};

class LineKinds : public testing::TestWithParam<KindCase> {};

TEST_P(LineKinds, NameTheCommand) {
    EXPECT_EQ(StatusFeed::LineKind(GetParam().Line), GetParam().Kind);
}

// For CM_UpdateDisplayBitmap the third field decides the kind; the other commands are told apart
// by name alone. An unlisted third field, a name in another case and plain text all fall under
// "unknown".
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
    // The bytes \xA3\xF3\x64\x9F arrive in the clients' single-byte encoding and must come out as
    // "Łódź" in UTF-8, both in the whole line and in the separate job text.
    feed.NoteLine("CM_UpdateDisplayBitmap;2;Job;17;\xA3\xF3\x64\x9F;b;0;0");
    feed.NoteLine("CM_ClearTable;9");       // no such table: counted, not listed
    feed.NoteLine("CM_Whatever;1");         // unknown command: counted, not listed
    feed.NoteLine("CM_StartDisplayIdle;x"); // no table number
    const StatusSnapshot s = feed.Snapshot();
    // Must be an ASSERT, because the checks below index the list. Entry 0 is table 1, so table 2
    // is found at index 1.
    ASSERT_EQ(s.Tables.size(), 8u);
    EXPECT_EQ(s.Tables[1].LastLine, "CM_UpdateDisplayBitmap;2;Job;17;Łódź;b;0;0");
    EXPECT_GT(s.Tables[1].TimeMs, 0);
    EXPECT_EQ(s.Tables[1].Job1, "Łódź");
    // Table 1 stays empty although "CM_Whatever;1" names it, because an unknown command is not
    // listed for its table.
    for (int i : {0, 2, 3, 4, 5, 6, 7})
        EXPECT_EQ(s.Tables[i].LastLine, "") << i;
    // Counting does not depend on the table number: the idle line with "x" and the clear line for
    // table 9 each add one to their kind.
    EXPECT_EQ(s.LinesByKind.at("job"), 1u);
    EXPECT_EQ(s.LinesByKind.at("clear"), 1u);
    EXPECT_EQ(s.LinesByKind.at("idle"), 1u);
    EXPECT_EQ(s.LinesByKind.at("unknown"), 1u);
}

// What a table shows follows its lines: a job line sets the bus and the job
// lines, a queue line the queue, clearing and idle empty it all; a line for
// another table leaves it alone.
struct ShowsCase {
    // The lines fed in, in order; the remaining fields are what table 2 must show after the last
    // of them.
    std::vector<std::string> Lines;
    std::string Shows;
    int Bus;
    std::string Job1, Job2, Queue;
};

class TableShows : public testing::TestWithParam<ShowsCase> {};

TEST_P(TableShows, FollowTheLines) {
    StatusFeed feed;
    for (const std::string& line : GetParam().Lines)
        feed.NoteLine(line);
    // Index 1 is table 2, so the cases address table 2, and a line for table 1 among them must
    // change nothing here.
    const TableEntry table = feed.Snapshot().Tables[1];
    EXPECT_EQ(table.Shows, GetParam().Shows);
    EXPECT_EQ(table.Bus, GetParam().Bus);
    EXPECT_EQ(table.Job1, GetParam().Job1);
    EXPECT_EQ(table.Job2, GetParam().Job2);
    EXPECT_EQ(table.Queue, GetParam().Queue);
}

// The number 65553 shows as 17 because 65553 - 65536 = 17. A ready line after idle switches the
// table back to "content" but fills none of the text fields, and a time line leaves the shown job
// as it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, TableShows,
    testing::Values(
        ShowsCase{{}, "", 0, "", "", ""},
        ShowsCase{{"CM_UpdateDisplayBitmap;2;Job;17;Linia 5;Peron 3;1;0",
                   "CM_UpdateDisplayBitmap;2;Queue;12 34 56;0"},
                  "content",
                  17,
                  "Linia 5",
                  "Peron 3",
                  "12 34 56"},
        // The bus number as the board takes it: 16 bits; not a number is 0.
        ShowsCase{{"CM_UpdateDisplayBitmap;2;Job;65553;a;b;0;0"}, "content", 17, "a", "b", ""},
        ShowsCase{{"CM_UpdateDisplayBitmap;2;Job;abc;a;b;0;0"}, "content", 0, "a", "b", ""},
        ShowsCase{{"CM_UpdateDisplayBitmap;2;Job;17;a;b;0;0", "CM_UpdateDisplayBitmap;2;Queue;9;0",
                   "CM_ClearTable;2"},
                  "cleared",
                  0,
                  "",
                  "",
                  ""},
        ShowsCase{{"CM_UpdateDisplayBitmap;2;Job;17;a;b;0;0", "CM_StartDisplayIdle;2"},
                  "idle",
                  0,
                  "",
                  "",
                  ""},
        ShowsCase{{"CM_StartDisplayIdle;2", "CM_UpdateDisplayBitmap;2;Ready;5,6;0;0"},
                  "content",
                  0,
                  "",
                  "",
                  ""},
        ShowsCase{
            {"CM_UpdateDisplayBitmap;2;Job;17;a;b;0;0", "CM_ClearTable;1", "CM_SetDisplayTime;2"},
            "content",
            17,
            "a",
            "b",
            ""}));

TEST(StatusFeed, LinkStateSinceFollowsItsChanges) {
    StatusFeed feed;
    const StatusSnapshot first = feed.Snapshot();
    // Before any link change, the state counts as held since the feed was started.
    EXPECT_EQ(first.Link.StateSinceMs, first.StartedMs);
    // Waits 20 ms so that the clock has moved on; without it both times could fall in the same
    // millisecond and the strict comparison would fail.
    WaitUntil([] { return false; }, 20);
    feed.NoteLinkChange();
    EXPECT_GT(feed.Snapshot().Link.StateSinceMs, first.StartedMs);
}

TEST(StatusFeed, FrameVersionCountsChangesOnly) {
    StatusFeed feed;
    std::vector<uint8_t> frame(768, 0);
    // The callback returns the same pointer each time and the test changes the bytes in place, so
    // the feed can notice a change only by comparing contents.
    feed.Frame = [&] { return &frame; };
    EXPECT_EQ(feed.Snapshot().FrameVersion, 0u);
    EXPECT_EQ(feed.Snapshot().FrameVersion, 0u);
    frame[5] = 0x80;
    // The version rises when a snapshot finds the frame changed, and a second snapshot of the same
    // bytes leaves it at 1.
    EXPECT_EQ(feed.Snapshot().FrameVersion, 1u);
    EXPECT_EQ(feed.Snapshot().FrameVersion, 1u);
    // Going back to the first picture counts as a change too, because the frame is compared with
    // the last one seen; the version therefore becomes 2.
    frame[5] = 0;
    EXPECT_EQ(feed.Snapshot().FrameVersion, 2u);
}

TEST(StatusFeed, LogKeepsTheLastLinesInUtf8) {
    StatusFeed feed;
    for (std::size_t i = 0; i < StatusFeed::LogLinesKept + 5; ++i)
        feed.NoteLog("line " + std::to_string(i));
    // The d is written as \x64 because a plain d would extend the \xB9 escape before it.
    feed.NoteLog("B\xB3\xB9\x64");
    const StatusSnapshot s = feed.Snapshot();
    ASSERT_EQ(s.LastLogLines.size(), StatusFeed::LogLinesKept);
    EXPECT_EQ(s.LastLogLines.front().Text, "line 6");
    EXPECT_EQ(s.LastLogLines.back().Text, "Błąd");
    EXPECT_GT(s.LastLogLines.back().TimeMs, 0);
}

} // namespace

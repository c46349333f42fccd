// The board mirror and the frame planner of UpdateMode=latest: which dots
// the board is known to show, and which frames bring a picture there in the
// least line time.
#include "FramePlanner.h"

#include "BoardContent.h"
#include "BoardMirror.h"
#include "UpdateRing.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

using namespace ledboard;

namespace ledboard {
// Found by the test framework next to the type.
void PrintTo(const PlannedFrame& frame, std::ostream* out) {
    *out << frame.Rect.X << "," << frame.Rect.Y << " " << frame.Rect.Width << "x"
         << frame.Rect.Height << " parts " << frame.Parts;
}
} // namespace ledboard

namespace {

using Dot = std::pair<int, int>;

// Bytes run down a band of eight columns before moving to the next band, 32 bytes a band, and the
// highest bit is the leftmost dot. Dot (12, 0) lies in band 12 / 8 = 1, so it is byte 32 with mask
// 0x80 >> 4 = 0x08.
BoardUpdate PictureWith(const std::vector<Dot>& lit) {
    BoardUpdate picture(192, 32);
    for (const auto& [x, y] : lit)
        picture.Bitmap[static_cast<std::size_t>(x / 8 * 32 + y)] |=
            static_cast<uint8_t>(0x80 >> (x % 8));
    return picture;
}

// All 192 * 32 = 6144 dots, for the cases where the whole picture differs from the dark board.
std::vector<Dot> EveryDot() {
    std::vector<Dot> all;
    for (int x = 0; x < 192; ++x)
        for (int y = 0; y < 32; ++y)
            all.emplace_back(x, y);
    return all;
}

// ChangedBox gives the smallest box around the owed dots inside the rectangle asked about. A dot
// is owed when the board's state there is unknown or differs from the picture, so a dark dot can
// be owed too.
TEST(BoardMirror, OnlyAcknowledgedDotsAreKnownAndAForgottenOneIsOwedAgain) {
    const BoardUpdate lit = PictureWith({{3, 0}, {12, 0}});
    BoardMirror board(192, 32);
    EXPECT_EQ(board.ChangedBox(lit, {0, 0, 16, 1}), (DotRect{0, 0, 16, 1})) << "all unknown";
    board.Learn(lit, {3, 0, 10, 1});
    // Columns 0..2 and 13..15 were never sent: still owed, though dark in both.
    EXPECT_EQ(board.ChangedBox(lit, {0, 0, 16, 1}), (DotRect{0, 0, 16, 1}));
    // Within columns 3..12 each dot is known and equal to the picture, so there is no box at all
    // rather than an empty one.
    EXPECT_EQ(board.ChangedBox(lit, {3, 0, 10, 1}), std::nullopt);
    // A dot that changed since, and one whose frame went unanswered.
    EXPECT_EQ(board.ChangedBox(PictureWith({{3, 0}}), {3, 0, 10, 1}), (DotRect{12, 0, 1, 1}));
    // Forgetting makes columns 5 and 6 owed although the picture has not changed there, and the
    // dots around them stay known.
    board.Forget({5, 0, 2, 1});
    EXPECT_EQ(board.ChangedBox(lit, {3, 0, 10, 1}), (DotRect{5, 0, 2, 1}));
    board.ForgetAll();
    EXPECT_FALSE(board.Known(3, 0));
}

struct PlanCase {
    const char* Name;
    std::vector<Dot> Lit; // on a board known to be dark
    std::vector<PlannedFrame> Parts;
    // Line time of a separate queue text frame, which a bitmap carrying the queue would spare. It
    // is empty in the cases that have no such frame to weigh.
    std::optional<double> QueueTextSeconds;
    // When false, a bitmap may still cover the queue's place, but QueueInBitmap must stay false.
    bool MayCarryQueue;
    // An empty rectangle here forgets nothing, so only the lit dots are owed.
    DotRect Unknown; // forgotten before planning
    std::vector<PlannedFrame> Expected;
    bool QueueInBitmap;
};

void PrintTo(const PlanCase& c, std::ostream* out) {
    *out << c.Name;
}

// The flags of the parts inside the top block. A frame that joins several parts carries the flags
// of all of them, as the expected plans below show.
constexpr int32_t Top = jpBusNo | jpJob1 | jpJob2;
const PlannedFrame TopBlock{{0, 0, 168, 16}, Top};
const PlannedFrame ReadyList{{168, 0, 24, 32}, jpReadyList};
const PlannedFrame QueueTitle{{0, 16, 168, 8}, jpQueueTitle};
// Lies within TopBlock (rows 8..15, from column 24), so it is planned in its place and not beside
// it.
const PlannedFrame Job2Line{{24, 8, 144, 8}, jpJob2};

class PlanCases : public testing::TestWithParam<PlanCase> {};

TEST_P(PlanCases, CheapestFramesCoverEveryOwedDot) {
    const PlanCase& c = GetParam();
    BoardMirror board(192, 32);
    // Learning the dark picture first makes each dot known. Forget has to come after it, or the
    // forgotten rectangle would be known again.
    board.Learn(PictureWith({}), {0, 0, 192, 32});
    board.Forget(c.Unknown);
    const FramePlan plan = PlanFrames(board, PictureWith(c.Lit), c.Parts, c.QueueTextSeconds,
                                      c.MayCarryQueue, FrameCost{});
    // Vectors compare element by element, so the order of the frames counts as well as their
    // rectangles and part flags.
    EXPECT_EQ(plan.Frames, c.Expected);
    EXPECT_EQ(plan.QueueInBitmap, c.QueueInBitmap);
}

// The costs behind two of the plans, at FrameCost's default figures: a bitmap frame takes 20 bytes
// plus two hex digits per dot byte, and 0.155 s of pauses. The neighbouring changes fit one 16x2
// frame of 28 bytes, where two frames would take 22 bytes each and the pauses twice. The far
// corners joined would need the whole board, 1556 bytes or about 1.78 s, against about 0.36 s for
// two 22-byte frames.
INSTANTIATE_TEST_SUITE_P(
    Plans, PlanCases,
    testing::Values(
        PlanCase{"NothingChangedNoFrame", {}, {TopBlock}, std::nullopt, true, {}, {}, false},
        // Columns 30..37 are one band unaligned, two when widened to bands.
        PlanCase{"UnalignedBoxWhenAlignedCostsMore",
                 {{30, 2}, {37, 5}},
                 {TopBlock},
                 std::nullopt,
                 true,
                 {},
                 {{{30, 2, 8, 4}, Top}},
                 false},
        PlanCase{"AlignedBoxWhenItCostsNoMore",
                 {{26, 1}, {29, 3}},
                 {TopBlock},
                 std::nullopt,
                 true,
                 {},
                 {{{24, 1, 8, 3}, Top}},
                 false},
        PlanCase{"NeighbouringChangesInTwoPartsGoAsOneFrame",
                 {{160, 0}, {170, 1}},
                 {TopBlock, ReadyList},
                 std::nullopt,
                 true,
                 {},
                 {{{160, 0, 16, 2}, Top | jpReadyList}},
                 false},
        PlanCase{"FarApartChangesStayTwoSmallFrames",
                 {{0, 0}, {191, 31}},
                 {TopBlock, ReadyList},
                 std::nullopt,
                 true,
                 {},
                 {{{0, 0, 8, 1}, Top}, {{184, 31, 8, 1}, jpReadyList}},
                 false},
        PlanCase{"AnUnansweredRectangleGoesWhole",
                 {},
                 {Job2Line},
                 std::nullopt,
                 true,
                 {24, 8, 144, 8},
                 {Job2Line},
                 false},
        PlanCase{"EverythingChangedWholeBoardSparesTheQueueText",
                 EveryDot(),
                 {TopBlock, ReadyList, QueueTitle},
                 0.2,
                 true,
                 {},
                 {{{0, 0, 192, 32}, Top | jpReadyList | jpQueueTitle}},
                 true},
        PlanCase{"AQueueTooLongForItsRegionKeepsItsTextFrame",
                 EveryDot(),
                 {TopBlock, ReadyList, QueueTitle},
                 0.2,
                 false,
                 {},
                 {{{0, 0, 192, 32}, Top | jpReadyList | jpQueueTitle}},
                 false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(FrameCost, CountsTheBytesAtTheLineRateAndThePauses) {
    // A job's top block: 336 dot bytes as 672 hex digits plus 20 frame bytes.
    EXPECT_EQ(BitmapFrameBytes({0, 0, 168, 16}), 692u);
    // Ten bits go over the line for each byte, so 692 bytes take about 0.721 s and the bitmap
    // frame about 0.876 s with its pauses.
    const FrameCost cost; // 9600 baud, 20 + 15 + 120 ms
    EXPECT_NEAR(cost.BitmapSeconds({0, 0, 168, 16}), 692 * 10 / 9600.0 + 0.155, 1e-9);
    // Passing false leaves out the 120 ms, so only 20 + 15 = 35 ms are added to the bytes' own
    // time.
    EXPECT_NEAR(cost.FrameSeconds(100, false), 100 * 10 / 9600.0 + 0.035, 1e-9);
}

} // namespace

// The display control thread against a scripted board over a pseudo-terminal.
#include "DisplayThread.h"
#include "BoardContent.h"
#include "BoardLink.h"
#include "Delay.h"
#include "DotBitmap.h"
#include "Layout.h"
#include "PtyBoard.h"
#include "UpdateMode.h"
#include "Utils.h"

#include <QSerialPort>
#include <array>
#include <gtest/gtest.h>

#include <map>

using namespace ledboard;

namespace {

// Puts the condition first so that most callers can leave the timeout out. The waiting happens in
// the calling thread, which has to serve the display thread meanwhile, or no frame leaves.
bool PumpUntil(const std::function<bool()>& done, uint32_t timeoutMs = 20000) {
    return DelayUntil(timeoutMs, done);
}

// Region frames by name, as inclusive edges the way layout files give them.
using LayoutLines = std::map<std::string, std::array<int32_t, 4>>;

// What the board was asked to do, in a form a case table can spell.
struct SentFrame {
    std::string Code;
    DotRect Rect{};   // "81"
    // The -1 values stay in frames of other codes, so a bitmap or a clear can never compare equal
    // to a text frame by accident.
    int FitFlag = -1; // "80"
    int Fill = -1;
    int LastColumn = -1;
    std::string Text;
    // Compares all fields whatever the code is, so the helpers below must leave the fields that do
    // not belong to their code at the defaults.
    bool operator==(const SentFrame&) const = default;
};

// Makes a failed comparison readable: a bitmap of the second job line prints as "81 24,8 144x8",
// while codes other than "81" and "80" print the code alone.
std::ostream& operator<<(std::ostream& out, const SentFrame& sent) {
    out << sent.Code;
    if (sent.Code == "81")
        out << " " << sent.Rect.X << "," << sent.Rect.Y << " " << sent.Rect.Width << "x"
            << sent.Rect.Height;
    if (sent.Code == "80")
        out << " fit " << sent.FitFlag << " fill " << sent.Fill << " last " << sent.LastColumn
            << " '" << sent.Text << "'";
    return out;
}

// Takes a corner and a size, not the inclusive edges that LayoutLines holds. Columns 24 to 167 are
// written here as x 24 and width 144.
SentFrame Bitmap(int x, int y, int w, int h) {
    SentFrame sent;
    sent.Code = "81";
    sent.Rect = {x, y, w, h};
    return sent;
}
SentFrame Text(int fit, int fill, int last, std::string text) {
    SentFrame sent;
    sent.Code = "80";
    sent.FitFlag = fit;
    sent.Fill = fill;
    sent.LastColumn = last;
    sent.Text = std::move(text);
    return sent;
}
// For frames where only the code is compared. Sent() starts each item with it too, so a frame that
// is neither "81" nor "80" keeps the default fields and its data goes unchecked.
SentFrame Coded(const char* code) {
    SentFrame sent;
    sent.Code = code;
    return sent;
}
const SentFrame Clear = Coded("61");

// Gives the tests a way to ask for single dots by coordinates. It does not go through
// ExtractRegion, so it can serve as the reference for what that method cuts out.
DotBitmap PictureBitmap(const std::vector<uint8_t>& picture) {
    DotBitmap bitmap(192, 32);
    bitmap.PutBits(picture, 0, 0, 0, 0);
    return bitmap;
}

class ThreadOverPty : public testing::Test {
protected:
    // Wires everything up but does not start the thread, so a test can either call ProcessUpdate()
    // itself and check the result at once, or call Start() and wait. The address must match the
    // one given to the scripted board, and the zero pauses keep the tests quick.
    void SetUp() override {
        OpenBoardPort(Port, QString::fromStdString(Board.SlavePath()));
        Display.SetCommPort(&Port);
        Display.SetAddress(29);
        Display.ClearBoardPause = 0;
        Thread.Display = &Display;
        Thread.LEDWaitTime = 0;
    }
    void UseLayout(const LayoutLines& layout) {
        // The map is captured by copy because the lookup stays in the thread object after the
        // caller's argument may be gone. A name that the map lacks gives no rectangle.
        Thread.RegionLookup = [layout](const std::string& name) -> std::optional<DotRect> {
            const auto found = layout.find(name);
            if (found == layout.end())
                return std::nullopt;
            // The edges are inclusive, so {24, 0, 167, 7} turns into x 24, y 0, width 144, height
            // 8.
            const auto& [left, top, right, bottom] = found->second;
            return DotRect::FromEdges(left, top, right, bottom);
        };
    }
    // Every frame the board got, decoded; bitmap dots checked against `picture`.
    std::vector<SentFrame> Sent(const std::vector<uint8_t>& picture) {
        const DotBitmap reference = PictureBitmap(picture);
        std::vector<SentFrame> sent;
        for (const BoardFrameResult& result : Board.Results()) {
            // EXPECT and not ASSERT, because gtest allows ASSERT only in functions that return
            // void. A bad frame is reported and the decoding goes on.
            EXPECT_TRUE(result.Valid) << result.Error;
            const BoardFrame& frame = result.Frame;
            SentFrame item = Coded(frame.Code.c_str());
            if (frame.Code == "81") {
                const DecodedBitmap bitmap = DecodeBitmapCommand(frame.Data);
                item.Rect = {bitmap.Rect.X, bitmap.Rect.Y, bitmap.Rect.Width, bitmap.Rect.Height};
                // The block has its own origin, so each dot is compared at the rectangle's corner
                // plus the offset. Dot 0,0 of a block at 24,8 is dot 24,8 of the picture.
                DotBitmap block(bitmap.Rect.Width, bitmap.Rect.Height);
                block.PutBits(bitmap.Bits, 0, 0, 0, 0);
                for (int y = 0; y < bitmap.Rect.Height; ++y)
                    for (int x = 0; x < bitmap.Rect.Width; ++x)
                        EXPECT_EQ(block.GetDot(x, y),
                                  reference.GetDot(bitmap.Rect.X + x, bitmap.Rect.Y + y))
                            << "dot " << x << "," << y << " of " << item;
            } else if (frame.Code == "80") {
                // A text frame carries no dots, so `picture` plays no part here and the case table
                // alone decides what is right.
                const FormatTextInfo info = DecodeFormatTextCommand(frame.Data);
                item.FitFlag = info.FitFlag;
                item.Fill = info.OverflowFill;
                item.LastColumn = info.LastColumn;
                item.Text = info.Text;
            }
            sent.push_back(item);
        }
        return sent;
    }

    // The order of these members matters: Thread is built on the ring and the events and uses the
    // port and the link, so it comes last and is destroyed first.
    ScriptedBoard Board{29};
    QSerialPort Port;
    BoardLink Display;
    UpdateRing Ring;
    AutoResetEvent UpdateBitmapEvent{UpdateBitmapEventName};
    AutoResetEvent SetTimeEvent{SetTimeEventName};
    AutoResetEvent ShowTimeEvent{ShowTimeEventName};
    DisplayThread Thread{Ring, UpdateBitmapEvent, SetTimeEvent, ShowTimeEvent};
};

// One slot put in the ring and the frames it must lead to, in the order of sending. An empty
// Layout leaves RegionLookup unset, so the thread falls back on its own rectangles.
struct UpdateCase {
    const char* Name;
    int32_t Flags;
    bool QueueTooLong;
    bool AfterIdle;
    LayoutLines Layout;
    std::vector<SentFrame> Expected;
};

// gtest finds this by the argument's type. Without it a failing case would be shown as a dump of
// its raw bytes.
void PrintTo(const UpdateCase& c, std::ostream* out) {
    *out << c.Name;
}

// Gives the same rectangles as the fallback, so the DefaultLayout cases expect the same frames as
// their counterparts without a layout.
const LayoutLines DefaultLayout{{"BusNo", {0, 0, 23, 15}},    {"Job1", {24, 0, 167, 7}},
                                {"Job2", {24, 8, 167, 15}},   {"RList", {168, 0, 191, 31}},
                                {"QTitle", {0, 16, 167, 23}}, {"QList", {0, 24, 167, 31}}};
// Odd sizes, one region past the right edge, one outside the board.
const LayoutLines OddLayout{{"BusNo", {0, 0, 31, 15}},      {"Job1", {32, 0, 151, 7}},
                            {"Job2", {32, 8, 151, 17}},     {"RList", {180, 2, 199, 29}},
                            {"QTitle", {200, 16, 210, 23}}, {"QList", {3, 24, 150, 31}}};

class ProcessUpdateCases : public ThreadOverPty, public testing::WithParamInterface<UpdateCase> {};

TEST_P(ProcessUpdateCases, SendsWhatChanged) {
    const UpdateCase& c = GetParam();
    if (!c.Layout.empty())
        UseLayout(c.Layout);
    const std::vector<uint8_t> picture = PatternPicture(7);
    Ring.Put(c.Flags, picture, c.QueueTooLong, "7 12 15", c.AfterIdle);
    // Runs in the test's own thread, so all frames of the slot are with the board by the next line
    // and no waiting is needed.
    Thread.ProcessUpdate();
    EXPECT_TRUE(Ring.Empty()); // consumed whatever was sent
    EXPECT_EQ(Sent(picture), c.Expected);
}

// The parts that go out joined as one frame at 0,0 when all three are flagged. Without Job1 the
// other two are sent separately, as BusNoAndJob2 shows.
constexpr int32_t TopBlock = jpBusNo | jpJob1 | jpJob2;

// All seven parts go as a single 192x32 frame, unless the queue is too long: then the parts go
// separately and the queue list goes as text with fit 0 and fill 0xFF. A clear, from the flag or
// after idling, brings the top block along even if it was not flagged. In the odd layout the ready
// list spans columns 180 to 199 and is cut to 12 columns, and the queue title starts at column
// 200, so it gives no frame. There the joined top block is 16 rows high, while the job lines alone
// take 18.
INSTANTIATE_TEST_SUITE_P(
    Slots, ProcessUpdateCases,
    testing::Values(
        UpdateCase{"TopBlockFallback", TopBlock, false, false, {}, {Bitmap(0, 0, 168, 16)}},
        UpdateCase{"JobLinesFallback", jpJob1 | jpJob2, false, false, {}, {Bitmap(24, 0, 144, 16)}},
        UpdateCase{"BusNoAndJob2",
                   jpBusNo | jpJob2,
                   false,
                   false,
                   {},
                   {Bitmap(0, 0, 24, 16), Bitmap(24, 8, 144, 8)}},
        UpdateCase{"Job1Only", jpJob1, false, false, {}, {Bitmap(24, 0, 144, 8)}},
        UpdateCase{"ReadyAndQueueTitle",
                   jpReadyList | jpQueueTitle,
                   false,
                   false,
                   {},
                   {Bitmap(168, 0, 24, 32), Bitmap(0, 16, 168, 8)}},
        UpdateCase{"AllSevenOneFrame", jpAllButTime, false, false, {}, {Bitmap(0, 0, 192, 32)}},
        UpdateCase{"AllSevenQueueTooLong",
                   jpAllButTime,
                   true,
                   false,
                   {},
                   {Bitmap(0, 0, 168, 16), Bitmap(168, 0, 24, 32), Bitmap(0, 16, 168, 8),
                    Text(0, 0xFF, 167, "7 12 15")}},
        UpdateCase{"QueueListFits", jpQueueList, false, false, {}, {Text(1, 0, 167, "7 12 15")}},
        UpdateCase{"AfterIdleClearsFirst",
                   jpQueueList,
                   false,
                   true,
                   {},
                   {Clear, Bitmap(0, 0, 168, 16), Text(1, 0, 167, "7 12 15")}},
        UpdateCase{"ClearBit", jpClear, false, false, {}, {Clear, Bitmap(0, 0, 168, 16)}},
        UpdateCase{"EmptySlot", 0, false, false, {}, {}},
        UpdateCase{"NoFrameOfTheirOwn", jpReadyTitle | jpTime, false, false, {}, {}},
        UpdateCase{"DefaultLayoutTopBlock",
                   TopBlock,
                   false,
                   false,
                   DefaultLayout,
                   {Bitmap(0, 0, 168, 16)}},
        UpdateCase{"DefaultLayoutAllParts",
                   jpAllButTime | jpTime,
                   true,
                   false,
                   DefaultLayout,
                   {Bitmap(0, 0, 168, 16), Bitmap(168, 0, 24, 32), Bitmap(0, 16, 168, 8),
                    Text(0, 0xFF, 167, "7 12 15")}},
        UpdateCase{"OddLayoutTopBlock", TopBlock, false, false, OddLayout, {Bitmap(0, 0, 152, 16)}},
        UpdateCase{"OddLayoutJobLines",
                   jpJob1 | jpJob2,
                   false,
                   false,
                   OddLayout,
                   {Bitmap(32, 0, 120, 18)}},
        UpdateCase{"OddLayoutClippedAndOutside",
                   jpReadyList | jpQueueTitle | jpQueueList,
                   false,
                   false,
                   OddLayout,
                   {Bitmap(180, 2, 12, 28), Text(1, 0, 150, "7 12 15")}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ThreadOverPty, UnacknowledgedSlotIsConsumedAllTheSame) {
    // An empty reply means that the board says nothing at all, so the frame stays without an
    // acknowledgement.
    Board.SetReplyRule([](const BoardFrame&) { return std::string(); });
    Ring.Put(jpBusNo, PatternPicture(1), false, "", false);
    Thread.ProcessUpdate();
    EXPECT_TRUE(Ring.Empty());
    // Exactly one frame: ProcessUpdate() does not repeat an unanswered picture within the same
    // call.
    EXPECT_EQ(Board.FrameCount(), 1u);
}

struct ExtractCase {
    const char* Name;
    int32_t X, Y, W, H;
    DotRect Clipped; // Width 0: nothing
};

void PrintTo(const ExtractCase& c, std::ostream* out) {
    *out << c.Name;
}

// Needs no board, port or running thread, since both methods under test are static and work on a
// slot alone.
class ExtractRegionCases : public testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractRegionCases, MatchesTheDotsOfTheSnapshot) {
    const ExtractCase& c = GetParam();
    BoardUpdate slot(192, 32);
    slot.SetBitmap(PatternPicture(3));
    const DotBitmap reference = PictureBitmap(slot.Bitmap);
    const std::vector<uint8_t> bits = DisplayThread::ExtractRegion(slot, c.X, c.Y, c.W, c.H);
    const std::optional<DotRect> clip = DisplayThread::ClipRegion(slot, c.X, c.Y, c.W, c.H);
    // Both methods must agree that nothing is left: no bytes from one and no rectangle from the
    // other.
    if (c.Clipped.Width == 0) {
        EXPECT_TRUE(bits.empty());
        EXPECT_FALSE(clip.has_value());
        return;
    }
    ASSERT_TRUE(clip.has_value());
    EXPECT_EQ(*clip, c.Clipped);
    // Columns are packed eight to a byte and a started band counts in full. A width of 12 gives
    // (12 + 7) / 8 = 2 bands, and with 3 rows 6 bytes.
    const int bands = (c.Clipped.Width + 7) / 8;
    // Has to be an ASSERT, because the loops below index `bits` by these sizes.
    ASSERT_EQ(bits.size(), static_cast<std::size_t>(bands * c.Clipped.Height));
    for (int band = 0; band < bands; ++band)
        for (int row = 0; row < c.Clipped.Height; ++row)
            for (int bit = 0; bit < 8; ++bit) {
                // The bytes run down one band of eight columns before the next band starts, and
                // the top bit is the leftmost column. With 3 rows, column 9 of row 2 is bit 0x40
                // of byte 1 * 3 + 2 = 5.
                const int x = band * 8 + bit;
                const bool lit = (bits[band * c.Clipped.Height + row] & (0x80 >> bit)) != 0;
                // Padding columns must be dark. At width 12 these are columns 12 to 15, and the
                // width test comes first so that the reference is not asked about them, even if
                // the picture is lit there.
                const bool expected =
                    x < c.Clipped.Width && reference.GetDot(c.Clipped.X + x, c.Clipped.Y + row);
                EXPECT_EQ(lit, expected) << "column " << x << " row " << row;
            }
}

// A size of 0 runs to the edge, so a start at 5,30 gives 192 - 5 = 187 columns and 32 - 30 = 2
// rows. A size that is too large is cut: 30 columns from 180 leave 12, and 10 rows from 28 leave
// 4. A start outside the board gives nothing, and that goes for -1 too, although seven of its
// columns would lie on the board.
INSTANTIATE_TEST_SUITE_P(
    Rectangles, ExtractRegionCases,
    testing::Values(ExtractCase{"FourTwelveWide", 4, 0, 12, 3, {4, 0, 12, 3}},
                    ExtractCase{"Aligned", 24, 8, 144, 8, {24, 8, 144, 8}},
                    ExtractCase{"UnalignedInLastBand", 187, 5, 5, 4, {187, 5, 5, 4}},
                    ExtractCase{"UnalignedPastRightEdge", 180, 0, 30, 32, {180, 0, 12, 32}},
                    ExtractCase{"ZeroMeansToTheEdges", 5, 30, 0, 0, {5, 30, 187, 2}},
                    ExtractCase{"WholeBoard", 0, 0, 0, 0, {0, 0, 192, 32}},
                    ExtractCase{"PastBottom", 8, 28, 8, 10, {8, 28, 8, 4}},
                    ExtractCase{"StartsRightOfTheBoard", 192, 0, 8, 8, {0, 0, 0, 0}},
                    ExtractCase{"StartsBelowTheBoard", 0, 32, 8, 8, {0, 0, 0, 0}},
                    ExtractCase{"NegativeStart", -1, 0, 8, 8, {0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ExtractRegion, WholeSnapshotIsACopy) {
    BoardUpdate slot(192, 32);
    slot.SetBitmap(PatternPicture(9));
    // The full board is 24 bands of 32 rows, or 768 bytes, in the same order as the snapshot, so
    // the two can be compared byte for byte.
    EXPECT_EQ(DisplayThread::ExtractRegion(slot, 0, 0, 192, 32), slot.Bitmap);
}

// Without a board component every kind of part fails the same clear way
// (the thread's loop logs it and ends), the queue text included.
TEST(ProcessUpdate, WithoutABoardComponentEveryPartIsAnError) {
    // One flag for each way of sending: a bitmap, the queue text and the clear. Ring and thread
    // are new in each round, so what an earlier throw left behind cannot affect the next.
    for (const int32_t flags : {int32_t(jpBusNo), int32_t(jpQueueList), int32_t(jpClear)}) {
        UpdateRing ring;
        AutoResetEvent update, setTime, showTime;
        DisplayThread thread(ring, update, setTime, showTime);
        thread.LEDWaitTime = 0;
        ring.Put(flags, std::vector<uint8_t>(768, 0), false, "Linia 5", false);
        EXPECT_THROW(thread.ProcessUpdate(), BoardError) << "flags " << flags;
    }
}

// The requests are all raised before the thread starts, and show time before set time, so the
// order of the frames comes from the thread's loop and not from the order of the calls.
TEST_F(ThreadOverPty, ClockRequestsWaitForTheRingSetClockFirst) {
    for (int i = 0; i < 3; ++i)
        Ring.Put(jpBusNo, PatternPicture(static_cast<uint8_t>(i)), false, "", false);
    // One Set() for three pictures: a single wake-up has to empty the whole ring.
    UpdateBitmapEvent.Set();
    ShowTimeEvent.Set();
    SetTimeEvent.Set();
    Thread.Start();
    ASSERT_TRUE(PumpUntil([&] { return Board.FrameCount() >= 6; }));
    // Terminate() is only a request; the loop has ended once WaitFor() returns. Reading the
    // results after that makes sure that no further frame joins them.
    Thread.Terminate();
    Thread.WaitFor();
    std::vector<std::string> codes;
    for (const BoardFrameResult& result : Board.Results())
        codes.push_back(result.Frame.Code);
    // The three pictures come first, then "01" twice, and "64" last. The wait above ends at six
    // frames or more, so this comparison also catches one too many.
    EXPECT_EQ(codes, (std::vector<std::string>{"81", "81", "81", "01", "01", "64"}));
}

TEST_F(ThreadOverPty, BurstOfSixtyToASilentBoardEndsWithTheLastPicture) {
    Board.SetReplyRule([](const BoardFrame&) { return std::string(); });
    Thread.Start();
    // The main thread does not serve the thread during the burst, so the
    // first picture's frame cannot leave and the ring fills up.
    // Each picture wakes the thread, as the engine's do: a thread that is
    // already asleep when the first one comes must take it too.
    int merged = 0;
    for (int i = 1; i <= 60; ++i) {
        // Counts the pictures that found no slot of their own. The comparison gives a bool, which
        // adds 1 for each merged picture.
        merged += Ring.Put(jpJob1 | jpJob2, PatternPicture(static_cast<uint8_t>(i)), false,
                           "picture " + std::to_string(i), false) == UpdateRing::PutResult::Merged;
        UpdateBitmapEvent.Set();
    }
    // 60 pictures less 12 merged ones leave 48 slots, which is why exactly 48 frames are expected
    // further down.
    EXPECT_EQ(merged, 12);
    // WritePos() is the slot to be written next, so the newest picture is one before it. Adding
    // SlotCount first keeps the result from going negative when WritePos() is 0.
    const int newest = (Ring.WritePos() + UpdateRing::SlotCount - 1) % UpdateRing::SlotCount;
    EXPECT_EQ(Ring.Slot(newest).Bitmap, PatternPicture(60));
    EXPECT_EQ(Ring.Slot(newest).QueueText, "picture 60");

    // The board wakes up: everything waiting goes out, the last picture last.
    Board.SetReplyRule(ScriptedBoard::BoardReply);
    // An empty ring alone is not enough, because the last slot may be taken before its frame has
    // reached the board. The long timeout leaves room for 48 frames one after another.
    ASSERT_TRUE(PumpUntil([&] { return Ring.Empty() && Board.FrameCount() >= 48; }, 120000));
    Thread.Terminate();
    Thread.WaitFor();
    const std::vector<BoardFrameResult> results = Board.Results();
    ASSERT_EQ(results.size(), 48u);
    const DecodedBitmap last = DecodeBitmapCommand(results.back().Frame.Data);
    BoardUpdate expected(192, 32);
    expected.SetBitmap(PatternPicture(60));
    // Both job lines were flagged, so the last frame is their joined rectangle, 144x16 at 24,0,
    // cut from picture 60.
    EXPECT_EQ(last.Bits, DisplayThread::ExtractRegion(expected, 24, 0, 144, 16));
}

TEST_F(ThreadOverPty, APortGoneHoldsThePicturesAndTheWholeNewestOneGoesWhenItIsBack) {
    std::vector<std::string> log;
    std::mutex logLock;
    Thread.OnLog = [&](const std::string& message) {
        // The handler may be called from the display thread while the test runs in its own, so
        // both sides take the lock before they touch the list.
        std::lock_guard lock(logLock);
        log.push_back(message);
    };
    int handshakes = 0;
    // Stands in for the real handshake. Its connection check is what puts the status poll in front
    // of the picture in the expected frames.
    Thread.StartHandshake = [&](BoardLink& link) {
        ++handshakes;
        link.CheckConnection();
    };
    Thread.Start();
    // Gone under a command: the thread waits instead of ending.
    Port.close();
    Ring.Put(jpBusNo, PatternPicture(1), false, "", false);
    UpdateBitmapEvent.Set();
    // The slot is consumed although nothing could be sent. What it asked for lives on as bits in
    // OwedParts(), which the next line checks.
    ASSERT_TRUE(PumpUntil([&] { return Ring.Empty(); }));
    EXPECT_EQ(Thread.OwedParts() & jpBusNo, jpBusNo);
    // The supervisor has noticed: pictures are only kept.
    Thread.LinkLost();
    Ring.Put(jpReadyList, PatternPicture(2), false, "", false);
    UpdateBitmapEvent.Set();
    ASSERT_TRUE(PumpUntil([&] { return Ring.Empty(); }));
    // The condition is never true, so this is a plain wait of 200 ms. It gives a wrongly sent
    // frame time to show up before the count is checked.
    PumpUntil([] { return false; }, 200);
    EXPECT_FALSE(Thread.Finished());
    EXPECT_EQ(Board.FrameCount(), 0u);

    OpenBoardPort(Port, QString::fromStdString(Board.SlavePath()));
    // The port has to be open again before this call, because the thread may start the handshake
    // and the sending right away.
    Thread.LinkRestored();
    // The board has the second frame before the thread has seen the answer to it, so the test also
    // waits until no part is owed.
    ASSERT_TRUE(PumpUntil([&] { return Board.FrameCount() >= 2 && Thread.OwedParts() == 0; }));
    const SentFrame statusPoll = Coded(""); // the poll carries no command code
    // Only the bus number and the ready list were owed, yet the whole board is sent, with the dots
    // of picture 2.
    EXPECT_EQ(Sent(PatternPicture(2)), (std::vector<SentFrame>{statusPoll, Bitmap(0, 0, 192, 32)}));
    EXPECT_EQ(handshakes, 1);
    Thread.Terminate();
    Thread.WaitFor();
    std::lock_guard lock(logLock);
    // gtest evaluates the message only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(ThreadOverPty, PartsASilentBoardMissedGoAgainFromTheNewestPictureWhenItAnswers) {
    // Shortens the wait before owed parts are tried again, so the test does not have to sit
    // through the normal one.
    Thread.OwedRetryMs = 100;
    Board.SetReplyRule([](const BoardFrame&) { return std::string(); });
    std::vector<bool> answering;
    Display.OnAnsweringChanged = [&](bool value) { answering.push_back(value); };
    Thread.Start();
    Ring.Put(jpBusNo | jpJob1 | jpJob2, PatternPicture(1), false, "", false);
    Ring.Put(jpReadyList, PatternPicture(2), false, "", false);
    UpdateBitmapEvent.Set();
    ASSERT_TRUE(PumpUntil([&] { return !Display.Answering() && Display.Silent(); }, 30000));
    // The parts of both slots add up; the second picture does not replace what the first one still
    // owes.
    EXPECT_EQ(Thread.OwedParts(), jpBusNo | jpJob1 | jpJob2 | jpReadyList);

    // Switched on again: the board gets what it missed, as the newest picture has it.
    Board.Clear();
    // The record was emptied just before, since frames from the silent time may show picture 1 and
    // would fail the dot check against picture 2.
    Board.SetReplyRule(ScriptedBoard::BoardReply);
    ASSERT_TRUE(PumpUntil([&] { return Thread.OwedParts() == 0; }, 30000));
    Thread.Terminate();
    Thread.WaitFor();
    std::vector<SentFrame> sent = Sent(PatternPicture(2));
    // Status polls of the silent board may come first.
    std::erase_if(sent, [](const SentFrame& frame) { return frame.Code.empty(); });
    // The top block was queued with picture 1 but must now carry the dots of picture 2, as Sent()
    // checks. The owed parts go as two frames and not as one for each slot.
    EXPECT_EQ(sent, (std::vector<SentFrame>{Bitmap(0, 0, 168, 16), Bitmap(168, 0, 24, 32)}));
    // The handler reports changes only: one loss and one return, however many frames went
    // unanswered in between.
    EXPECT_EQ(answering, (std::vector<bool>{false, true}));
}

// UpdateMode=latest: waiting pictures folded, only changed dots sent.
class LatestMode : public ThreadOverPty {
protected:
    void SetUp() override {
        ThreadOverPty::SetUp();
        UseLayout(DefaultLayout);
        Thread.Mode = UpdateMode::Latest;
    }
    // Sends one picture and returns what the board got for it.
    std::vector<SentFrame> Send(int32_t flags, const std::vector<uint8_t>& picture) {
        // Empties the record so that Sent() returns the frames of this picture alone. What the
        // thread knows of the board's content stays, and the next picture is compared with that.
        Board.Clear();
        Ring.Put(flags, picture, false, "", false);
        Thread.ProcessUpdate();
        return Sent(picture);
    }
    // Works on its own copy and returns it. Flipping a dot is sure to change it, whatever the
    // pattern holds there: dot 45,6 is bit 0x04 of byte 5 * 32 + 6 = 166.
    static std::vector<uint8_t> Flipped(std::vector<uint8_t> picture,
                                        std::initializer_list<std::pair<int, int>> dots) {
        for (const auto& [x, y] : dots)
            picture[static_cast<std::size_t>(x / 8 * 32 + y)] ^=
                static_cast<uint8_t>(0x80 >> (x % 8));
        return picture;
    }
};

TEST_F(LatestMode, WaitingPicturesGoAsTheNewestWithTheirPartsAndTheIdleClearKept) {
    Ring.Put(TopBlock, PatternPicture(1), false, "1", true);
    Ring.Put(jpReadyList, PatternPicture(2), false, "2", false);
    Ring.Put(jpQueueList, PatternPicture(3), false, "3", false);
    Thread.ProcessUpdate();
    EXPECT_TRUE(Ring.Empty());
    // Three slots become one update: the parts of all three, the clear asked for by the first, and
    // the dots and the queue text of the third.
    EXPECT_EQ(Sent(PatternPicture(3)),
              (std::vector<SentFrame>{Clear, Bitmap(0, 0, 168, 16), Bitmap(168, 0, 24, 32),
                                      Text(1, 0, 167, "3")}));
}

TEST_F(LatestMode, OnlyChangedDotsGoAndAnUnansweredBoxIsSentAgain) {
    const std::vector<uint8_t> first = PatternPicture(1);
    ASSERT_EQ(Send(jpAllButTime, first), (std::vector<SentFrame>{Bitmap(0, 0, 192, 32)}));
    EXPECT_EQ(Send(TopBlock, first), std::vector<SentFrame>{}) << "nothing differs";

    const std::vector<uint8_t> second = Flipped(first, {{40, 3}, {45, 6}});
    // The box around the changes is widened to whole bands of eight columns. Dots 40,3 and 45,6
    // share the band 40 to 47 and span rows 3 to 6, which gives 8x4.
    EXPECT_EQ(Send(TopBlock, second), (std::vector<SentFrame>{Bitmap(40, 3, 8, 4)}));

    Board.SetReplyRule([](const BoardFrame&) { return std::string(); });
    const std::vector<uint8_t> third = Flipped(second, {{41, 4}});
    EXPECT_EQ(Send(TopBlock, third), (std::vector<SentFrame>{Bitmap(40, 4, 8, 1)}));
    // The owed parts are those of the request, all three, although the box that was sent covers a
    // single row.
    EXPECT_EQ(Thread.OwedParts(), TopBlock);

    // The board answers again; the box it did not confirm goes with the new change.
    Board.SetReplyRule(ScriptedBoard::BoardReply);
    const std::vector<uint8_t> fourth = Flipped(third, {{100, 10}});
    // Dot 41,4 is still unconfirmed and dot 100,10 is new. Their bands run from column 40 to 103
    // and their rows from 4 to 10, so the box is 64x7. It takes in the first job line although
    // only jpJob2 is flagged.
    EXPECT_EQ(Send(jpJob2, fourth), (std::vector<SentFrame>{Bitmap(40, 4, 64, 7)}));
}

TEST_F(ThreadOverPty, IdleThreadEndsOnRequestAndNeverStartedOneIsNotWaitedFor) {
    // Shares the ring and the events with the fixture's thread, which does no harm here because
    // this one is never started.
    DisplayThread idle(Ring, UpdateBitmapEvent, SetTimeEvent, ShowTimeEvent);
    idle.WaitFor(); // never started: returns at once
    EXPECT_FALSE(idle.Started());
    Thread.Start();
    // No event is raised and the ring is empty, so the request itself has to wake the sleeping
    // thread or WaitFor() would not return.
    Thread.Terminate();
    Thread.WaitFor();
    EXPECT_TRUE(Thread.Finished());
    EXPECT_EQ(Thread.ReturnValue(), 0);
}

} // namespace

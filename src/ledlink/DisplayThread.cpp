/*
 * Drains the update ring and drives the LED board from one worker loop. Each round first checks
 * that the link is up, then runs a wanted restart, then takes a waiting picture, a clock request
 * or an owed retry, in that order. A picture becomes rectangles (fixed blocks in replay mode,
 * planned frames in latest mode), each cut out of the bitmap and sent, with the queue list
 * possibly going as text. Two records tie the paths together: FOwed holds the parts without an
 * answer, FBoard the dots the board has acknowledged. FNewest is kept before anything is sent, so
 * that a retry or restart has a picture to pay from. Clock and clear commands run on the display
 * component's thread through Synchronize, bitmaps and queue texts on the worker itself.
 */
#include "DisplayThread.h"

#include "BoardContent.h"
#include "BoardLink.h"
#include "Delay.h"
#include "Layout.h"
#include "Utils.h"

#include <QThread>
#include <algorithm>
#include <chrono>
#include <exception>

namespace ledboard {

namespace {

// Where a region lies when the layout does not name it.
const DotRect BusNoFallback{0, 0, 24, 16};
const DotRect Job1Fallback{24, 0, 144, 8};
const DotRect Job2Fallback{24, 8, 144, 8};
// Starts at column 168, where the bus number (24) and the job lines (144) end.
const DotRect ReadyListFallback{168, 0, 24, 32};
const DotRect QueueTitleFallback{0, 16, 168, 8};
// 24 columns of bus number plus 144 of job line.
constexpr int TopBlockFallbackWidth = 168;
constexpr int JobLinesFallbackHeight = 16;
// The last column counts as part of the region, so 168 dots starting at column 0 end at 167.
constexpr uint8_t QueueListFallbackLastColumn = 167;

// Every board command of the thread goes through the component set before Start.
void RequireDisplay(const BoardLink* display) {
    if (display == nullptr)
        throw BoardError("No LED board component is set for the display thread");
}

} // namespace

// The ring and the events are held by reference and must outlive the thread. The mirror takes its
// size from slot 0.
DisplayThread::DisplayThread(UpdateRing& ring, AutoResetEvent& updateBitmapEvent,
                             AutoResetEvent& setTimeEvent, AutoResetEvent& showTimeEvent)
    : FRing(ring), FUpdateBitmapEvent(updateBitmapEvent), FSetTimeEvent(setTimeEvent),
      FShowTimeEvent(showTimeEvent), FBoard(ring.Slot(0).Width, ring.Slot(0).Height) {}

// The thread must be joined before FThread is destroyed: destroying a joinable std::thread ends
// the whole program.
DisplayThread::~DisplayThread() {
    Terminate();
    // Deleting the thread from inside its own call cannot end well; the
    // owner ends it first (FormCloseQuery, FormDestroy after the loop).
    if (!WaitFor())
        FThread.join();
}

void DisplayThread::Terminate() {
    // Stored before the event is set: a thread woken by the event must find the flag, or it would
    // go back to sleep.
    FTerminated.store(true, std::memory_order_release);
    // A frame stuck on a wedged line must not hold the end up.
    if (Display != nullptr)
        Display->InterruptWaits();
    // The thread sleeps until it has work: this is work.
    FUpdateBitmapEvent.Set();
}

void DisplayThread::Start() {
    // A thread that has ended stays joinable until it is joined, so a second Start does nothing
    // even then.
    if (FThread.joinable())
        return;
    FThread = std::thread([this] { Execute(); });
}

bool DisplayThread::WaitFor() {
    if (!FThread.joinable())
        return true;
    // A plain join here could block for good: the worker may be waiting in Synchronize for this
    // thread to run its call.
    if (OnMainThread()) {
        if (InMainThreadCall())
            return false;
        // The thread may be inside a call into this thread: keep serving it.
        while (!Finished())
            DelayUntil(10, [this] { return Finished(); });
    }
    // On the main thread Execute has already stored FFinished by now, so the join is short; on
    // other threads the whole wait happens here.
    FThread.join();
    return true;
}

void DisplayThread::Execute() {
    // Nothing may leave the thread function. A lost port is waited out (the
    // port supervisor reopens it); any other error (the link is misused) is
    // reported and ends the thread; the board keeps its last picture.
    try {
        while (!Terminated()) {
            // Checked before the restart request. LinkRestored stores the two flags in the
            // opposite order, so a round that sees the link up after a restore also sees the
            // restart it needs.
            if (!LinkUp()) {
                HoldWhileLost();
                continue;
            }
            try {
                // The exchange takes the request once; a restore that arrives while Restart runs
                // sets it again and gets a restart of its own.
                if (FRestartWanted.exchange(false))
                    Restart();
                // Clock requests only once the ring is empty, set-clock first.
                const int which =
                    FRing.Empty()
                        ? WaitForAny({&FUpdateBitmapEvent, &FSetTimeEvent, &FShowTimeEvent},
                                     MillisecondsToOwedTry())
                        : 0;
                // Terminate wakes the wait through the picture event, which would otherwise be
                // taken for a new picture.
                if (Terminated())
                    break;
                switch (which) {
                case 0:
                    ProcessUpdate();
                    break;
                case 1:
                    Synchronize([this] { SyncSetTime(); });
                    break;
                case 2:
                    ShowClock();
                    break;
                // Reached when the wait ends without one of the three events, as when an owed try
                // falls due. PayOwed checks for itself whether anything is due.
                default:
                    PayOwed();
                    break;
                }
            } catch (const PortUnavailable&) {
                // The port failed under a command; what it carried is owed.
                // Nothing is tried again before the owed pause.
                FNextOwedTry =
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(OwedRetryMs);
                // Keeps the loop from racing through the waiting pictures while the port fails at
                // each one.
                Sleep(10);
            }
        }
    } catch (const std::exception& error) {
        if (OnLog)
            OnLog(std::string("LED display thread stopped: ") + error.what());
    } catch (...) {
        if (OnLog)
            OnLog("LED display thread stopped: unknown error");
    }
    // Must stay the last step: WaitFor on the main thread stops serving calls once it sees this
    // flag, so no Synchronize may follow it.
    FFinished.store(true, std::memory_order_release);
}

void DisplayThread::LinkLost() {
    // The worker sees this at the start of its next round; a command already under way is not
    // stopped here.
    FLinkUp.store(false, std::memory_order_release);
}

void DisplayThread::LinkRestored() {
    // The restart request goes first and the link flag second. In the other order the worker could
    // see the link up and send pictures before the handshake.
    FRestartWanted.store(true, std::memory_order_release);
    FLinkUp.store(true, std::memory_order_release);
    FUpdateBitmapEvent.Set();
}

int DisplayThread::MillisecondsToOwedTry() const {
    // Without a kept picture there is nothing to pay with, so the thread sleeps until an event
    // even if parts are owed.
    if (FOwed.load() == 0 || !FNewest)
        return WaitForever;
    // Rounded up, so 0.4 ms left becomes 1. Rounded down it would become 0, PayOwed would refuse
    // as too early, and the loop would spin until the time came.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        FNextOwedTry - std::chrono::steady_clock::now());
    // A due time in the past, such as the cleared FNextOwedTry, gives a negative rest; 0 means try
    // at once.
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

void DisplayThread::HoldWhileLost() {
    // LinkRestored and Terminate wake this wait too.
    switch (WaitForAny({&FUpdateBitmapEvent, &FSetTimeEvent, &FShowTimeEvent}, WaitForever)) {
    // The wait has used up the event, so the request lives on in a flag until Restart serves it.
    case 1:
        FSetTimeOwed = true;
        break;
    case 2:
        // Showing the clock includes setting it, as in ShowClock.
        FSetTimeOwed = true;
        FClockShown = true;
        break;
    default:
        break;
    }
    // Empties the ring so that pictures do not pile up while the port is gone. Their change flags
    // can be dropped, because Restart sends every part anyway.
    while (BoardUpdate* slot = FRing.Front()) {
        KeepNewest(*slot);
        FRing.Advance();
    }
}

void DisplayThread::Restart() {
    RequireDisplay(Display);
    if (StartHandshake)
        StartHandshake(*Display);
    // The board may have lost power or missed anything meanwhile: all of it.
    FBoard.ForgetAll();
    // Recorded before sending: if SendParts throws, everything is still owed. With no picture kept
    // yet it stays owed, and in latest mode the first picture pays it.
    FOwed.store(jpAllButTime);
    FNextOwedTry = {};
    if (FNewest)
        Owe(jpAllButTime, SendParts(*FNewest, jpAllButTime, false));
    // The clock goes after the picture, because KeepNewest clears FClockShown: if it is set, the
    // clock is what the board should end up showing.
    if (FClockShown || FSetTimeOwed) {
        FSetTimeOwed = false;
        Synchronize([this] { SyncSetTime(); });
        if (FClockShown)
            Synchronize([this] { SyncShowTime(); });
    }
}

void DisplayThread::PayOwed() {
    const int32_t owed = FOwed.load();
    // The loop also comes here when nothing is due, so all three conditions are tested again.
    if (owed == 0 || !FNewest || std::chrono::steady_clock::now() < FNextOwedTry)
        return;
    RequireDisplay(Display);
    // Set before the attempt, so a silent board is polled at most once per OwedRetryMs however the
    // attempt ends.
    FNextOwedTry = std::chrono::steady_clock::now() + std::chrono::milliseconds(OwedRetryMs);
    // A silent board gets a short status poll, not the parts themselves.
    if (!Display->Answering() && (Display->QueryStatus(), !Display->Answering()))
        return;
    const int32_t unanswered = SendParts(*FNewest, owed, false);
    Owe(owed, unanswered);
    // Everything is paid, so parts that become owed later may be tried without a pause.
    if (unanswered == 0)
        FNextOwedTry = {};
}

// Copies the content but not Flags or AfterIdle: a resend is steered by the owed parts, not by
// what had changed when the picture was made.
void DisplayThread::KeepNewest(const BoardUpdate& slot) {
    if (!FNewest)
        FNewest = std::make_unique<BoardUpdate>(slot.Width, slot.Height);
    FNewest->Width = slot.Width;
    FNewest->Height = slot.Height;
    FNewest->Bitmap = slot.Bitmap;
    FNewest->QueueTooLong = slot.QueueTooLong;
    FNewest->QueueText = slot.QueueText;
    // A picture takes the place of the clock, so a restart must not bring the clock back.
    FClockShown = false;
}

void DisplayThread::Owe(int32_t attempted, int32_t unanswered) {
    // Takes off what was tried and adds what failed. With the queue list and job 1 owed, trying
    // jobs 1 and 2 with job 2 unanswered leaves the queue list and job 2. Load and store are
    // separate steps, so FOwed may be written by the display thread alone.
    FOwed.store((FOwed.load() & ~attempted) | unanswered);
}

void DisplayThread::Sleep(int milliseconds) const {
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void DisplayThread::Synchronize(const std::function<void()>& call) {
    RequireDisplay(Display);
    // A blocking queued call to one's own thread would wait for itself forever, so the call is
    // made directly.
    if (QThread::currentThread() == Display->thread()) {
        call();
        return;
    }
    std::exception_ptr error;
    const bool invoked = QMetaObject::invokeMethod(
        Display,
        [&] {
            // Lets WaitFor notice that it was called from within this call, for instance from an
            // event handler run by a nested event loop.
            FInMainThreadCall.store(true, std::memory_order_release);
            try {
                call();
            } catch (...) {
                // An exception must not escape into Qt's event loop. It is carried over and raised
                // again on the worker, where Execute can tell a lost port from other errors.
                error = std::current_exception();
            }
            FInMainThreadCall.store(false, std::memory_order_release);
        },
        Qt::BlockingQueuedConnection);
    if (!invoked)
        throw BoardError("The main thread cannot be reached from the display thread");
    if (error)
        std::rethrow_exception(error);
}

void DisplayThread::ShowClock() {
    Synchronize([this] { SyncSetTime(); });
    bool shown = false;
    Synchronize([&] { shown = Display->ShowBoardTime(); });
    // Noted even when the board did not answer, so that a restart asks for the clock again.
    FClockShown = true;
    // The clock has overwritten dots of the picture, so none of them may count as known.
    FBoard.ForgetAll();
    // The board shows its clock now, not the parts it owed.
    if (shown)
        FOwed.store(0);
}

void DisplayThread::SyncSetTime() {
    Display->SetBoardTime();
}
// Drops the board's answer. ShowClock needs it and therefore calls the component in a lambda of
// its own.
void DisplayThread::SyncShowTime() {
    Display->ShowBoardTime();
}
void DisplayThread::SyncClearBoard() {
    Display->ClearBoard();
}

std::optional<DotRect> DisplayThread::GetRegionRect(const std::string& name) const {
    // Without a lookup each region falls back to the fixed rectangles above.
    if (!RegionLookup)
        return std::nullopt;
    return RegionLookup(name);
}

void DisplayThread::ProcessUpdate() {
    // The event is also set by LinkRestored and Terminate, so an empty ring is normal here.
    if (FRing.Front() == nullptr)
        return;
    AwaitFollowingPictures();
    BoardUpdate* slot = FRing.Front();
    // Folded pictures have left the ring already; a single one leaves after it is sent.
    const bool folded = Mode == UpdateMode::Latest && FRing.WaitingCount() > 1;
    // May refer straight into the ring's slot, so Advance has to wait until the picture has been
    // read for the last time.
    const BoardUpdate& picture = folded ? FoldWaiting() : *slot;
    // The idle request came before this picture: its clock goes first, as
    // the requests came, and the picture then ends idle mode. The request
    // stays when the program is idle again: that idle mode's clock is due
    // once the pictures before it are sent.
    const bool clockFirst = picture.AfterIdle && FShowTimeEvent.IsSet();
    if (clockFirst && !FIdleMode.load(std::memory_order_acquire)) {
        // Idle mode is read again after the Reset: it may have begun between the first read and
        // the Reset, which would then have swallowed its request.
        FShowTimeEvent.Reset();
        if (FIdleMode.load(std::memory_order_acquire))
            FShowTimeEvent.Set(); // idle again meanwhile
    }
    // Done before the first frame, so that a port failing midway leaves a picture to pay the owed
    // parts from.
    KeepNewest(picture);
    const bool clearFirst = picture.AfterIdle || (picture.Flags & jpClear) != 0;
    int32_t parts = picture.Flags & ~jpClear;
    // The newest picture settles what the board still owes as well.
    if (Mode == UpdateMode::Latest)
        parts |= FOwed.load();
    try {
        if (clockFirst) {
            ShowClock();
            // ShowClock has just set this, but the picture follows at once and replaces the clock.
            FClockShown = false;
        }
        Owe(parts, SendParts(picture, parts, clearFirst));
    } catch (const PortUnavailable&) {
        // How far the frames got is unknown, so all attempted parts are owed; after a clear that
        // is the whole board, since it may be blank.
        FOwed.store(FOwed.load() | parts | (clearFirst ? jpAllButTime : 0));
        // The picture leaves the ring despite the failure: FNewest and FOwed now stand for it, and
        // keeping it would send it twice.
        if (!folded)
            FRing.Advance();
        throw;
    }
    if (!folded)
        FRing.Advance();
}

const BoardUpdate& DisplayThread::FoldWaiting() {
    BoardUpdate* slot = FRing.Front();
    if (!FFolded)
        FFolded = std::make_unique<BoardUpdate>(slot->Width, slot->Height);
    *FFolded = *slot;
    // The slot may be released now because its content has been copied.
    FRing.Advance();
    // Only what waits now: a producer that keeps adding does not hold the board back.
    for (int waiting = FRing.WaitingCount(); waiting > 0; --waiting) {
        slot = FRing.Front();
        FFolded->MergeNewer(slot->Flags, slot->Bitmap.data(), slot->Bitmap.size(),
                            slot->QueueTooLong, slot->QueueText, slot->AfterIdle);
        FRing.Advance();
    }
    return *FFolded;
}

void DisplayThread::AwaitFollowingPictures() {
    if (Mode != UpdateMode::Latest || FoldWaitMs <= 0 || Display == nullptr)
        return;
    // The ring must not be empty here; ProcessUpdate has checked that.
    const BoardUpdate& first = *FRing.Front();
    const bool clearFirst = first.AfterIdle || (first.Flags & jpClear) != 0;
    // Owed parts count as well, since ProcessUpdate adds them to the picture in latest mode.
    const double sendMs =
        1000 * LineSeconds(first, (first.Flags & ~jpClear) | FOwed.load(), clearFirst);
    // A picture that goes faster than the wait is not held back.
    if (sendMs <= FoldWaitMs)
        return;
    using Clock = std::chrono::steady_clock;
    // Caps the total wait. With 100 ms of sending and a FoldWaitMs of 30, a new picture every 20
    // ms renews the 30 ms wait each time, but after 100 ms sending starts anyway.
    const Clock::time_point deadline =
        Clock::now() + std::chrono::microseconds(static_cast<int64_t>(sendMs * 1000));
    int waiting = FRing.WaitingCount();
    while (!Terminated() && LinkUp() && !FRestartWanted.load()) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Using up the event here loses no picture, because Execute looks at the ring before it
        // waits for events.
        if (left <= 0 || !FUpdateBitmapEvent.Wait(static_cast<int>(
                             std::min<int64_t>(FoldWaitMs, static_cast<int64_t>(left)))))
            return;
        // Woken by something else than a new picture (a full ring merges
        // into its newest slot): send.
        const int now = FRing.WaitingCount();
        if (now == waiting)
            return;
        waiting = now;
    }
}

double DisplayThread::LineSeconds(const BoardUpdate& picture, int32_t parts,
                                  bool clearFirst) const {
    const FrameCost cost = LineCost();
    double seconds = 0;
    if (clearFirst) {
        // Only the length of the frame counts, so address 0 will do.
        seconds += cost.FrameSeconds(CommandFrame(0, TitledInfoCommand({})).size(), true);
        // Must match the parts SendParts adds after a clear, or the estimate would miss their
        // frames.
        parts |= jpBusNo | jpJob1 | jpJob2;
    }
    if (parts == 0)
        return seconds;
    std::optional<double> queueSeconds;
    const FramePlan plan = PlanChangedDots(picture, parts, queueSeconds);
    for (const PlannedFrame& frame : plan.Frames)
        seconds += cost.BitmapSeconds(frame.Rect);
    if (queueSeconds && !plan.QueueInBitmap)
        seconds += *queueSeconds;
    return seconds;
}

int32_t DisplayThread::SendParts(const BoardUpdate& picture, int32_t parts, bool clearFirst) {
    int32_t unanswered = 0;
    if (clearFirst) {
        bool cleared = false;
        // Forgotten before the command goes out, so a clear that fails halfway leaves no dots
        // wrongly taken as known.
        FBoard.ForgetAll();
        Synchronize([&] { cleared = Display->ClearBoard(); });
        Sleep(LEDWaitTime);
        // Whatever the board shows now is unknown: all of it is owed.
        if (!cleared)
            unanswered |= jpAllButTime;
        // The clear has blanked the bus number and job lines, so they go out again even if the
        // picture did not flag them.
        parts |= jpBusNo | jpJob1 | jpJob2;
    }
    if (parts == 0)
        return unanswered;
    if (Mode == UpdateMode::Latest)
        return unanswered | SendChangedDots(picture, parts);

    for (const PlannedFrame& frame : PartFrames(picture, parts)) {
        if (!SendRegionOf(picture, frame.Rect))
            unanswered |= frame.Parts;
        // The bitmap of the whole board already contains the queue list, so no text frame follows.
        if (frame.Parts == jpAllButTime) {
            Sleep(LEDWaitTime);
            return unanswered;
        }
    }
    if ((parts & jpQueueList) != 0 && !SendQueueText(picture))
        unanswered |= jpQueueList;
    return unanswered;
}

std::vector<PlannedFrame> DisplayThread::PartFrames(const BoardUpdate& picture,
                                                    int32_t parts) const {
    // A queue text that is too long rules out the single bitmap: the list then goes as text and
    // the other parts as blocks.
    if ((parts & jpAllButTime) == jpAllButTime && !picture.QueueTooLong)
        return {{DotRect{0, 0, picture.Width, picture.Height}, jpAllButTime}};
    auto regionOr = [this](const char* name, const DotRect& fallback) {
        return GetRegionRect(name).value_or(fallback);
    };
    std::vector<PlannedFrame> frames;
    const bool busNo = (parts & jpBusNo) != 0;
    const bool job1 = (parts & jpJob1) != 0;
    const bool job2 = (parts & jpJob2) != 0;
    if (busNo && job1 && job2) {
        // Widens the bus number's rectangle over the job lines: {0, 0, 24, 16} becomes {0, 0, 168,
        // 16}. This counts on the job lines standing directly to the right, within the same rows.
        DotRect top = regionOr("BusNo", BusNoFallback);
        if (const auto jobLine = GetRegionRect("Job1"))
            top.Width += jobLine->Width;
        else
            top.Width = TopBlockFallbackWidth;
        frames.push_back({top, jpBusNo | jpJob1 | jpJob2});
    } else {
        if (busNo)
            frames.push_back({regionOr("BusNo", BusNoFallback), jpBusNo});
        if (job1 && job2) {
            // Stretches the first line over the second: {24, 0, 144, 8} becomes {24, 0, 144, 16}.
            // The second line must lie directly below the first.
            DotRect lines = regionOr("Job1", Job1Fallback);
            if (const auto second = GetRegionRect("Job2"))
                lines.Height += second->Height;
            else
                lines.Height = JobLinesFallbackHeight;
            frames.push_back({lines, jpJob1 | jpJob2});
        } else {
            if (job1)
                frames.push_back({regionOr("Job1", Job1Fallback), jpJob1});
            if (job2)
                frames.push_back({regionOr("Job2", Job2Fallback), jpJob2});
        }
    }
    if ((parts & jpReadyList) != 0)
        frames.push_back({regionOr("RList", ReadyListFallback), jpReadyList});
    if ((parts & jpQueueTitle) != 0)
        frames.push_back({regionOr("QTitle", QueueTitleFallback), jpQueueTitle});
    // The queue list gets no frame of its own here; the callers send it as text unless a bitmap
    // covers it.
    return frames;
}

FramePlan DisplayThread::PlanChangedDots(const BoardUpdate& picture, int32_t parts,
                                         std::optional<double>& queueSeconds) const {
    const std::vector<PlannedFrame> partFrames = PartFrames(picture, parts);
    const bool wholeBoard = partFrames.size() == 1 && partFrames.front().Parts == jpAllButTime;
    const FrameCost cost = LineCost();
    // Holds a value on return only if the queue list is due and no whole-board bitmap carries it;
    // callers read it as that yes or no.
    queueSeconds.reset();
    if ((parts & jpQueueList) != 0 && !wholeBoard)
        queueSeconds =
            cost.FrameSeconds(CommandFrame(0, FormatTextCommand(QueueText(picture))).size(), false);
    return PlanFrames(FBoard, picture, partFrames, queueSeconds, !picture.QueueTooLong, cost);
}

int32_t DisplayThread::SendChangedDots(const BoardUpdate& picture, int32_t parts) {
    RequireDisplay(Display);
    std::optional<double> queueSeconds;
    const FramePlan plan = PlanChangedDots(picture, parts, queueSeconds);
    const bool queueDue = queueSeconds.has_value();
    int32_t unanswered = 0;
    // When the plan covers the queue list with bitmaps, one unanswered frame leaves the list owed
    // too. An empty plan sends no bitmap and leaves no bitmap part owed.
    for (const PlannedFrame& frame : plan.Frames)
        if (!SendRegionOf(picture, frame.Rect))
            unanswered |= frame.Parts | (plan.QueueInBitmap ? jpQueueList : 0);
    if (queueDue && !plan.QueueInBitmap && !SendQueueText(picture))
        unanswered |= jpQueueList;
    return unanswered;
}

FrameCost DisplayThread::LineCost() const {
    FrameCost cost;
    const int rateIndex = Display->RateIndex();
    cost.BaudRate = BaudRateOfRateIndex(rateIndex);
    cost.PostWritePauseMs = BoardLink::PostWritePause(rateIndex);
    // Has to equal the pause SendRegionOf makes after a bitmap, or the planner would weigh frames
    // wrongly.
    cost.AfterBitmapMs = LEDWaitTime;
    return cost;
}

FormatTextInfo DisplayThread::QueueText(const BoardUpdate& picture) const {
    FormatTextInfo info;
    info.Code1 = 3;
    info.Reserved = 0;
    info.Code2 = 1;
    info.FirstColumn = 0;
    const std::optional<DotRect> queueList = GetRegionRect("QList");
    // The field is one byte wide, so just the low eight bits of the column are kept.
    info.LastColumn = queueList ? static_cast<uint8_t>(queueList->LastColumn() & 0xFF)
                                : QueueListFallbackLastColumn;
    info.FitFlag = picture.QueueTooLong ? 0 : 1;
    info.OverflowFill = picture.QueueTooLong ? 0xFF : 0x00;
    info.Text = picture.QueueText;
    return info;
}

bool DisplayThread::SendQueueText(const BoardUpdate& picture) {
    // With Code1 at 3 the forgotten strip is rows 24 to 31 over the full width. It is not learned
    // after the answer either, so a later bitmap cannot rely on those dots.
    const FormatTextInfo info = QueueText(picture);
    RequireDisplay(Display);
    // The board lays the text out itself on its 8-dot text line `Code1`:
    // what it shows there is not known dot for dot.
    FBoard.Forget(DotRect{0, info.Code1 * 8, FBoard.Width(), 8});
    return Display->SendFormatText(info);
}

std::optional<DotRect> DisplayThread::ClipRegion(const BoardUpdate& slot, int32_t x, int32_t y,
                                                 int32_t width, int32_t height) {
    // A start on the right or bottom edge is already outside: on a board 192 wide the last valid x
    // is 191.
    if (x < 0 || y < 0 || x >= slot.Width || y >= slot.Height || width < 0 || height < 0)
        return std::nullopt;
    if (width == 0)
        width = slot.Width - x;
    if (height == 0)
        height = slot.Height - y;
    // On a 192 by 32 picture, {168, 0, 40, 0} becomes {168, 0, 24, 32}. The result is at least one
    // dot wide and high.
    return DotRect{x, y, std::min(width, slot.Width - x), std::min(height, slot.Height - y)};
}

std::vector<uint8_t> DisplayThread::ExtractRegion(const BoardUpdate& slot, int32_t x, int32_t y,
                                                  int32_t width, int32_t height) {
    const std::optional<DotRect> clip = ClipRegion(slot, x, y, width, height);
    if (!clip)
        return {};
    const DotRect r = *clip;
    if (r.X == 0 && r.Y == 0 && r.Width == slot.Width && r.Height == slot.Height)
        return slot.Bitmap;
    // Each band is 8 dots wide and stored as one byte per row, top to bottom, with the leftmost
    // dot in the high bit. For X = 12 and Width = 10 this gives 2 bands, shift 4, partial 2 and a
    // last mask of 0xC0.
    const int32_t bands = (r.Width + 7) / 8;
    const int32_t sourceBands = (slot.Width + 7) / 8;
    const int32_t shift = r.X % 8;
    const int32_t partial = r.Width % 8;
    const auto lastMask = static_cast<uint8_t>(partial == 0 ? 0xFF : 0xFF << (8 - partial));
    std::vector<uint8_t> out(static_cast<std::size_t>(bands) * r.Height);
    for (int32_t c = 0; c < bands; ++c) {
        const int32_t band = r.X / 8 + c;
        const uint8_t* high = slot.Bitmap.data() + static_cast<std::size_t>(band) * slot.Height;
        // Past the right edge of the picture the missing dots are read as 0.
        const uint8_t* low =
            band + 1 < sourceBands ? high + slot.Height : nullptr; // no band after the last
        const uint8_t mask = c == bands - 1 ? lastMask : 0xFF;
        uint8_t* target = out.data() + static_cast<std::size_t>(c) * r.Height;
        for (int32_t row = 0; row < r.Height; ++row) {
            const int32_t sourceRow = r.Y + row;
            uint8_t value = high[sourceRow];
            if (shift != 0) {
                const uint8_t next = low != nullptr ? low[sourceRow] : 0;
                // With shift 4, dots 12 to 19 come from the low half of band 1 and the high half
                // of band 2.
                value = static_cast<uint8_t>((value << shift) | (next >> (8 - shift)));
            }
            // Clears the dots right of the rectangle in the last band; with 0xC0 just dots 20 and
            // 21 of the example remain.
            target[row] = value & mask;
        }
    }
    return out;
}

void DisplayThread::SendRegion(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (const BoardUpdate* slot = FRing.Front())
        SendRegionOf(*slot, DotRect{x, y, width, height});
}

bool DisplayThread::SendRegionOf(const BoardUpdate& picture, const DotRect& r) {
    const std::optional<DotRect> clip = ClipRegion(picture, r.X, r.Y, r.Width, r.Height);
    // Nothing to send counts as success; otherwise the part would stay owed and be retried for
    // ever.
    if (!clip)
        return true;
    const std::vector<uint8_t> bits = ExtractRegion(picture, r.X, r.Y, r.Width, r.Height);
    if (bits.empty())
        return true;
    RequireDisplay(Display);
    // Unknown until the board answers: a lost answer or a failing port leaves it so.
    FBoard.Forget(*clip);
    const bool acknowledged = Display->SendBitmap(*clip, bits);
    if (acknowledged)
        FBoard.Learn(picture, *clip);
    // The pause is made whether or not the board answered.
    Sleep(LEDWaitTime);
    return acknowledged;
}

} // namespace ledboard

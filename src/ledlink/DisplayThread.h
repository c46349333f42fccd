#pragma once
// The worker that keeps the LED board in step with the preview: it takes the
// pictures of the update ring in order and sends only what changed (a bitmap
// frame per changed block, the queue list as a text the board lays out, or
// the whole board at once), blanks the board after idle mode, and serves the
// set-clock and show-clock requests once the ring is empty.
//
// It also keeps the board equal to the preview when the link fails: parts
// whose frame went unanswered are owed and sent again from the newest
// picture once the board answers; while the port is lost the pictures are
// only kept, and when it is back the start handshake runs again and the
// whole newest picture goes out.
//
// With UpdateMode::Latest the waiting pictures are folded into the newest
// and each changed part goes as the cheapest frames that bring the board,
// as far as its acknowledgements tell, equal to the newest picture.

#include "BoardMirror.h"
#include "BoardProtocol.h"
#include "Events.h"
#include "FramePlanner.h"
#include "UpdateMode.h"
#include "UpdateRing.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ledboard {

class BoardLink;
class BoardContent;

class DisplayThread {
public:
    // Frame of a layout region by identifier, nullopt when
    // the layout has none. Called on the display thread: it must only read.
    using RegionLookupFn = std::function<std::optional<DotRect>(const std::string& name)>;
    using LogHook = std::function<void(const std::string& message)>;

    DisplayThread(UpdateRing& ring, AutoResetEvent& updateBitmapEvent, AutoResetEvent& setTimeEvent,
                  AutoResetEvent& showTimeEvent);
    // Requests the end and waits for it (serving calls into the main thread).
    ~DisplayThread();

    // Set before Start.
    BoardLink* Display = nullptr;
    RegionLookupFn RegionLookup;
    int LEDWaitTime = 120; // pause in ms after each bitmap and after a clear
    UpdateMode Mode = UpdateMode::Replay;
    // Latest mode: a picture that follows within this many ms of the one
    // before is folded in before the first frame goes out (0: no wait).
    // The thread waits only while the frames the picture needs would take
    // longer on the line than the wait, and never longer than they would.
    int FoldWaitMs = 30;
    // Receives the message of an error that ended the thread (on the display thread).
    LogHook OnLog;
    // Uses the content model's FindRegion as the region lookup.
    void SetContent(const BoardContent* jobInfo);
    // What a fresh port needs before pictures (board parameter, status
    // poll); run on this thread after LinkRestored.
    std::function<void(BoardLink& link)> StartHandshake;
    // Pause between attempts to pay owed parts to a board that does not answer.
    int OwedRetryMs = 2000;

    // The port is gone: pictures are kept, nothing is sent. Any thread.
    void LinkLost();
    // The port is open again: handshake, then the whole newest picture. Any thread.
    void LinkRestored();
    bool LinkUp() const { return FLinkUp.load(std::memory_order_acquire); }
    // The program entered or left idle mode (main thread): whether a clock
    // request still waiting belongs to an idle mode after the picture taken.
    void SetIdleMode(bool idle) { FIdleMode.store(idle, std::memory_order_release); }
    // Parts (jp* bits) the board has not acknowledged yet.
    int32_t OwedParts() const { return FOwed.load(std::memory_order_acquire); }

    // Starts the thread (created suspended; starting twice does nothing).
    void Start();
    // Asks the thread to end and wakes it.
    void Terminate();
    bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }
    bool Started() const { return FThread.joinable(); }
    bool Finished() const { return FFinished.load(std::memory_order_acquire); }
    // Waits for the end of a started thread; on the main thread it keeps
    // serving the thread's calls meanwhile. Returns at once when never started.
    // False, without waiting, when called from inside one of the thread's own
    // calls into the main thread: the thread waits for that call, which
    // cannot return before this wait does.
    bool WaitFor();
    // One of the thread's calls is running on the main thread.
    bool InMainThreadCall() const { return FInMainThreadCall.load(std::memory_order_acquire); }
    // -1 after a failed event wait, else 0.
    int ReturnValue() const { return FReturnValue.load(); }

    // One round of work: what Execute does for one slot.
    void ProcessUpdate();
    std::optional<DotRect> GetRegionRect(const std::string& name) const;
    void SendRegion(int32_t x, int32_t y, int32_t width, int32_t height);
    // The rectangle cut to the snapshot (width or height 0 meaning up to the
    // edge); nullopt when it starts outside.
    static std::optional<DotRect> ClipRegion(const BoardUpdate& slot, int32_t x, int32_t y,
                                             int32_t width, int32_t height);
    // Dots of a rectangle of the snapshot in band layout; empty when it starts outside.
    static std::vector<uint8_t> ExtractRegion(const BoardUpdate& slot, int32_t x, int32_t y,
                                              int32_t width, int32_t height);

    // Board commands that run on the main thread.
    void SyncSetTime();
    void SyncShowTime();
    void SyncClearBoard();
    // Sets the board's clock and makes the board show it (idle mode).
    void ShowClock();

private:
    void Execute();
    // One round while the port is gone: keeps what arrives, sends nothing.
    void HoldWhileLost();
    void Restart();
    // Sends owed parts from the newest picture; polls a silent board first.
    void PayOwed();
    // Sends `parts` of `picture` (clearing the board first when asked);
    // returns the parts whose frames went unanswered.
    int32_t SendParts(const BoardUpdate& picture, int32_t parts, bool clearFirst);
    // The bitmap frames of `parts` as the board is driven by default: the
    // whole board when every part changed, else one block per part or pair.
    std::vector<PlannedFrame> PartFrames(const BoardUpdate& picture, int32_t parts) const;
    int32_t SendChangedDots(const BoardUpdate& picture, int32_t parts);
    FormatTextInfo QueueText(const BoardUpdate& picture) const;
    bool SendQueueText(const BoardUpdate& picture);
    FrameCost LineCost() const;
    bool SendRegionOf(const BoardUpdate& picture, const DotRect& rect);
    // Latest mode: every waiting picture folded into one, the ring emptied.
    const BoardUpdate& FoldWaiting();
    // Latest mode: waits for the pictures that follow the first waiting one
    // closely (FoldWaitMs), while waiting pays.
    void AwaitFollowingPictures();
    // Line seconds of the frames that bring `parts` of `picture` to the
    // board as latest mode sends them.
    double LineSeconds(const BoardUpdate& picture, int32_t parts, bool clearFirst) const;
    // The frames of `parts` in latest mode: the plan, and the cost of the
    // queue list's text frame when it is due.
    FramePlan PlanChangedDots(const BoardUpdate& picture, int32_t parts,
                              std::optional<double>& queueSeconds) const;
    // How long the thread may sleep before owed parts are due.
    int MillisecondsToOwedTry() const;
    void KeepNewest(const BoardUpdate& slot);
    void Owe(int32_t attempted, int32_t unanswered);
    void Sleep(int milliseconds) const;
    // Runs `call` on the display component's thread and waits for it;
    // an exception raised there is raised again here.
    void Synchronize(const std::function<void()>& call);

    UpdateRing& FRing;
    AutoResetEvent& FUpdateBitmapEvent;
    AutoResetEvent& FSetTimeEvent;
    AutoResetEvent& FShowTimeEvent;
    std::thread FThread;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::atomic<int> FReturnValue{0};
    std::atomic<bool> FInMainThreadCall{false};

    // Link recovery, on the display thread but for the atomics.
    std::unique_ptr<BoardUpdate> FNewest; // the last picture taken from the ring
    std::atomic<int32_t> FOwed{0};
    std::atomic<bool> FLinkUp{true};
    std::atomic<bool> FRestartWanted{false};
    std::atomic<bool> FIdleMode{false};
    bool FClockShown = false;  // the board was asked to show its own clock
    bool FSetTimeOwed = false; // a set-clock request came while the port was gone
    std::chrono::steady_clock::time_point FNextOwedTry{};

    BoardMirror FBoard;                   // what the board acknowledged
    std::unique_ptr<BoardUpdate> FFolded; // the pictures folded in latest mode
};

} // namespace ledboard

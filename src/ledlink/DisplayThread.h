#pragma once
// The worker that keeps the LED board in step with the preview: it takes the
// pictures of the update ring in order and sends only what changed (a bitmap
// frame per changed block, the queue list as a text the board lays out, or
// the whole board at once), blanks the board after idle mode, and serves the
// set-clock and show-clock requests once the ring is empty.

#include "BoardProtocol.h"
#include "Events.h"
#include "UpdateRing.h"

#include <atomic>
#include <cstdint>
#include <functional>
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
    // Receives the message of an error that ended the thread (on the display thread).
    LogHook OnLog;
    // Uses the content model's FindRegion as the region lookup.
    void SetContent(const BoardContent* jobInfo);

    // Starts the thread (created suspended; starting twice does nothing).
    void Start();
    void Terminate() { FTerminated.store(true, std::memory_order_release); }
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

private:
    void Execute();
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
};

} // namespace ledboard

#pragma once
// Auto-reset events in the manner of the system's named events: Set wakes one
// wait and the event resets when a wait takes it. WaitForAny takes the first
// signalled event of a list, in list order, and resets only that one.

#include <initializer_list>
#include <string>

namespace ledboard {

class AutoResetEvent {
public:
    explicit AutoResetEvent(std::string name = {}) : FName(std::move(name)) {}
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    const std::string& Name() const { return FName; }
    // Signals the event; signalling one that is already signalled does nothing more.
    void Set();
    void Reset();
    bool IsSet() const;
    // True when the event was signalled within `timeoutMs` (and is now reset);
    // WaitForever waits until it is.
    bool Wait(int timeoutMs);

private:
    friend int WaitForAny(std::initializer_list<AutoResetEvent*>, int);
    std::string FName;
    bool FSignalled = false; // guarded by the shared event lock
};

// A timeout that never passes.
inline constexpr int WaitForever = -1;

// Index of the event taken, or -1 when `timeoutMs` passed without any
// (WaitForever: waits until one is signalled).
int WaitForAny(std::initializer_list<AutoResetEvent*> events, int timeoutMs);

// The three events that wake the display control thread.
inline constexpr const char* UpdateBitmapEventName = "LED_UpdateBitmap";
inline constexpr const char* SetTimeEventName = "LED_SetTime";
inline constexpr const char* ShowTimeEventName = "LED_ShowTime";

} // namespace ledboard

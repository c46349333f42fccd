/*
 * Implements the auto-reset events on one mutex and one condition variable shared by all
 * instances. Set raises the event's flag under the lock and wakes the waiting threads; each
 * rescans its own list in WaitForAny and takes the first raised flag. Wait is the same call with a
 * list of one.
 */
#include "Events.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ledboard {

namespace {
// One lock for all events keeps a wait over several events simple; the
// events are signalled a few times a second at most.
std::mutex EventLock;
std::condition_variable EventSignalled;
} // namespace

void AutoResetEvent::Set() {
    {
        std::lock_guard lock(EventLock);
        FSignalled = true;
    }
    // Waiters for different events sleep on the same condition variable, so waking just one could
    // pick a thread that does not want this event.
    EventSignalled.notify_all();
}

void AutoResetEvent::Reset() {
    std::lock_guard lock(EventLock);
    FSignalled = false;
}

bool AutoResetEvent::IsSet() const {
    std::lock_guard lock(EventLock);
    return FSignalled;
}

bool AutoResetEvent::Wait(int timeoutMs) {
    return WaitForAny({this}, timeoutMs) == 0;
}

int WaitForAny(std::initializer_list<AutoResetEvent*> events, int timeoutMs) {
    std::unique_lock lock(EventLock);
    int taken = -1;
    // Testing and clearing happen under the lock, so two waiters cannot take the same signal.
    auto takeFirst = [&] {
        int index = 0;
        for (AutoResetEvent* event : events) {
            if (event->FSignalled) {
                event->FSignalled = false;
                taken = index;
                return true;
            }
            ++index;
        }
        return false;
    };
    // Other negative timeouts count as 0: an event already signalled is still taken, otherwise -1
    // comes back at once.
    if (timeoutMs == WaitForever)
        EventSignalled.wait(lock, takeFirst);
    else
        EventSignalled.wait_until(lock,
                                  std::chrono::steady_clock::now() +
                                      std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                                  takeFirst);
    return taken;
}

} // namespace ledboard

#pragma once
// A wait that keeps the calling thread's Qt events flowing, so reply handlers
// and windows keep working on the main thread while it waits. On a thread
// without an event loop it is a plain sleep.

#include <cstdint>
#include <functional>

namespace ledboard {

void Delay(uint32_t milliseconds);

// True on the thread that runs the application's event loop (the main thread).
bool OnMainThread();

// Waits up to `milliseconds` (pumping events as Delay does) and returns early
// once `done` gives true; returns the last value of `done`.
bool DelayUntil(uint32_t milliseconds, const std::function<bool()>& done);

} // namespace ledboard

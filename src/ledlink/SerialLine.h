#pragma once
// What the serial library leaves out on Linux, done on the port's descriptor:
// waiting until the UART has sent its queue, telling a device that is gone
// from one that merely failed a call, and the kernel's RS-485 mode.

#include <functional>
#include <string>

namespace ledboard {

// Blocks until every byte written to `fd` has left the UART (tcdrain).
// Safe on any thread. False, with the system's reason in `error`, when the
// device fails.
bool DrainOutput(int fd, std::string* error = nullptr);

enum class DrainResult { Sent, Failed, TimedOut, Stopped };

// The same with a deadline: watches the output queue (TIOCOUTQ) until it is
// empty, then drains the last bytes. TimedOut when bytes are still queued
// after `timeoutMs` (a wedged line), Stopped when `stop` gives true first.
// `unsent` gets the bytes still queued at the end.
DrainResult DrainOutputWithin(int fd, int timeoutMs, const std::function<bool()>& stop,
                              std::string* error = nullptr, int* unsent = nullptr);

// The system's reason when `fd` no longer reaches a working terminal (hung
// up, unplugged, closed behind the library's back); empty while it does.
std::string DeviceFault(int fd);

// Lets the driver raise RTS while transmitting, where it supports RS-485
// mode; returns whether it does. Elsewhere nothing changes.
bool EnableRs485DirectionControl(int fd);

} // namespace ledboard

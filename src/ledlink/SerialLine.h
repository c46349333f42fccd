#pragma once
// What the serial library leaves out on Linux, done on the port's descriptor:
// waiting until the UART has sent its queue, telling a device that is gone
// from one that merely failed a call, and the kernel's RS-485 mode.

#include <string>

namespace ledboard {

// Blocks until every byte written to `fd` has left the UART (tcdrain).
// Safe on any thread. False, with the system's reason in `error`, when the
// device fails.
bool DrainOutput(int fd, std::string* error = nullptr);

// The system's reason when `fd` no longer reaches a working terminal (hung
// up, unplugged, closed behind the library's back); empty while it does.
std::string DeviceFault(int fd);

// Lets the driver raise RTS while transmitting, where it supports RS-485
// mode; returns whether it does. Elsewhere nothing changes.
bool EnableRs485DirectionControl(int fd);

} // namespace ledboard

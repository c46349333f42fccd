#pragma once
// Why a serial device cannot be opened, in the system's words: missing, not
// a device, not permitted (and which group may use it), or held by another
// process (which one). The settings check and a failed open at run time say
// the same thing, from here.

#include <string>

namespace ledboard {

// The device file a port name stands for ("COM2" is /dev/ttyS1, a bare
// name is taken from /dev, a path as written).
std::string SerialDevicePath(const std::string& portName);

// Empty when this user may open the device and no live process holds the
// serial library's lock on it; else one sentence without the device's name
// ("does not exist (...)", ...). Asks the system without opening the device.
std::string SerialDeviceProblem(const std::string& devicePath);

// "pid N (name)" of another process that has the device open, or empty.
// Looks only at processes this user may see; for a failed open, where a
// program that takes no lock file holds the device.
std::string SerialDeviceHolder(const std::string& devicePath);

// Why opening failed, for the log: the device's problem, else the process
// that holds it, else the serial library's own words.
std::string SerialOpenFailure(const std::string& devicePath, const std::string& libraryReason);

} // namespace ledboard

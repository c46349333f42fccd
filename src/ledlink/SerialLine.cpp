#include "SerialLine.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>

namespace ledboard {

bool DrainOutput(int fd, std::string* error) {
    if (fd < 0) {
        if (error != nullptr)
            *error = "the port is closed";
        return false;
    }
    int result = 0;
    do {
        result = ::tcdrain(fd);
    } while (result != 0 && errno == EINTR);
    if (result != 0 && error != nullptr)
        *error = std::strerror(errno);
    return result == 0;
}

DrainResult DrainOutputWithin(int fd, int timeoutMs, const std::function<bool()>& stop,
                              std::string* error, int* unsent) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // A byte leaves a 9600 baud line every millisecond: a few of them per look.
    constexpr auto Step = std::chrono::milliseconds(5);
    for (;;) {
        if (fd < 0) {
            if (error != nullptr)
                *error = "the port is closed";
            return DrainResult::Failed;
        }
        int queued = 0;
        // A device without an output count is drained the plain way.
        if (::ioctl(fd, TIOCOUTQ, &queued) != 0)
            queued = 0;
        if (unsent != nullptr)
            *unsent = queued;
        if (queued <= 0)
            return DrainOutput(fd, error) ? DrainResult::Sent : DrainResult::Failed;
        if (stop && stop())
            return DrainResult::Stopped;
        if (Clock::now() >= deadline)
            return DrainResult::TimedOut;
        std::this_thread::sleep_for(Step);
    }
}

std::string DeviceFault(int fd) {
    if (fd < 0)
        return std::strerror(EBADF);
    termios settings{};
    // A hung-up terminal answers every control call with EIO; a removed
    // USB adapter with ENODEV or EIO.
    if (::tcgetattr(fd, &settings) == 0 || (errno != EIO && errno != ENODEV && errno != EBADF))
        return {};
    return std::strerror(errno);
}

bool EnableRs485DirectionControl(int fd) {
    serial_rs485 settings{};
    if (fd < 0 || ::ioctl(fd, TIOCGRS485, &settings) != 0)
        return false;
    settings.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    settings.flags &= ~static_cast<decltype(settings.flags)>(SER_RS485_RTS_AFTER_SEND);
    return ::ioctl(fd, TIOCSRS485, &settings) == 0;
}

} // namespace ledboard

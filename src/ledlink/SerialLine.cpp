#include "SerialLine.h"

#include <cerrno>
#include <cstring>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>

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

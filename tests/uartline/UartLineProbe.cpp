// uartline-probe: a small program on a serial device for the uartline tests.
// It runs the steps of its command line in order and prints one line per
// step, "<step> <result>" or "<step> -1 <errno name>", then leaves with
// _exit() so that nothing but the steps drains the line.
//
//   uartline-probe <device> <step>...
//
// open, open64, openat, openat64, openat-dir   open the device for writing
// write:N, writev:N         the next N bytes of the pattern
// drain                     tcdrain
// ioctl-drain               ioctl(TCSBRK, 1)
// tcsetattr-drain           tcsetattr(TCSADRAIN) with the current settings
// flush-out, flush-io, flush-in                  tcflush
// ioctl-flush-out, ioctl-flush-io, ioctl-flush-in  ioctl(TCFLSH)
// outq                      ioctl(TIOCOUTQ)
// close                     close
// wait                      prints "wait ready", then reads a line from stdin
// exit                      exit(0) instead of _exit(0)
#include "Pattern.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <libgen.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

namespace {

void Say(const std::string& text) {
    const std::string line = text + "\n";
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, line.data(), line.size());
}

std::string Result(long value, int error) {
    if (value >= 0)
        return std::to_string(value);
    const char* name = strerrorname_np(error);
    return "-1 " + std::string(name != nullptr ? name : "?");
}

constexpr int OpenFlags = O_RDWR | O_NOCTTY;

int OpenAtDirectory(const char* device) {
    std::string directory(device);
    std::string name(device);
    const int folder = ::open(dirname(directory.data()), O_RDONLY | O_DIRECTORY);
    if (folder < 0)
        return -1;
    const int fd = ::openat(folder, basename(name.data()), OpenFlags);
    const int error = errno;
    ::close(folder);
    errno = error;
    return fd;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: uartline-probe <device> <step>...\n");
        return 2;
    }
    const char* device = argv[1];
    int fd = -1;
    std::size_t sent = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string step = argv[i];
        const std::size_t colon = step.find(':');
        const std::string name = step.substr(0, colon);
        const std::size_t count =
            colon == std::string::npos ? 0 : std::strtoul(step.c_str() + colon + 1, nullptr, 10);
        long result = 0;
        errno = 0;
        if (name == "open") {
            result = fd = ::open(device, OpenFlags);
        } else if (name == "open64") {
            result = fd = ::open64(device, OpenFlags);
        } else if (name == "openat") {
            result = fd = ::openat(AT_FDCWD, device, OpenFlags);
        } else if (name == "openat64") {
            result = fd = ::openat64(AT_FDCWD, device, OpenFlags);
        } else if (name == "openat-dir") {
            result = fd = OpenAtDirectory(device);
        } else if (name == "write") {
            const std::string bytes = PatternBytes(sent, count);
            result = ::write(fd, bytes.data(), bytes.size());
        } else if (name == "writev") {
            std::string bytes = PatternBytes(sent, count);
            const std::size_t third = count / 3;
            iovec parts[3] = {{bytes.data(), third},
                              {bytes.data() + third, third},
                              {bytes.data() + 2 * third, count - 2 * third}};
            result = ::writev(fd, parts, 3);
        } else if (name == "drain") {
            result = ::tcdrain(fd);
        } else if (name == "ioctl-drain") {
            result = ::ioctl(fd, TCSBRK, 1);
        } else if (name == "tcsetattr-drain") {
            termios settings{};
            result = ::tcgetattr(fd, &settings);
            if (result == 0)
                result = ::tcsetattr(fd, TCSADRAIN, &settings);
        } else if (name == "flush-out" || name == "flush-io" || name == "flush-in" ||
                   name == "ioctl-flush-out" || name == "ioctl-flush-io" ||
                   name == "ioctl-flush-in") {
            const std::string_view which = std::string_view(name).substr(name.rfind('-') + 1);
            const int queue = which == "out" ? TCOFLUSH : which == "io" ? TCIOFLUSH : TCIFLUSH;
            result = name.starts_with("ioctl") ? ::ioctl(fd, TCFLSH, queue) : ::tcflush(fd, queue);
        } else if (name == "outq") {
            int queued = 0;
            result = ::ioctl(fd, TIOCOUTQ, &queued);
            if (result == 0)
                result = queued;
        } else if (name == "close") {
            result = ::close(fd);
            fd = -1;
        } else if (name == "wait") {
            Say("wait ready");
            char input = 0;
            while (::read(STDIN_FILENO, &input, 1) == 1 && input != '\n') {
            }
        } else if (name == "exit") {
            Say("exit 0");
            std::exit(0);
        } else {
            Say(step + " unknown step");
            _exit(2);
        }
        if ((name == "write" || name == "writev") && result > 0)
            sent += static_cast<std::size_t>(result);
        Say(step + " " + Result(result, errno));
    }
    _exit(0);
}

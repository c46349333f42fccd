#include "BoardLine.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace ledboard {

namespace {

void MakeRaw(int fd, speed_t speed) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0)
        return;
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    if (speed != 0) {
        cfsetispeed(&settings, speed);
        cfsetospeed(&settings, speed);
    }
    tcsetattr(fd, TCSANOW, &settings);
}

speed_t SpeedOf(int baudRate) {
    switch (baudRate) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        throw std::runtime_error("unsupported baud rate " + std::to_string(baudRate));
    }
}

std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

} // namespace

BoardLine::BoardLine() {
    char name[256] = {};
    if (openpty(&FFd, &FKeepOpen, name, nullptr, nullptr) != 0)
        throw std::runtime_error(SystemError("cannot open a pseudo-terminal"));
    // Raw on both sides before the host comes: no echo, no line editing.
    MakeRaw(FKeepOpen, 0);
    MakeRaw(FFd, 0);
    FHostPath = name;
    Watch();
}

BoardLine::BoardLine(const std::string& device, int baudRate) : FHostPath(device) {
    const speed_t speed = SpeedOf(baudRate);
    FFd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (FFd < 0)
        throw std::runtime_error(SystemError("cannot open " + device));
    MakeRaw(FFd, speed);
    Watch();
}

BoardLine::~BoardLine() {
    FNotifier.reset();
    if (FKeepOpen >= 0)
        close(FKeepOpen);
    if (FFd >= 0)
        close(FFd);
}

void BoardLine::Watch() {
    fcntl(FFd, F_SETFL, fcntl(FFd, F_GETFL) | O_NONBLOCK);
    FNotifier = std::make_unique<QSocketNotifier>(FFd, QSocketNotifier::Read);
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated, this,
                     [this] { ReadAvailable(); });
    FQuiet.setSingleShot(true);
    FQuiet.setInterval(500);
    QObject::connect(&FQuiet, &QTimer::timeout, this, [this] {
        if (OnQuiet)
            OnQuiet();
    });
}

void BoardLine::ReadAvailable() {
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(FFd, buffer, sizeof buffer);
        if (count > 0) {
            if (OnReceived)
                OnReceived(std::string_view(buffer, static_cast<std::size_t>(count)));
            FQuiet.start();
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        return; // EAGAIN: all read; EIO: the host has closed its side for now
    }
}

void BoardLine::Send(const std::string& bytes, int delayMs) {
    if (bytes.empty())
        return;
    if (delayMs > 0) {
        QTimer::singleShot(delayMs, this, [this, bytes] { Send(bytes, 0); });
        return;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = write(FFd, bytes.data() + done, bytes.size() - done);
        if (count > 0)
            done += static_cast<std::size_t>(count);
        else if (count < 0 && errno != EINTR && errno != EAGAIN)
            return; // nobody listens: the answer is lost, as on a real line
    }
}

} // namespace ledboard

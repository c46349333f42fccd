#include "BoardLine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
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

// A UART's receive FIFO: what the line may have carried while nobody read.
constexpr qint64 FifoBytes = 16;
// How often a paced line looks again while bytes are waiting.
constexpr int PaceMs = 10;

} // namespace

BoardLine::BoardLine(const std::string& linkPath) : FLinkPath(linkPath), FIsPty(true) {
    FPace.setSingleShot(true);
    QObject::connect(&FPace, &QTimer::timeout, this, [this] {
        if (FNotifier)
            FNotifier->setEnabled(true);
        ReadAvailable();
    });
    OpenPty();
}

void BoardLine::OpenPty() {
    char name[256] = {};
    if (openpty(&FFd, &FKeepOpen, name, nullptr, nullptr) != 0)
        throw std::runtime_error(SystemError("cannot open a pseudo-terminal"));
    // Raw on both sides before the host comes: no echo, no line editing.
    MakeRaw(FKeepOpen, 0);
    MakeRaw(FFd, 0);
    FHostPath = name;
    PointLink();
    Watch();
}

void BoardLine::PointLink() {
    if (FLinkPath.empty())
        return;
    // Made beside and renamed over: the link never points nowhere.
    const std::string temporary = FLinkPath + ".new";
    ::unlink(temporary.c_str());
    if (::symlink(FHostPath.c_str(), temporary.c_str()) != 0 ||
        ::rename(temporary.c_str(), FLinkPath.c_str()) != 0)
        throw std::runtime_error(SystemError("cannot link " + FLinkPath));
}

bool BoardLine::Unplug() {
    if (!FIsPty || FFd < 0)
        return false;
    FPace.stop();
    FNotifier.reset();
    if (!FLinkPath.empty())
        ::unlink(FLinkPath.c_str());
    // Closing the board's side hangs up the host's: reads end, writes fail.
    ::close(FKeepOpen);
    ::close(FFd);
    FKeepOpen = -1;
    FFd = -1;
    return true;
}

bool BoardLine::Replug() {
    if (!FIsPty || FFd >= 0)
        return false;
    OpenPty();
    return true;
}

void BoardLine::SetLineRate(int baudRate) {
    FByteNs = baudRate > 0 ? 10'000'000'000LL / baudRate : 0;
    FCreditNs = 0;
    FSinceRead.start();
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
    if (!FLinkPath.empty() && FFd >= 0)
        ::unlink(FLinkPath.c_str());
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
    if (FQuiet.isSingleShot())
        return; // plugged again: the timer is set up
    FQuiet.setSingleShot(true);
    FQuiet.setInterval(500);
    QObject::connect(&FQuiet, &QTimer::timeout, this, [this] {
        if (OnQuiet)
            OnQuiet();
    });
}

void BoardLine::ReadAvailable() {
    if (FFd < 0)
        return;
    char buffer[4096];
    std::size_t allowed = sizeof buffer;
    if (FByteNs > 0) {
        // Only what the line has carried since the last look.
        FCreditNs = std::min(FCreditNs + FSinceRead.nsecsElapsed(), FifoBytes * FByteNs);
        FSinceRead.restart();
        allowed = static_cast<std::size_t>(FCreditNs / FByteNs);
        if (allowed == 0) {
            FNotifier->setEnabled(false);
            FPace.start(PaceMs);
            return;
        }
    }
    for (;;) {
        const ssize_t count = read(FFd, buffer, allowed);
        if (count > 0) {
            if (OnReceived)
                OnReceived(std::string_view(buffer, static_cast<std::size_t>(count)));
            FQuiet.start();
            if (FByteNs > 0) {
                FCreditNs -= count * FByteNs;
                // More may wait: look again when the line has carried it.
                FNotifier->setEnabled(false);
                FPace.start(PaceMs);
                return;
            }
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
    if (FFd < 0)
        return; // unplugged: the answer is lost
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

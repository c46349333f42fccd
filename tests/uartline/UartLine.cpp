// libuartline: preloaded into a program, it gives one serial device the
// transmit side of a real UART. A pseudo-terminal takes every byte at once
// and ignores purge and drain; here write() only queues, a pump thread hands
// the bytes to the device at the baud rate, and purge, drain, the output
// queue size and close behave as they do on a serial port.
//
//   UARTLINE_DEVICE  the device (a symlink to it matches as well)
//   UARTLINE_BAUD    bits per second, 10 bits a byte; 9600 if unset
//   UARTLINE_STATS   file that gets a line "purged N" for each purge that
//                    threw queued bytes away
//   UARTLINE_STALL   while this file exists the line sends nothing: its
//                    queue stops draining, as with a wedged adapter
//
// Children inherit the environment: one that opens the device gets a line
// of its own. A program built with AddressSanitizer needs the ASan runtime
// first, LD_PRELOAD=<libasan.so>:<libuartline.so>; this library itself is
// built without sanitizers so that it loads into any program.

// Our definitions of open() and friends must not meet glibc's inline wrappers.
#undef _FORTIFY_SOURCE

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The pump hands over what fell due every tick.
constexpr auto Tick = std::chrono::milliseconds(5);
// A serial close waits for the output, but not for ever.
constexpr auto CloseWait = std::chrono::seconds(2);

// ---- the C library underneath ----------------------------------------------

template <typename Function> Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int RealOpen(const char* path, int flags, mode_t mode) {
    static const auto real = Next<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}

int RealClose(int fd) {
    static const auto real = Next<int (*)(int)>("close");
    return real(fd);
}

ssize_t RealWrite(int fd, const void* data, size_t size) {
    static const auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
    return real(fd, data, size);
}

// ---- lines -----------------------------------------------------------------

struct Line {
    // Our own non-blocking handle of the device: the pump never blocks the
    // other calls, and a close() of the program's descriptor cannot pull the
    // descriptor number from under a pump write.
    int Writer = -1;
    dev_t Device = 0;
    Clock::duration ByteTime{};
    std::string Queue;
    std::size_t Head = 0;
    // Where the next byte starts on the wire; each byte is handed to the
    // device once its time there is over.
    Clock::time_point WireFree{};
    // errno of the device's failed write; the line stays failed, like a hung-up tty.
    int Error = 0;
    bool Open = true;

    std::size_t Pending() const { return Queue.size() - Head; }
    std::size_t Drop() {
        const std::size_t dropped = Pending();
        Queue.clear();
        Head = 0;
        return dropped;
    }
};

struct State {
    std::mutex Lock;
    // New bytes for the pump.
    std::condition_variable Queued;
    // A queue emptied, failed or closed.
    std::condition_variable Sent;
    std::map<int, std::shared_ptr<Line>> Lines;
    bool PumpRunning = false;
};

// Never destroyed: the pump thread and late calls during exit still use it.
// A forked child gets a fresh one (see AfterForkChild).
State*& StatePointer() {
    static State* state = new State;
    return state;
}

State& Global() {
    return *StatePointer();
}

// Spares every other descriptor the lock while no line is open.
std::atomic<bool> AnyLine{false};

Clock::duration ByteTimeFromEnvironment() {
    long baud = 9600;
    if (const char* text = std::getenv("UARTLINE_BAUD")) {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && value > 0)
            baud = value;
    }
    // Start bit, eight data bits, stop bit.
    return std::chrono::nanoseconds(std::max(10'000'000'000LL / baud, 1LL));
}

// Whether `fd`, just opened with `flags`, is the device of UARTLINE_DEVICE.
// Compared by what the paths lead to, so a symlink, /dev/pts/N itself and
// a path relative to an openat() directory all match.
bool IsLineDevice(int fd, int flags, dev_t& device) {
    const char* wanted = std::getenv("UARTLINE_DEVICE");
    if (wanted == nullptr || *wanted == '\0')
        return false;
    if ((flags & O_PATH) != 0 || (flags & O_ACCMODE) == O_RDONLY)
        return false;
    struct stat opened {};
    struct stat target {};
    if (fstat(fd, &opened) != 0 || stat(wanted, &target) != 0)
        return false;
    device = opened.st_rdev;
    if (S_ISCHR(opened.st_mode) && S_ISCHR(target.st_mode))
        return opened.st_rdev == target.st_rdev;
    return opened.st_dev == target.st_dev && opened.st_ino == target.st_ino;
}

// Closes a writer unless its number was taken over by someone else after a
// close behind our back (close_range, a child's cleanup).
void CloseWriter(const Line& line) {
    struct stat status {};
    if (fstat(line.Writer, &status) == 0 && S_ISCHR(status.st_mode) &&
        status.st_rdev == line.Device)
        RealClose(line.Writer);
}

// Whether the test has wedged the line (UARTLINE_STALL names a file that exists).
bool Stalled() {
    static const char* const path = std::getenv("UARTLINE_STALL");
    struct stat status {};
    return path != nullptr && *path != '\0' && stat(path, &status) == 0;
}

// Hands over the bytes that fell due; returns whether bytes still wait.
bool Transmit(State& state, Line& line, Clock::time_point now) {
    if (line.Pending() == 0)
        return false;
    if (Stalled()) {
        // Nothing leaves; once the line runs again it starts afresh.
        line.WireFree = now;
        return true;
    }
    if (now <= line.WireFree)
        return true;
    const auto due = static_cast<std::size_t>((now - line.WireFree) / line.ByteTime);
    const std::size_t count = std::min(due, line.Pending());
    if (count == 0)
        return true;
    const ssize_t written = RealWrite(line.Writer, line.Queue.data() + line.Head, count);
    if (written < 0) {
        if (errno == EAGAIN || errno == EINTR) {
            // The far side takes nothing now: the line stalls as with flow control.
            line.WireFree = now;
            return true;
        }
        line.Error = errno;
        line.Drop();
        state.Sent.notify_all();
        return false;
    }
    line.Head += static_cast<std::size_t>(written);
    line.WireFree += written * line.ByteTime;
    if (static_cast<std::size_t>(written) < count)
        line.WireFree = now;
    if (line.Pending() == 0) {
        line.Drop();
        state.Sent.notify_all();
        return false;
    }
    if (line.Head > 65536 && line.Head * 2 > line.Queue.size()) {
        line.Queue.erase(0, line.Head);
        line.Head = 0;
    }
    return true;
}

void Pump() {
    State& state = Global();
    std::unique_lock lock(state.Lock);
    for (;;) {
        bool busy = false;
        const auto now = Clock::now();
        for (auto& [fd, line] : state.Lines)
            busy = Transmit(state, *line, now) || busy;
        if (busy)
            state.Queued.wait_for(lock, Tick);
        else
            state.Queued.wait(lock);
    }
}

// Called with the lock held.
bool StartPump(State& state) {
    if (!state.PumpRunning) {
        try {
            std::thread(Pump).detach();
            state.PumpRunning = true;
        } catch (const std::system_error&) {
        }
    }
    return state.PumpRunning;
}

// Drops an entry whose descriptor was closed behind our back and reused.
void ForgetLocked(State& state, int fd) {
    const auto found = state.Lines.find(fd);
    if (found == state.Lines.end())
        return;
    found->second->Open = false;
    CloseWriter(*found->second);
    state.Lines.erase(found);
    AnyLine = !state.Lines.empty();
    state.Sent.notify_all();
}

// Takes a freshly opened descriptor on as a line if it is the device.
int Adopt(int fd, int flags) {
    if (fd < 0)
        return fd;
    const int savedErrno = errno;
    dev_t device = 0;
    const bool matched = IsLineDevice(fd, flags, device);
    State& state = Global();
    if (!matched) {
        if (AnyLine) {
            std::lock_guard lock(state.Lock);
            ForgetLocked(state, fd);
        }
        errno = savedErrno;
        return fd;
    }
    const int writer =
        RealOpen(std::getenv("UARTLINE_DEVICE"), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
    if (writer < 0) {
        std::fprintf(stderr, "uartline: cannot open %s a second time (%s); no line timing\n",
                     std::getenv("UARTLINE_DEVICE"), std::strerror(errno));
        errno = savedErrno;
        return fd;
    }
    try {
        auto line = std::make_shared<Line>();
        line->Writer = writer;
        line->Device = device;
        line->ByteTime = ByteTimeFromEnvironment();
        std::lock_guard lock(state.Lock);
        ForgetLocked(state, fd);
        if (!StartPump(state))
            throw std::system_error(EAGAIN, std::generic_category());
        state.Lines[fd] = std::move(line);
        AnyLine = true;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "uartline: %s; no line timing\n", error.what());
        RealClose(writer);
    }
    errno = savedErrno;
    return fd;
}

std::shared_ptr<Line> FindLocked(State& state, int fd) {
    const auto found = state.Lines.find(fd);
    return found == state.Lines.end() ? nullptr : found->second;
}

void NotePurge(std::size_t dropped) {
    const char* path = std::getenv("UARTLINE_STATS");
    if (path == nullptr || *path == '\0')
        return;
    const int file = RealOpen(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0)
        return;
    char text[64];
    const int length = std::snprintf(text, sizeof text, "purged %zu\n", dropped);
    // One write with O_APPEND: lines of several processes do not mix.
    [[maybe_unused]] const ssize_t written =
        RealWrite(file, text, static_cast<std::size_t>(length));
    RealClose(file);
}

// Throws away what the line of `fd` has not sent yet.
void Purge(int fd) {
    if (!AnyLine)
        return;
    std::size_t dropped = 0;
    {
        State& state = Global();
        std::lock_guard lock(state.Lock);
        const auto line = FindLocked(state, fd);
        if (line == nullptr)
            return;
        dropped = line->Drop();
        state.Sent.notify_all();
    }
    if (dropped > 0)
        NotePurge(dropped);
}

enum class Drain { NotALine, Done, Failed };

// Waits until the line of `fd` has sent every byte, plus the last byte's time
// on the wire that the device's own buffer does not show.
Drain WaitUntilSent(int fd) {
    if (!AnyLine)
        return Drain::NotALine;
    State& state = Global();
    Clock::duration byteTime{};
    {
        std::unique_lock lock(state.Lock);
        const auto line = FindLocked(state, fd);
        if (line == nullptr)
            return Drain::NotALine;
        state.Sent.wait(lock,
                        [&] { return line->Pending() == 0 || line->Error != 0 || !line->Open; });
        if (line->Error != 0) {
            errno = line->Error;
            return Drain::Failed;
        }
        byteTime = line->ByteTime;
    }
    std::this_thread::sleep_for(byteTime);
    return Drain::Done;
}

// Queues bytes for the line of `fd`; false if `fd` is no line.
bool Enqueue(int fd, const iovec* parts, int count, ssize_t& result) {
    if (!AnyLine)
        return false;
    State& state = Global();
    std::lock_guard lock(state.Lock);
    const auto line = FindLocked(state, fd);
    if (line == nullptr)
        return false;
    if (line->Error != 0) {
        errno = line->Error;
        result = -1;
        return true;
    }
    std::size_t total = 0;
    for (int i = 0; i < count; ++i)
        total += parts[i].iov_len;
    if (total > static_cast<std::size_t>(std::numeric_limits<ssize_t>::max())) {
        errno = EINVAL;
        result = -1;
        return true;
    }
    try {
        const auto now = Clock::now();
        // An idle line starts the first byte now, not when the last one ended.
        if (line->Pending() == 0 && line->WireFree < now)
            line->WireFree = now;
        for (int i = 0; i < count; ++i)
            line->Queue.append(static_cast<const char*>(parts[i].iov_base), parts[i].iov_len);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        result = -1;
        return true;
    }
    result = static_cast<ssize_t>(total);
    state.Queued.notify_one();
    return true;
}

// Waits for the line of `fd` to empty, at most CloseWait; the bytes still
// queued then are lost, as with a serial port's closing wait.
void CloseLine(int fd) {
    if (!AnyLine)
        return;
    State& state = Global();
    std::shared_ptr<Line> line;
    {
        std::unique_lock lock(state.Lock);
        line = FindLocked(state, fd);
        if (line == nullptr)
            return;
        state.Sent.wait_until(lock, Clock::now() + CloseWait,
                              [&] { return line->Pending() == 0 || line->Error != 0; });
        state.Lines.erase(fd);
        line->Open = false;
        AnyLine = !state.Lines.empty();
        // Drains of other threads on this descriptor end here.
        state.Sent.notify_all();
    }
    RealClose(line->Writer);
}

// At exit() the kernel's last close of a serial port waits for its output;
// _exit() and crashes skip this, which the kernel would not.
__attribute__((destructor)) void DrainAtExit() {
    if (!AnyLine)
        return;
    State& state = Global();
    std::unique_lock lock(state.Lock);
    state.Sent.wait_until(lock, Clock::now() + CloseWait, [&] {
        for (const auto& [fd, line] : state.Lines)
            if (line->Pending() != 0 && line->Error == 0)
                return false;
        return true;
    });
}

void BeforeFork() {
    Global().Lock.lock();
}

void AfterForkParent() {
    Global().Lock.unlock();
}

// The pump thread stays with the parent, and the copied condition variables
// may count waiters that do not exist here: the child starts afresh, its
// copies of the lines are plain descriptors.
void AfterForkChild() {
    State* old = StatePointer();
    for (const auto& [fd, line] : old->Lines)
        RealClose(line->Writer);
    StatePointer() = new State;
    AnyLine = false;
}

__attribute__((constructor)) void Init() {
    pthread_atfork(BeforeFork, AfterForkParent, AfterForkChild);
}

mode_t ModeArgument(int flags, va_list arguments) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
               ? static_cast<mode_t>(va_arg(arguments, int))
               : 0;
}

} // namespace

// ---- the interposed calls --------------------------------------------------

extern "C" {

int open(const char* path, int flags, ...) {
    static const auto real = Next<int (*)(const char*, int, ...)>("open");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    return Adopt(real(path, flags, mode), flags);
}

int open64(const char* path, int flags, ...) {
    static const auto real = Next<int (*)(const char*, int, ...)>("open64");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    return Adopt(real(path, flags, mode), flags);
}

int openat(int directory, const char* path, int flags, ...) {
    static const auto real = Next<int (*)(int, const char*, int, ...)>("openat");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    return Adopt(real(directory, path, flags, mode), flags);
}

int openat64(int directory, const char* path, int flags, ...) {
    static const auto real = Next<int (*)(int, const char*, int, ...)>("openat64");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    return Adopt(real(directory, path, flags, mode), flags);
}

// What a program built with _FORTIFY_SOURCE calls instead.
int __open_2(const char* path, int flags) {
    static const auto real = Next<int (*)(const char*, int)>("__open_2");
    return Adopt(real(path, flags), flags);
}

int __open64_2(const char* path, int flags) {
    static const auto real = Next<int (*)(const char*, int)>("__open64_2");
    return Adopt(real(path, flags), flags);
}

int __openat_2(int directory, const char* path, int flags) {
    static const auto real = Next<int (*)(int, const char*, int)>("__openat_2");
    return Adopt(real(directory, path, flags), flags);
}

int __openat64_2(int directory, const char* path, int flags) {
    static const auto real = Next<int (*)(int, const char*, int)>("__openat64_2");
    return Adopt(real(directory, path, flags), flags);
}

int close(int fd) {
    CloseLine(fd);
    return RealClose(fd);
}

ssize_t write(int fd, const void* data, size_t size) {
    const iovec part{const_cast<void*>(data), size};
    ssize_t result = 0;
    if (Enqueue(fd, &part, 1, result))
        return result;
    return RealWrite(fd, data, size);
}

ssize_t writev(int fd, const iovec* parts, int count) {
    static const auto real = Next<ssize_t (*)(int, const iovec*, int)>("writev");
    ssize_t result = 0;
    if (count >= 0 && count <= IOV_MAX && Enqueue(fd, parts, count, result))
        return result;
    return real(fd, parts, count);
}

int tcdrain(int fd) {
    static const auto real = Next<int (*)(int)>("tcdrain");
    if (WaitUntilSent(fd) == Drain::Failed)
        return -1;
    return real(fd);
}

int tcflush(int fd, int queue) noexcept {
    static const auto real = Next<int (*)(int, int)>("tcflush");
    if (queue == TCOFLUSH || queue == TCIOFLUSH)
        Purge(fd);
    return real(fd, queue);
}

// TCSADRAIN and TCSAFLUSH take effect once the output is sent.
int tcsetattr(int fd, int when, const termios* settings) noexcept {
    static const auto real = Next<int (*)(int, int, const termios*)>("tcsetattr");
    if ((when == TCSADRAIN || when == TCSAFLUSH) && WaitUntilSent(fd) == Drain::Failed)
        return -1;
    return real(fd, when, settings);
}

// A break goes out after the queued bytes.
int tcsendbreak(int fd, int duration) noexcept {
    static const auto real = Next<int (*)(int, int)>("tcsendbreak");
    if (WaitUntilSent(fd) == Drain::Failed)
        return -1;
    return real(fd, duration);
}

int ioctl(int fd, unsigned long request, ...) noexcept {
    static const auto real = Next<int (*)(int, unsigned long, ...)>("ioctl");
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (!AnyLine)
        return real(fd, request, argument);
    switch (request) {
    // The kernel lets all of these wait until the output is sent.
    case TCSBRK:
    case TCSBRKP:
    case TCSETSW:
    case TCSETSF:
    case TCSETAW:
    case TCSETAF:
        if (WaitUntilSent(fd) == Drain::Failed)
            return -1;
        break;
    case TCFLSH: {
        // The queue selector comes by value.
        const int queue = static_cast<int>(reinterpret_cast<intptr_t>(argument));
        if (queue == TCOFLUSH || queue == TCIOFLUSH)
            Purge(fd);
        break;
    }
    case TIOCOUTQ: {
        std::size_t queued = 0;
        {
            State& state = Global();
            std::lock_guard lock(state.Lock);
            const auto line = FindLocked(state, fd);
            if (line == nullptr)
                break;
            if (line->Error != 0) {
                errno = line->Error;
                return -1;
            }
            queued = line->Pending();
        }
        int device = 0;
        const int result = real(fd, request, &device);
        if (result != 0)
            return result;
        const std::size_t total = queued + static_cast<std::size_t>(device);
        *static_cast<int*>(argument) =
            static_cast<int>(std::min<std::size_t>(total, std::numeric_limits<int>::max()));
        return 0;
    }
    default:
        break;
    }
    return real(fd, request, argument);
}

} // extern "C"

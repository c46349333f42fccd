// libuartline preloaded into small probe programs that write to a
// pseudo-terminal: which bytes reach the far side, in which order, and what
// the probe's drain, purge, queue and close calls report.
//
// The probes leave with _exit(), which neither drains nor closes through the
// library: whatever is still queued then is lost. So "every byte arrived"
// after a step proves the step waited for the line, with no clock involved.
#include "Pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Only reached when something hangs.
constexpr auto Deadline = 60s;

// A pseudo-terminal whose master side a thread reads. The slave stays open
// here until Finish(): with no slave left, the master reports EIO after the
// last byte, so Finish() knows it has everything the probe sent.
class FarSide {
public:
    FarSide() {
        char name[256] = {};
        if (openpty(&Master, &Slave, name, nullptr, nullptr) != 0)
            throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
        // A probe holding the master would keep the pty from hanging up.
        fcntl(Master, F_SETFD, FD_CLOEXEC);
        fcntl(Slave, F_SETFD, FD_CLOEXEC);
        termios raw{};
        tcgetattr(Slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(Slave, TCSANOW, &raw);
        SlavePath = name;
        Reader = std::thread([this] { Read(); });
    }
    ~FarSide() {
        Stop = true;
        if (Reader.joinable())
            Reader.join();
        if (Slave >= 0)
            close(Slave);
        if (Master >= 0)
            close(Master);
    }
    FarSide(const FarSide&) = delete;
    FarSide& operator=(const FarSide&) = delete;

    const std::string& Path() const { return SlavePath; }

    // Every byte that came out at the master side once the probe is gone.
    std::string Finish() {
        if (Slave >= 0) {
            close(Slave);
            Slave = -1;
        }
        {
            std::unique_lock lock(Lock);
            if (!Changed.wait_for(lock, Deadline, [&] { return Ended; }))
                ADD_FAILURE() << "the master side of " << SlavePath << " never ended";
        }
        Stop = true;
        if (Reader.joinable())
            Reader.join();
        std::lock_guard lock(Lock);
        return Received;
    }

    // The board goes away: the probe's side of the pty is hung up.
    void HangUp() {
        Stop = true;
        if (Reader.joinable())
            Reader.join();
        close(Master);
        Master = -1;
        std::lock_guard lock(Lock);
        Ended = true;
    }

private:
    void Read() {
        while (!Stop) {
            pollfd fd{Master, POLLIN, 0};
            if (poll(&fd, 1, 20) <= 0)
                continue;
            char buffer[4096];
            const ssize_t count = read(Master, buffer, sizeof buffer);
            std::lock_guard lock(Lock);
            if (count > 0) {
                Received.append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                Ended = true;
                Changed.notify_all();
                return;
            }
        }
    }

    int Master = -1;
    int Slave = -1;
    std::string SlavePath;
    std::mutex Lock;
    std::condition_variable Changed;
    std::string Received;
    bool Ended = false;
    std::atomic<bool> Stop{false};
    std::thread Reader;
};

using Environment = std::map<std::string, std::string>;

// A probe program with the line preloaded, its stdin and stdout on pipes.
class Probe {
public:
    Probe(const std::string& program, const std::vector<std::string>& arguments,
          const Environment& environment) {
        int input[2] = {-1, -1};
        int output[2] = {-1, -1};
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);

        std::vector<std::string> argumentText{program};
        argumentText.insert(argumentText.end(), arguments.begin(), arguments.end());
        std::vector<std::string> environmentText;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const std::string key = text.substr(0, text.find('='));
            if (key != "LD_PRELOAD" && !key.starts_with("UARTLINE_"))
                environmentText.push_back(text);
        }
        environmentText.push_back(std::string("LD_PRELOAD=") + UARTLINE_PRELOAD);
        for (const auto& [key, value] : environment)
            environmentText.push_back(key + "=" + value);

        const int spawned =
            posix_spawn(&Pid, program.c_str(), &actions, nullptr, Pointers(argumentText).data(),
                        Pointers(environmentText).data());
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(output[1]);
        Input = input[1];
        Output = output[0];
        if (spawned != 0) {
            Pid = -1;
            throw std::runtime_error(program + ": " + std::strerror(spawned));
        }
    }
    ~Probe() {
        if (Pid > 0) {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
        close(Input);
        close(Output);
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // The next line of output; none at its end.
    std::optional<std::string> NextLine() {
        const auto giveUp = std::chrono::steady_clock::now() + Deadline;
        for (;;) {
            const std::size_t end = Buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = Buffer.substr(0, end);
                Buffer.erase(0, end + 1);
                Lines.push_back(line);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                giveUp - std::chrono::steady_clock::now());
            pollfd fd{Output, POLLIN, 0};
            if (left <= 0ms || poll(&fd, 1, static_cast<int>(left.count())) == 0) {
                ADD_FAILURE() << "the probe hangs after: " << testing::PrintToString(Lines);
                kill(Pid, SIGKILL);
                return std::nullopt;
            }
            char chunk[512];
            const ssize_t count = read(Output, chunk, sizeof chunk);
            if (count <= 0)
                return std::nullopt;
            Buffer.append(chunk, static_cast<std::size_t>(count));
        }
    }

    void Send(const std::string& line) {
        const std::string text = line + "\n";
        EXPECT_EQ(write(Input, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // Reads to the end; returns every line of output.
    std::vector<std::string> Finish() {
        while (NextLine()) {
        }
        int status = 0;
        if (Pid > 0 && waitpid(Pid, &status, 0) == Pid) {
            Pid = -1;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "probe status " << status << " after " << testing::PrintToString(Lines);
        }
        return Lines;
    }

private:
    static std::vector<char*> Pointers(std::vector<std::string>& texts) {
        std::vector<char*> pointers;
        for (std::string& text : texts)
            pointers.push_back(text.data());
        pointers.push_back(nullptr);
        return pointers;
    }

    pid_t Pid = -1;
    int Input = -1;
    int Output = -1;
    std::string Buffer;
    std::vector<std::string> Lines;
};

enum class Program { Plain, Qt };

std::string ProgramPath(Program program) {
    return program == Program::Qt ? UARTLINE_QTPROBE : UARTLINE_PROBE;
}

// The count of a "write:N" or "writev:N" step, else 0.
std::size_t WriteCount(const std::string& step) {
    if (!step.starts_with("write"))
        return 0;
    return std::strtoul(step.c_str() + step.find(':') + 1, nullptr, 10);
}

std::size_t Written(const std::vector<std::string>& steps) {
    std::size_t total = 0;
    for (const std::string& step : steps)
        total += WriteCount(step);
    return total;
}

// The output line of `step`, without the step.
std::string ResultOf(const std::vector<std::string>& lines, const std::string& step) {
    for (const std::string& line : lines)
        if (line.starts_with(step + " "))
            return line.substr(step.size() + 1);
    return "(no line for " + step + ")";
}

void ExpectAllStepsSucceeded(const std::vector<std::string>& steps,
                             const std::vector<std::string>& lines) {
    ASSERT_EQ(lines.size(), steps.size()) << testing::PrintToString(lines);
    for (const std::string& line : lines)
        EXPECT_TRUE(line.find(" -1 ") == std::string::npos &&
                    line.find(" failed") == std::string::npos)
            << line;
}

class UartLineTest : public testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/uartline-test-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        Folder = folder;
        Link = Folder / "ttyBOARD";
        std::filesystem::create_symlink(Board.Path(), Link);
        Env = {{"UARTLINE_DEVICE", Board.Path()}, {"UARTLINE_STATS", StatsPath()}};
    }
    void TearDown() override { std::filesystem::remove_all(Folder); }

    std::string StatsPath() const { return (Folder / "stats").string(); }
    std::string Stats() const {
        std::ifstream file(StatsPath());
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Runs the probe on `device` to its end; returns its output lines.
    std::vector<std::string> Run(Program program, const std::string& device,
                                 const std::vector<std::string>& steps) {
        std::vector<std::string> arguments{device};
        arguments.insert(arguments.end(), steps.begin(), steps.end());
        Probe probe(ProgramPath(program), arguments, Env);
        return probe.Finish();
    }

    FarSide Board;
    std::filesystem::path Folder;
    std::filesystem::path Link;
    Environment Env;
};

// ---- what arrives when the probe quits right after its steps ----------------

enum class Path { Board, Link, OtherPty, None };

struct DeliveryCase {
    const char* Name;
    Program Prog;
    // The device named in UARTLINE_DEVICE, and the path the probe opens.
    Path Named;
    Path Opened;
    std::vector<std::string> Steps;
    // Every byte arrived: the last step waited for the line, or the line
    // does not apply to the device. Otherwise a part was still queued.
    bool Delivered;
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const DeliveryCase& c, std::ostream* out) {
    *out << c.Name;
}

class Delivery : public UartLineTest, public testing::WithParamInterface<DeliveryCase> {
protected:
    std::string PathOf(Path path) {
        switch (path) {
        case Path::Board:
            return Board.Path();
        case Path::Link:
            return Link.string();
        case Path::OtherPty:
            return Other.Path();
        case Path::None:
            break;
        }
        return "";
    }
    FarSide Other;
};

TEST_P(Delivery, ArrivesInOrder) {
    const DeliveryCase& c = GetParam();
    Env["UARTLINE_BAUD"] = "19200";
    if (c.Named == Path::None)
        Env.erase("UARTLINE_DEVICE");
    else
        Env["UARTLINE_DEVICE"] = PathOf(c.Named);

    const std::vector<std::string> lines = Run(c.Prog, PathOf(c.Opened), c.Steps);
    const std::string received = Board.Finish();

    ExpectAllStepsSucceeded(c.Steps, lines);
    const std::size_t written = Written(c.Steps);
    if (c.Delivered) {
        EXPECT_EQ(received, PatternBytes(0, written));
    } else {
        EXPECT_LT(received.size(), written);
        EXPECT_EQ(received, PatternBytes(0, received.size()));
    }
}

using enum Program;
using enum Path;

const DeliveryCase DeliveryCases[] = {
    // Waiting for the line.
    {"Tcdrain", Plain, Board, Board, {"open", "write:1000", "drain"}, true},
    {"IoctlTcsbrk", Plain, Board, Board, {"open", "write:1000", "ioctl-drain"}, true},
    {"TcsetattrDrain", Plain, Board, Board, {"open", "write:1000", "tcsetattr-drain"}, true},
    {"Close", Plain, Board, Board, {"open", "write:1000", "close"}, true},
    {"Exit", Plain, Board, Board, {"open", "write:1000", "exit"}, true},
    {"WritevThenTcdrain", Plain, Board, Board, {"open", "writev:1000", "drain"}, true},
    {"SeveralWrites", Plain, Board, Board, {"open", "write:400", "writev:600", "drain"}, true},
    {"QtClose", Qt, Board, Board, {"open", "write:1000", "close"}, true},
    // Writes return before the bytes are out, whichever way the device was opened.
    {"Write", Plain, Board, Board, {"open", "write:1000"}, false},
    {"Writev", Plain, Board, Board, {"open", "writev:1000"}, false},
    {"Open64", Plain, Board, Board, {"open64", "write:1000"}, false},
    {"Openat", Plain, Board, Board, {"openat", "write:1000"}, false},
    {"Openat64", Plain, Board, Board, {"openat64", "write:1000"}, false},
    {"OpenatInDirectory", Plain, Board, Board, {"openat-dir", "write:1000"}, false},
    {"LinkNamedPtyOpened", Plain, Link, Board, {"open", "write:1000"}, false},
    {"PtyNamedLinkOpened", Plain, Board, Link, {"open", "write:1000"}, false},
    {"QtWrite", Qt, Board, Board, {"open", "write:1000"}, false},
    // Other devices keep the pty's all-at-once behaviour.
    {"OtherDeviceNamed", Plain, OtherPty, Board, {"open", "write:1000"}, true},
    {"NoDeviceNamed", Plain, None, Board, {"open", "write:1000"}, true},
};

INSTANTIATE_TEST_SUITE_P(UartLine, Delivery, testing::ValuesIn(DeliveryCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- purges ------------------------------------------------------------------

struct PurgeCase {
    const char* Name;
    Program Prog;
    std::vector<std::string> Steps;
    // The output queue is flushed; otherwise only the input.
    bool Purges;
};

void PrintTo(const PurgeCase& c, std::ostream* out) {
    *out << c.Name;
}

class Purge : public UartLineTest, public testing::WithParamInterface<PurgeCase> {};

// 2000 bytes take two seconds at the default 9600 baud; a purge right after
// the write throws most of them away, and what it threw away never arrives.
TEST_P(Purge, ThrowsAwayWhatIsQueued) {
    const PurgeCase& c = GetParam();
    const std::vector<std::string> lines = Run(c.Prog, Board.Path(), c.Steps);
    const std::string received = Board.Finish();

    ExpectAllStepsSucceeded(c.Steps, lines);
    const std::size_t written = Written(c.Steps);
    if (!c.Purges) {
        EXPECT_EQ(received, PatternBytes(0, written));
        EXPECT_EQ(Stats(), "");
        return;
    }
    std::size_t purged = 0;
    ASSERT_EQ(std::sscanf(Stats().c_str(), "purged %zu\n", &purged), 1) << Stats();
    EXPECT_EQ(Stats(), "purged " + std::to_string(purged) + "\n");
    ASSERT_LE(purged, written);
    EXPECT_LT(received.size(), written / 2);
    // What went out before the purge, then what was written after it.
    const auto purge = std::find_if(c.Steps.begin(), c.Steps.end(), [](const std::string& step) {
        return step.find("flush") != std::string::npos || step.starts_with("clear");
    });
    std::size_t after = 0;
    for (auto step = purge; step != c.Steps.end(); ++step)
        after += WriteCount(*step);
    const std::size_t before = written - after - purged;
    EXPECT_EQ(received, PatternBytes(0, before) + PatternBytes(written - after, after));
}

const PurgeCase PurgeCases[] = {
    {"Tcflush", Plain, {"open", "write:2000", "flush-out", "drain"}, true},
    {"TcflushBoth", Plain, {"open", "write:2000", "flush-io", "drain"}, true},
    {"IoctlTcflsh", Plain, {"open", "write:2000", "ioctl-flush-out", "drain"}, true},
    {"IoctlTcflshBoth", Plain, {"open", "write:2000", "ioctl-flush-io", "drain"}, true},
    {"WritesAfterPurge", Plain, {"open", "write:2000", "flush-out", "write:100", "drain"}, true},
    {"QtClearOutput", Qt, {"open", "write:2000", "clear-out", "drain"}, true},
    {"QtClearAll", Qt, {"open", "write:2000", "clear-all", "drain"}, true},
    // Input flushes go to the device and leave the output alone.
    {"TcflushInput", Plain, {"open", "write:2000", "flush-in", "drain"}, false},
    {"IoctlTcflshInput", Plain, {"open", "write:2000", "ioctl-flush-in", "drain"}, false},
    {"QtClearInput", Qt, {"open", "write:2000", "clear-in", "drain"}, false},
};

INSTANTIATE_TEST_SUITE_P(UartLine, Purge, testing::ValuesIn(PurgeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- queue size, close, failing device ----------------------------------------

TEST_F(UartLineTest, OutputQueueHoldsWhatIsNotSent) {
    Env["UARTLINE_BAUD"] = "19200";
    const std::vector<std::string> steps{"open", "write:2000", "outq", "drain", "outq"};
    const std::vector<std::string> lines = Run(Program::Plain, Board.Path(), steps);
    Board.Finish();

    ASSERT_EQ(lines.size(), steps.size()) << testing::PrintToString(lines);
    const long queued = std::strtol(lines[2].c_str() + 5, nullptr, 10);
    EXPECT_GT(queued, 0) << lines[2];
    EXPECT_LE(queued, 2000) << lines[2];
    EXPECT_EQ(lines[4], "outq 0");
}

// Four seconds of bytes: close gives up after a while and drops the rest,
// as a serial port's closing wait does.
TEST_F(UartLineTest, CloseWaitsOnlySoLong) {
    const std::vector<std::string> steps{"open", "write:4000", "close"};
    const std::vector<std::string> lines = Run(Program::Plain, Board.Path(), steps);
    const std::string received = Board.Finish();

    ExpectAllStepsSucceeded(steps, lines);
    EXPECT_GT(received.size(), 0u);
    EXPECT_LT(received.size(), 4000u);
    EXPECT_EQ(received, PatternBytes(0, received.size()));
}

// The board goes away with bytes queued: the line drops them, and drain and
// write report EIO as they do on a hung-up tty. Whether the write right
// after the hang-up still queues depends on the pump's tick, so only the
// calls after it are checked.
TEST_F(UartLineTest, HangUpFailsDrainAndLaterWrites) {
    Probe probe(UARTLINE_PROBE,
                {Board.Path(), "open", "write:2000", "wait", "write:10", "drain", "write:20"}, Env);
    for (std::optional<std::string> line; (line = probe.NextLine()) && *line != "wait ready";) {
    }
    Board.HangUp();
    probe.Send("go");
    const std::vector<std::string> lines = probe.Finish();

    EXPECT_EQ(ResultOf(lines, "write:2000"), "2000");
    EXPECT_EQ(ResultOf(lines, "drain"), "-1 EIO");
    EXPECT_EQ(ResultOf(lines, "write:20"), "-1 EIO");
}

} // namespace

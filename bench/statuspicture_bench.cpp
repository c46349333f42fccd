// What the status page's pictures cost the board: the built program drives a
// board on a pseudo-terminal (the benchmark answers its frames), and the time
// from a job line on TCP to the first byte of its frame on the line is taken
// for each line, with no page open and with a client that fetches
// /board.png at the largest zoom after every new picture.
//   BM_JobLineToFirstByte/picture_client:N   p50_ms, p99_ms, pictures
// LEDBOARD_BENCH_PROGRAM may name another `ledboard` to measure (an older one).
#include "BoardFrameReader.h"
#include "BoardPicture.h"
#include "HttpTestClient.h"
#include "TestHelpers.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace ledboard;

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint8_t BoardAddress = 29;
constexpr int Lines = 200;

// The board's end of the pseudo-terminal: answers every frame at once and
// notes when the first byte after a mark arrived.
class PtyBoard {
public:
    // The slave end stays open here for the board's whole life, so the master does not report a
    // hang-up while the program has not opened the line yet or has closed it.
    PtyBoard() {
        char name[256];
        if (::openpty(&FMaster, &FSlave, name, nullptr, nullptr) != 0)
            std::abort();
        // Raw mode keeps the terminal layer from echoing, translating or line-buffering the binary
        // frames and replies.
        termios raw{};
        ::tcgetattr(FSlave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(FSlave, TCSANOW, &raw);
        Path = name;
        // The thread starts last, in the body, because Read uses atomics declared after FReader,
        // which must be constructed by then.
        FReader = std::thread([this] { Read(); });
    }
    ~PtyBoard() {
        // Read sees the flag within one poll timeout, 50 ms at most when the line is silent. The
        // descriptors are closed only after the join, as the thread still uses FMaster until then.
        FStop = true;
        FReader.join();
        ::close(FMaster);
        ::close(FSlave);
    }
    // From now on the next byte counts.
    void Mark() {
        // The old time is cleared before the mark is set. The other way round, a byte arriving
        // between the two stores would have its time wiped.
        FFirstByte.store(Clock::time_point{});
        FMarked.store(true);
    }
    // A zero time point stands for "no byte since the mark" and becomes nullopt.
    std::optional<Clock::time_point> FirstByte() const {
        const Clock::time_point at = FFirstByte.load();
        return at == Clock::time_point{} ? std::nullopt : std::optional(at);
    }
    Clock::time_point LastByte() const { return FLastByte.load(); }
    std::string Path;

private:
    void Read() {
        // The reader outlives the single read because a frame can arrive split over several of
        // them.
        BoardFrameReader reader(BoardAddress * 4);
        std::vector<BoardFrameResult> frames;
        char buffer[4096];
        while (!FStop) {
            pollfd p{FMaster, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::read(FMaster, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            // The time is taken before the frame is parsed and answered, so the bench's own work
            // stays out of the sample.
            const Clock::time_point now = Clock::now();
            FLastByte.store(now);
            // The exchange clears the mark as it tests it, so later bytes of the same frame leave
            // the first time alone.
            if (FMarked.exchange(false))
                FFirstByte.store(now);
            frames.clear();
            reader.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), frames);
            // Invalid frames get no answer. A status poll gets a status reply, any other frame an
            // acknowledgement carrying its own code.
            for (const BoardFrameResult& frame : frames) {
                if (!frame.Valid)
                    continue;
                const std::string reply = frame.Frame.IsStatusPoll
                                              ? StatusReply(0)
                                              : AcknowledgementReply(frame.Frame.Code);
                [[maybe_unused]] const ssize_t written =
                    ::write(FMaster, reply.data(), reply.size());
            }
        }
    }
    int FMaster = -1;
    int FSlave = -1;
    std::thread FReader;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FMarked{false};
    std::atomic<Clock::time_point> FFirstByte{};
    std::atomic<Clock::time_point> FLastByte{};
};

// A page: follows the event stream and fetches the largest picture after
// every board event.
class PictureClient {
public:
    explicit PictureClient(uint16_t port) : FPort(port) {
        FThread = std::thread([this] { Run(); });
    }
    ~PictureClient() {
        // The flag alone would not wake a thread blocked in recv; the shutdown makes that call
        // return. The close waits for the join so that the descriptor is not closed under Run.
        FStop = true;
        ::shutdown(FStream, SHUT_RDWR);
        FThread.join();
        ::close(FStream);
    }
    std::atomic<int> Pictures{0};

private:
    void Run() {
        FStream = httptest::ConnectTo(FPort);
        httptest::SendAll(FStream, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        std::string pending;
        char buffer[8192];
        while (!FStop) {
            const ssize_t n = ::recv(FStream, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t at = 0;
            // The marker is 13 characters long, so the erase drops everything through its newline.
            // An event cut off at the end of a read stays in pending until its rest arrives.
            // Several events in one read are fetched one after another.
            while ((at = pending.find("event: board\n")) != std::string::npos) {
                pending.erase(0, at + 13);
                const int fd = httptest::ConnectTo(FPort);
                httptest::SendAll(fd, "GET /board.png?zoom=" + std::to_string(MaxPictureZoom) +
                                          " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
                std::string png;
                // A short answer, such as an error page, does not count as a picture.
                if (httptest::ReadToEnd(fd, png, 10000) && png.size() > 1000)
                    ++Pictures;
                ::close(fd);
            }
            // The last 64 bytes are kept because they may hold the beginning of a marker.
            if (pending.size() > 65536)
                pending.erase(0, pending.size() - 64);
        }
    }
    uint16_t FPort;
    int FStream = -1;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Polls every 5 ms until no byte has come from the program for the given time; each new byte
// starts the wait afresh.
void WaitQuiet(const PtyBoard& board, std::chrono::milliseconds quiet) {
    while (Clock::now() - board.LastByte() < quiet)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void BM_JobLineToFirstByte(benchmark::State& state) {
    const bool withPictures = state.range(0) != 0;
    // The directory and the board are declared before the process, so they are destroyed after it,
    // on the early returns too.
    QTemporaryDir dir;
    PtyBoard board;
    // The program runs as a copy in the temporary directory, so the INI written beside it does not
    // land in the build directory.
    const QString program = dir.filePath("ledboard-bench");
    const char* other = std::getenv("LEDBOARD_BENCH_PROGRAM");
    QFile::copy(other != nullptr ? QString::fromLocal8Bit(other)
                                 : QStringLiteral(LEDBOARD_BIN_DIR "/ledboard"),
                program);
    QFile(program).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const uint16_t tcpPort = FreeTcpPort();
    uint16_t statusPort = FreeTcpPort();
    // Neither port is bound yet, so the second call may name the first one again.
    while (statusPort == tcpPort)
        statusPort = FreeTcpPort();
    QFile ini(program + ".INI");
    ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
    ini.write(
        QStringLiteral("[General]\r\nPort=%1\r\n[Tablica LED]\r\nTablicaLED=1\r\n"
                       "TLEDPortCOM=%2\r\nTLEDCzasOdczekania=0\r\nTLEDPlikKonfig=" LEDBOARD_DATA_DIR
                       "/layouts/default.ini\r\n[Tables]\r\nUseTable=1\r\n")
            .arg(tcpPort)
            .arg(QString::fromStdString(board.Path))
            .toLatin1());
    // Closing flushes the settings to disk before the program starts and reads them.
    ini.close();
    QProcess ledboard;
    ledboard.start(program, {"--headless", "--status-port", QString::number(statusPort)});
    ledboard.waitForStarted(10000);
    int line = -1;
    // Tries for about ten seconds, 200 times 50 ms. The connection that succeeds is kept and
    // carries all the job lines.
    for (int tries = 0; tries < 200 && line < 0; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        line = httptest::ConnectTo(tcpPort);
    }
    if (line < 0) {
        state.SkipWithError("the program does not serve");
        return;
    }
    // Lets the frames sent at start go out before the page connects and the first line is timed.
    WaitQuiet(board, std::chrono::milliseconds(500));
    std::unique_ptr<PictureClient> page;
    if (withPictures)
        page = std::make_unique<PictureClient>(statusPort);

    std::vector<double> ms;
    int bus = 100;
    for (auto _ : state) {
        for (int i = 0; i < Lines; ++i) {
            // Each line a new picture, sent when the last one has gone out
            // and the page (if any) has had its time to ask for it.
            WaitQuiet(board, std::chrono::milliseconds(30));
            // Marked before sending, so that even an immediate frame is caught.
            board.Mark();
            const Clock::time_point sent = Clock::now();
            ++bus;
            httptest::SendAll(line, "CM_UpdateDisplayBitmap;1;Job;" + std::to_string(bus) +
                                        ";Linia " + std::to_string(bus % 40) + ";Peron 2;0;0\r\n");
            // The 200 µs sleep does not blur the result, because the reader thread took the time
            // itself. A line with no byte within ten seconds adds no sample.
            while (!board.FirstByte() && Clock::now() - sent < std::chrono::seconds(10))
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (const auto first = board.FirstByte())
                ms.push_back(std::chrono::duration<double, std::milli>(*first - sent).count());
        }
    }
    ::close(line);
    // The count is read while the page still exists, and the page is stopped before the program it
    // talks to.
    const int pictures = page ? page->Pictures.load() : 0;
    const bool pageBlind = page && pictures == 0;
    page.reset();
    ledboard.terminate();
    ledboard.waitForFinished(10000);
    if (pageBlind) {
        state.SkipWithError("the page got no picture");
        return;
    }
    if (ms.empty()) {
        state.SkipWithError("no frame reached the line");
        return;
    }
    state.counters["p50_ms"] = Percentile(ms, 0.50);
    state.counters["p99_ms"] = Percentile(ms, 0.99);
    state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
    state.counters["lines"] = static_cast<double>(ms.size());
    state.counters["pictures"] = pictures;
}
// One iteration already times 200 lines; more would only lengthen the run, as the percentiles come
// from the samples and not from the iteration time.
BENCHMARK(BM_JobLineToFirstByte)
    ->ArgName("picture_client")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // QProcess needs the application object, but no event loop runs: the benchmark uses the
    // blocking waitFor calls.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

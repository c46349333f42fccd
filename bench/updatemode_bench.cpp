// The built program on the UART-timed line at 9600 baud (the bench re-runs
// itself under the preloaded line) against the virtual board, side by side:
// UpdateMode=replay, UpdateMode=latest with its fold wait (FoldWaitMs, default
// 30) and without it (0), the whole board sent for every
// picture (each line a refresh-all), and, when LEDBOARD_BENCH_BEFORE names a
// `ledboard` built before these modes, that program too.
//  - BM_Burst: ten jobs moved to the ready list within 100 ms;
//  - BM_Session: a dispatcher's twenty jobs with moves and queue changes;
//    counters line_s (the frames' bytes at 960 bytes/s), final_s (from the
//    first line to the board equal to the preview), frames;
//  - BM_LineToFirstByte: a job line on TCP to the first byte at an idle
//    board, on a plain pseudo-terminal (no line timing), p50 and p99, with
//    windows and headless;
//  - BM_IdleWakeups: context switches per second of the idle program.
#include "BoardFrameReader.h"
#include "BoardProtocol.h"
#include "UartLineBench.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace ledboard;
using namespace uartbench;

namespace {

constexpr const char* BeforeVariable = "LEDBOARD_BENCH_BEFORE";

QString ProgramPath(bool before) {
    return before ? QString::fromLocal8Bit(std::getenv(BeforeVariable))
                  : QStringLiteral(LEDBOARD_BIN_DIR "/ledboard");
}

// Bytes of a frame from its line in the virtual board's log.
std::size_t FrameBytes(const std::string& line) {
    int width = 0, height = 0;
    const std::size_t bitmap = line.find("81 bitmap ");
    if (bitmap != std::string::npos &&
        std::sscanf(line.c_str() + bitmap, "81 bitmap %dx%d", &width, &height) == 2)
        return 20 + 2 * static_cast<std::size_t>((width + 7) / 8 * height);
    const std::size_t text = line.find("80 text '");
    if (text != std::string::npos) {
        FormatTextInfo info;
        const std::size_t from = text + 9;
        info.Text = line.substr(from, line.rfind("' columns") - from);
        return CommandFrame(0, FormatTextCommand(info)).size();
    }
    if (line.find("status poll") != std::string::npos)
        return StatusPollFrame(0).size();
    return CommandFrame(0, TitledInfoCommand({})).size(); // clear, parameter, clock: small
}

// The program serving table 1 on `port`, driving the board behind `link`.
struct ProgramProcess {
    QProcess Process;
    int TcpPort;
    ProgramProcess(const QString& executable, const QString& name, const QString& link,
                   const std::string& boardSection, bool lineTiming,
                   const QStringList& extraArgs = {})
        : TcpPort(20000 + static_cast<int>((::getpid() * 7 + qHash(name)) % 20000)) {
        const QString program = Dir() + "/" + name;
        QFile::remove(program);
        QFile::copy(executable, program);
        QFile(program).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile ini(program + ".INI");
        ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
        ini.write(
            QStringLiteral("[General]\r\nPort=%1\r\nHideToolWindow=0\r\n[Tablica LED]\r\n"
                           "TablicaLED=1\r\nTLEDPortCOM=%2\r\nTLEDPlikKonfig=" LEDBOARD_DATA_DIR
                           "/layouts/default.ini\r\n%3[Tables]\r\nUseTable=1\r\n")
                .arg(TcpPort)
                .arg(link)
                .arg(QString::fromStdString(boardSection))
                .toUtf8());
        ini.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("UARTLINE_DEVICE", link);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        if (!lineTiming)
            env.remove("LD_PRELOAD");
        Process.setProcessEnvironment(env);
        Process.start(program, QStringList{"PC"} + extraArgs);
        Process.waitForStarted(10000);
    }
    ~ProgramProcess() {
        Process.terminate();
        Process.waitForFinished(15000);
    }
    bool Send(const std::vector<std::string>& lines) const {
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", static_cast<quint16>(TcpPort));
        if (!socket.waitForConnected(1000))
            return false;
        for (const std::string& line : lines)
            socket.write(QByteArray::fromStdString(line + "\r\n"));
        socket.waitForBytesWritten(1000);
        socket.disconnectFromHost();
        return true;
    }
    // Serves once it accepts a connection.
    bool WaitServing() const {
        return WaitUntil([&] { return Send({}); }, 30000, 50);
    }
};

struct Variant {
    const char* Name;
    bool Before;
    const char* Mode;
    bool RefreshEachLine; // every picture as the whole board
    int FoldWaitMs = -1;  // -1: the program's default
};

std::string Job(int bus, const std::string& job1, const std::string& job2, int action,
                const Variant& v) {
    return "CM_UpdateDisplayBitmap;1;Job;" + std::to_string(bus) + ";" + job1 + ";" + job2 + ";" +
           std::to_string(action) + ";" + (v.RefreshEachLine ? "1" : "0");
}
std::string Queue(const std::string& text, const Variant& v) {
    return "CM_UpdateDisplayBitmap;1;Queue;" + text + ";" + (v.RefreshEachLine ? "1" : "0");
}
std::string Ready(const std::string& list, const Variant& v) {
    return "CM_UpdateDisplayBitmap;1;Ready;" + list + ";0;" + (v.RefreshEachLine ? "1" : "0");
}

// Runs `steps` (lines, then a pause in ms) after a settled start and measures
// until the board equals `preview`.
void RunScript(benchmark::State& state, const Variant& v,
               const std::vector<std::pair<std::vector<std::string>, int>>& steps,
               const std::vector<uint8_t>& preview) {
    VirtualBoardProcess board(QStringLiteral("board-%1").arg(v.Name));
    std::string section = std::string("UpdateMode=") + v.Mode + "\r\n";
    if (v.FoldWaitMs >= 0)
        section += "FoldWaitMs=" + std::to_string(v.FoldWaitMs) + "\r\n";
    ProgramProcess program(ProgramPath(v.Before), QStringLiteral("ledboard-%1").arg(v.Name),
                           board.Link, section, true);
    // Lines before the board window is up are not drawn until the next one:
    // wait for the start's whole picture.
    auto started = [&] {
        const auto frames = board.Frames();
        return std::any_of(frames.begin(), frames.end(),
                           [](const std::string& f) { return f.find("192x32") != f.npos; });
    };
    if (!program.WaitServing() || !WaitUntil(started, 30000, 20)) {
        state.SkipWithError("ledboard does not serve");
        return;
    }
    // A refresh-all draws every part on the preview, as the renderer does.
    const std::vector<uint8_t> start = Rendered({"--bus", "1", "--job1", "X", "--job2", "Y"});
    program.Send({"CM_UpdateDisplayBitmap;1;Job;1;X;Y;0;1"});
    if (!WaitUntil([&] { return board.Picture() == start; }, 60000)) {
        state.SkipWithError("the board does not show the start picture");
        return;
    }
    QThread::msleep(500);
    double lineSeconds = 0, finalSeconds = 0, frames = 0;
    for (auto _ : state) {
        const std::size_t mark = board.Frames().size();
        QElapsedTimer timer;
        timer.start();
        for (const auto& [lines, pauseMs] : steps) {
            program.Send(lines);
            QThread::msleep(static_cast<unsigned long>(pauseMs));
        }
        if (!WaitUntil([&] { return board.Picture() == preview; }, 600000)) {
            state.SkipWithError("the board never equals the preview");
            return;
        }
        finalSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        QThread::msleep(2500); // frames owed or still on their way
        const auto all = board.Frames();
        std::size_t bytes = 0;
        for (std::size_t i = mark; i < all.size(); ++i)
            bytes += FrameBytes(all[i]);
        lineSeconds = static_cast<double>(bytes) * 10 / 9600;
        frames = static_cast<double>(all.size() - mark);
    }
    state.counters["line_s"] = lineSeconds;
    state.counters["final_s"] = finalSeconds;
    state.counters["frames"] = frames;
}

void BM_Burst(benchmark::State& state, Variant v) {
    std::vector<std::string> lines;
    for (int bus = 101; bus <= 110; ++bus)
        lines.push_back(
            Job(bus, "Linia " + std::to_string(bus % 7), "Peron " + std::to_string(bus % 3), 1, v));
    RunScript(state, v, {{lines, 0}},
              Rendered({"--bus", "110", "--job1", "Linia 5", "--job2", "Peron 2", "--ready",
                        "108;109;110"}));
}

void BM_Session(benchmark::State& state, Variant v) {
    // A dispatcher's pace: a job every quarter second, every third moved to
    // the ready list, the queue changing with every other job.
    std::vector<std::pair<std::vector<std::string>, int>> steps;
    std::string queue = "311 312 313 314";
    for (int i = 0; i < 20; ++i) {
        std::vector<std::string> lines{Job(200 + i, "Linia " + std::to_string(i % 9 + 1),
                                           "Peron " + std::to_string(i % 4 + 1), i % 3 == 2 ? 1 : 0,
                                           v)};
        if (i % 2 == 0) {
            queue = queue.substr(queue.find(' ') + 1) + " " + std::to_string(315 + i);
            lines.push_back(Queue(queue, v));
        }
        steps.emplace_back(lines, 250);
    }
    steps.push_back(
        {{Ready("901,902", v), Queue("7 12 15", v), Job(999, "Linia 9", "Peron 9", 0, v)}, 0});
    RunScript(state, v, steps,
              Rendered({"--bus", "999", "--job1", "Linia 9", "--job2", "Peron 9", "--ready",
                        "901;902", "--queue", "7 12 15"}));
}

// A board on a pseudo-terminal of the bench's own that notes when the first
// byte of a frame arrives and answers every frame at once.
class TimingBoard {
public:
    explicit TimingBoard(const QString& link) {
        FMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(FMaster);
        ::unlockpt(FMaster);
        QFile::remove(link);
        QFile::link(QString::fromLocal8Bit(::ptsname(FMaster)), link);
        FThread = std::thread([this] { Run(); });
    }
    ~TimingBoard() {
        FStop = true;
        FThread.join();
        ::close(FMaster);
    }
    // Forgets the last first byte; the next one is timed.
    void Arm() { FFirstByte.store(0); }
    int64_t FirstByteNs() const { return FFirstByte.load(); }
    int Frames() const { return FFrames.load(); }

private:
    void Run() {
        BoardFrameReader reader(29 * 4);
        char buffer[4096];
        while (!FStop) {
            pollfd p{FMaster, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = ::read(FMaster, buffer, sizeof buffer);
            if (n <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5)); // no side open yet
                continue;
            }
            int64_t expected = 0;
            FFirstByte.compare_exchange_strong(
                expected, std::chrono::steady_clock::now().time_since_epoch().count());
            std::vector<BoardFrameResult> results;
            reader.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), results);
            for (const BoardFrameResult& result : results) {
                if (!result.Valid)
                    continue;
                const std::string reply = result.Frame.IsStatusPoll
                                              ? StatusReply(0)
                                              : AcknowledgementReply(result.Frame.Code);
                if (::write(FMaster, reply.data(), reply.size()) < 0)
                    continue;
                ++FFrames;
            }
        }
    }
    int FMaster = -1;
    std::atomic<bool> FStop{false};
    std::atomic<int64_t> FFirstByte{-1};
    std::atomic<int> FFrames{0};
    std::thread FThread;
};

void BM_LineToFirstByte(benchmark::State& state, bool before, bool headless) {
    const QString link = Dir() + (before     ? "/fb-before"
                                  : headless ? "/fb-after-headless"
                                             : "/fb-after");
    TimingBoard board(link);
    ProgramProcess program(ProgramPath(before),
                           before     ? "ledboard-fb-before"
                           : headless ? "ledboard-fb-headless"
                                      : "ledboard-fb",
                           link, "TLEDCzasOdczekania=5\r\n", false,
                           headless ? QStringList{"--headless"} : QStringList{});
    if (!program.WaitServing() || !WaitUntil([&] { return board.Frames() >= 3; }, 30000)) {
        state.SkipWithError("ledboard does not serve");
        return;
    }
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", static_cast<quint16>(program.TcpPort));
    socket.waitForConnected(1000);
    std::vector<double> samples;
    int bus = 0;
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) {
            QThread::msleep(30); // the board idle again
            const int frames = board.Frames();
            board.Arm();
            const int64_t sent = std::chrono::steady_clock::now().time_since_epoch().count();
            socket.write(QByteArray::fromStdString("CM_UpdateDisplayBitmap;1;Job;" +
                                                   std::to_string(++bus % 900 + 1) +
                                                   ";Linia 5;Peron 3;0;0\r\n"));
            socket.waitForBytesWritten(1000);
            if (!WaitUntil([&] { return board.FirstByteNs() > 0; }, 5000, 0))
                continue;
            samples.push_back(static_cast<double>(board.FirstByteNs() - sent) / 1e6);
            WaitUntil([&] { return board.Frames() > frames; }, 5000, 1);
        }
    }
    std::sort(samples.begin(), samples.end());
    if (samples.empty()) {
        state.SkipWithError("no first byte arrived");
        return;
    }
    state.counters["p50_ms"] = samples[samples.size() / 2];
    state.counters["p99_ms"] = samples[samples.size() * 99 / 100];
    state.counters["samples"] = static_cast<double>(samples.size());
}

int64_t ContextSwitches(qint64 pid) {
    int64_t total = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/%1/task").arg(pid))
                                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream status(
            QStringLiteral("/proc/%1/task/%2/status").arg(pid).arg(task).toStdString());
        for (std::string line; std::getline(status, line);)
            if (line.find("ctxt_switches:") != std::string::npos)
                total += std::stoll(line.substr(line.find(':') + 1));
    }
    return total;
}

void BM_IdleWakeups(benchmark::State& state, bool before) {
    VirtualBoardProcess board(before ? "idle-before" : "idle-after");
    ProgramProcess program(ProgramPath(before), before ? "ledboard-idle-before" : "ledboard-idle",
                           board.Link, "", true);
    if (!program.WaitServing()) {
        state.SkipWithError("ledboard does not serve");
        return;
    }
    QThread::sleep(3); // the start frames are through
    double perSecond = 0;
    for (auto _ : state) {
        const int64_t first = ContextSwitches(program.Process.processId());
        QThread::sleep(5);
        perSecond = static_cast<double>(ContextSwitches(program.Process.processId()) - first) / 5;
    }
    state.counters["wakeups_per_s"] = perSecond;
}

} // namespace

int main(int argc, char** argv) {
    // The line's timing comes from a preloaded library: run again under it.
    if (!RunUnderUartLine(argv))
        return 1;
    QCoreApplication app(argc, argv);
    const bool haveBefore = std::getenv(BeforeVariable) != nullptr;
    const Variant variants[] = {{"before_replay", true, "replay", false},
                                {"replay", false, "replay", false},
                                {"latest", false, "latest", false},
                                {"latest_nowait", false, "latest", false, 0},
                                {"whole_board_each", false, "replay", true}};
    for (const Variant& v : variants) {
        if (v.Before && !haveBefore)
            continue;
        benchmark::RegisterBenchmark((std::string("BM_Burst/") + v.Name).c_str(), BM_Burst, v)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark((std::string("BM_Session/") + v.Name).c_str(), BM_Session, v)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kSecond);
    }
    for (const bool before : {true, false}) {
        if (before && !haveBefore)
            continue;
        const std::string which = before ? "before" : "after";
        benchmark::RegisterBenchmark(("BM_LineToFirstByte/" + which).c_str(), BM_LineToFirstByte,
                                     before, false)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kSecond);
        if (!before)
            benchmark::RegisterBenchmark("BM_LineToFirstByte/after_headless", BM_LineToFirstByte,
                                         false, true)
                ->Iterations(1)
                ->UseRealTime()
                ->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark(("BM_IdleWakeups/" + which).c_str(), BM_IdleWakeups, before)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kSecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QDir(Dir()).removeRecursively();
    return 0;
}

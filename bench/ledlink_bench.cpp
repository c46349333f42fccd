// The LED board link: building frames, cutting regions out of a picture, and
// frames per second from the link to the virtual board over a pseudo-terminal
// with no pauses (post-write pause and LEDWaitTime 0; a wait ends with the
// acknowledgement).
#include "BoardContent.h"
#include "BoardLink.h"
#include "BoardProtocol.h"
#include "Delay.h"
#include "DisplayThread.h"
#include "UpdateRing.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSerialPort>
#include <benchmark/benchmark.h>

#include <memory>

using namespace ledboard;

namespace {

std::vector<uint8_t> Picture() {
    std::vector<uint8_t> picture(768);
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<uint8_t>(i * 37 + 11);
    return picture;
}

void BM_BuildWholeBoardFrame(benchmark::State& state) {
    const std::vector<uint8_t> picture = Picture();
    std::size_t size = 0;
    for (auto _ : state) {
        const std::string frame =
            CommandFrame(29 * 4, BitmapCommand({0, 0, 192, 32}, picture.data()));
        size = frame.size();
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["frame_bytes"] = static_cast<double>(size);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_BuildWholeBoardFrame);

void BM_ExtractRegion(benchmark::State& state) {
    BoardUpdate slot(192, 32);
    slot.SetBitmap(Picture());
    const int x = static_cast<int>(state.range(0)), y = static_cast<int>(state.range(1));
    const int w = static_cast<int>(state.range(2)), h = static_cast<int>(state.range(3));
    for (auto _ : state) {
        std::vector<uint8_t> bits = DisplayThread::ExtractRegion(slot, x, y, w, h);
        benchmark::DoNotOptimize(bits.data());
    }
}
BENCHMARK(BM_ExtractRegion)
    ->ArgNames({"x", "y", "w", "h"})
    ->Args({24, 0, 144, 16}) // job lines, aligned
    ->Args({4, 3, 150, 13})  // unaligned
    ->Args({180, 0, 30, 32}) // clipped at the right edge
    ->Args({0, 0, 192, 32}); // the whole board: a copy

// The virtual board in a child process and the link on its pty.
struct BenchSetup {
    QProcess Emulator;
    QSerialPort Port;
    BoardLink Display;
    bool Ready = false;

    BenchSetup() {
        Emulator.start(QStringLiteral(LEDBOARD_BIN_DIR "/ledboard-emu"), {"--headless"});
        if (!Emulator.waitForStarted(10000))
            return;
        while (!Emulator.canReadLine() && Emulator.waitForReadyRead(10000)) {
        }
        OpenBoardPort(Port, QString::fromUtf8(Emulator.readLine()).trimmed());
        Display.SetCommPort(&Port);
        Display.SetAddress(29);
        Display.SetPostWritePauseOverride(0);
        Ready = true;
    }
    ~BenchSetup() {
        Emulator.terminate();
        Emulator.waitForFinished(10000);
    }
};

BenchSetup& Bench() {
    static BenchSetup bench;
    return bench;
}

// One bitmap frame of the given rectangle per iteration, sent and acknowledged.
void BM_LinkBitmapToVirtualBoard(benchmark::State& state) {
    BenchSetup& bench = Bench();
    if (!bench.Ready) {
        state.SkipWithError("ledboard-emu did not start (build it first)");
        return;
    }
    const DotRect rect{static_cast<uint8_t>(state.range(0)), static_cast<uint8_t>(state.range(1)),
                       static_cast<uint8_t>(state.range(2)), static_cast<uint8_t>(state.range(3))};
    BoardUpdate slot(192, 32);
    slot.SetBitmap(Picture());
    const std::vector<uint8_t> bits =
        DisplayThread::ExtractRegion(slot, rect.X, rect.Y, rect.Width, rect.Height);
    int64_t unanswered = 0;
    for (auto _ : state)
        unanswered += bench.Display.SendBitmap(rect, bits) ? 0 : 1;
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["wire_bytes"] = static_cast<double>(bench.Display.LastFrame().size());
    state.counters["unanswered"] = static_cast<double>(unanswered);
}
BENCHMARK(BM_LinkBitmapToVirtualBoard)
    ->ArgNames({"x", "y", "w", "h"})
    ->Args({0, 0, 192, 32}) // whole board
    ->Args({0, 0, 168, 16}) // top block: bus number and both job lines
    ->Args({24, 0, 144, 8}) // one job line
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A typical update through the ring and the display thread: a new job
// (bus number and both job lines) and the ready list.
void BM_ThreadUpdateToVirtualBoard(benchmark::State& state) {
    BenchSetup& bench = Bench();
    if (!bench.Ready) {
        state.SkipWithError("ledboard-emu did not start (build it first)");
        return;
    }
    UpdateRing ring;
    AutoResetEvent update, setTime, showTime;
    DisplayThread thread(ring, update, setTime, showTime);
    thread.Display = &bench.Display;
    thread.LEDWaitTime = 0;
    thread.Start();
    const std::vector<uint8_t> picture = Picture();
    for (auto _ : state) {
        ring.Put(jpBusNo | jpJob1 | jpJob2 | jpReadyList, picture, false, "", false);
        update.Set();
        DelayUntil(10000, [&] { return ring.Empty(); });
    }
    thread.Terminate();
    thread.WaitFor();
    state.counters["updates_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ThreadUpdateToVirtualBoard)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

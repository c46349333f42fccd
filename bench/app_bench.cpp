// The command path of the running program, measured over real TCP on
// 127.0.0.1, with windows (the tool window and the board window's preview)
// and headless (the service alone); no LED board attached, the default
// layout, and clients sending command lines.
//   BM_LineToRing:        one line on a connection until its picture is in
//                         the update ring (latency per line).
//   BM_FourClientsLines:  four clients sending lines as fast as they can;
//                         lines handled per second.
// The last argument is 1 with windows, 0 headless.
#include "BoardEngine.h"
#include "BoardService.h"
#include "BoardWindow.h"
#include "ToolWindow.h"

#include "BoardContent.h"
#include "HttpTestClient.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace ledboard;

namespace {

// A client connection to 127.0.0.1; the benchmark cannot go on without it.
int Connect(uint16_t port) {
    const int fd = httptest::ConnectTo(port);
    if (fd < 0)
        std::abort();
    return fd;
}

// The program without its process entry: the service, with or without the
// windows over it.
struct ProgramUnderTest {
    QTemporaryDir Dir;
    std::unique_ptr<ToolWindow> Form;
    std::unique_ptr<BoardService> Headless;
    std::atomic<long> Lines{0};

    explicit ProgramUnderTest(bool windows) {
        const std::string ini = Dir.filePath("bench.INI").toStdString();
        std::ofstream(ini, std::ios::binary)
            << "[General]\r\nPort=0\r\nHideToolWindow=0\r\n[Tablica LED]\r\nTablicaLED=0\r\n"
               "TLEDPortCOM=\r\nTLEDPlikKonfig=" LEDBOARD_DATA_DIR "/layouts/default.ini\r\n";
        if (windows) {
            ToolWindowSetup setup;
            setup.ExecutablePath = Dir.filePath("bench").toStdString();
            setup.Service.SettingsFileName = ini;
            setup.Service.LogFileName = Dir.filePath("bench.log").toStdString();
            setup.Quiet = [] { return true; };
            Form = std::make_unique<ToolWindow>(setup);
            Form->show();
            // The preview shows up while the lines run, as on a depot PC.
            while (!Form->Board->Activated())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        } else {
            ServiceSetup setup;
            setup.SettingsFileName = ini;
            setup.LogFileName = Dir.filePath("bench.log").toStdString();
            Headless = std::make_unique<BoardService>(setup);
            if (!Headless->Start().empty())
                std::abort();
        }
        auto handle = Service().Server().OnLine;
        Service().Server().OnLine = [this, handle](const std::string& line) {
            handle(line);
            ++Lines;
        };
    }
    BoardService& Service() { return Form ? Form->Service() : *Headless; }
    uint16_t Port() { return Service().Server().Port(); }
    UpdateRing& Ring() { return Service().Engine()->Ring(); }
    // Plays the display thread's part: the ring never fills.
    void DrainRing() {
        while (!Ring().Empty())
            Ring().Advance();
    }
};

ProgramUnderTest* Programs[2] = {nullptr, nullptr};

void BM_LineToRing(benchmark::State& state) {
    ProgramUnderTest* Program = Programs[state.range(0)];
    const int fd = Connect(Program->Port());
    int bus = 0;
    for (auto _ : state) {
        Program->DrainRing();
        const int before = Program->Ring().WritePos();
        httptest::SendAll(fd, "CM_UpdateDisplayBitmap;1;Job;" + std::to_string(++bus % 1000) +
                                  ";Linia 5;Peron 3;0;0\r\n");
        while (Program->Ring().WritePos() == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    ::close(fd);
    Program->DrainRing();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LineToRing)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_FourClientsLines(benchmark::State& state) {
    ProgramUnderTest* Program = Programs[state.range(1)];
    const int perClient = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const long target = Program->Lines + 4L * perClient;
        std::vector<std::thread> clients;
        for (int c = 0; c < 4; ++c)
            clients.emplace_back([c, perClient, Program] {
                std::string bytes;
                for (int i = 0; i < perClient; ++i)
                    bytes += "CM_UpdateDisplayBitmap;1;Queue;Client " + std::to_string(c) +
                             " line " + std::to_string(i) + ";0\r\n";
                const int fd = Connect(Program->Port());
                httptest::SendAll(fd, bytes);
                ::close(fd);
            });
        while (Program->Lines < target) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            Program->DrainRing();
        }
        for (std::thread& client : clients)
            client.join();
    }
    state.SetItemsProcessed(state.iterations() * 4 * perClient);
}
BENCHMARK(BM_FourClientsLines)
    ->Args({2500, 1})
    ->Args({2500, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    ProgramUnderTest headless(false);
    ProgramUnderTest windows(true);
    Programs[0] = &headless;
    Programs[1] = &windows;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Programs[0] = Programs[1] = nullptr;
    return 0;
}

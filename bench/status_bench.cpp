// What the status page costs the command path: job lines (each one a new
// picture) sent over TCP as fast as one client can, handled by the program
// with its status server on, and 0, 1 or 8 pages following the event stream
// (each reading on a thread of its own), or one page that stopped reading.
//   BM_JobLines/streams:N/stalled:S   lines handled per second.
#include "BoardWindow.h"
#include "StatusService.h"
#include "ToolWindow.h"

#include "BoardContent.h"
#include "HttpTestClient.h"

#include <QApplication>
#include <QTcpServer>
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
int Connect(uint16_t port, int receiveBuffer = 0) {
    const int fd = httptest::ConnectTo(port, receiveBuffer);
    if (fd < 0)
        std::abort();
    return fd;
}

// An event-stream client: reads everything (a page) or nothing (a stalled one).
class StreamClient {
public:
    StreamClient(uint16_t port, bool reads) : FFd(Connect(port, reads ? 0 : 4096)) {
        httptest::SendAll(FFd, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        if (reads)
            FReader = std::thread([this] {
                char buffer[65536];
                while (::recv(FFd, buffer, sizeof buffer, 0) > 0)
                    Bytes += 1;
            });
    }
    ~StreamClient() {
        ::shutdown(FFd, SHUT_RDWR);
        if (FReader.joinable())
            FReader.join();
        ::close(FFd);
    }
    std::atomic<long> Bytes{0};

private:
    int FFd;
    std::thread FReader;
};

struct ProgramUnderTest {
    QTemporaryDir Dir;
    std::unique_ptr<ToolWindow> Form;
    std::atomic<long> Lines{0};
    uint16_t StatusPort = FreeTcpPort();

    ProgramUnderTest() {
        const std::string ini = Dir.filePath("bench.INI").toStdString();
        std::ofstream(ini, std::ios::binary)
            << "[General]\r\nPort=0\r\nHideToolWindow=0\r\n[Tablica LED]\r\nTablicaLED=0\r\n"
               "TLEDPortCOM=\r\nTLEDPlikKonfig=" LEDBOARD_DATA_DIR "/layouts/default.ini\r\n";
        ToolWindowSetup setup;
        setup.ExecutablePath = Dir.filePath("bench").toStdString();
        setup.Service.SettingsFileName = ini;
        setup.Service.LogFileName = Dir.filePath("bench.log").toStdString();
        setup.Quiet = [] { return true; };
        setup.Service.StatusPort = StatusPort;
        Form = std::make_unique<ToolWindow>(setup);
        Form->show();
        // The preview shows up while the lines run, as on a depot PC.
        while (!Form->Board->Activated())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!Form->Status().Running())
            std::abort();
        auto handle = Form->IdTCPServer1->OnLine;
        Form->IdTCPServer1->OnLine = [this, handle](const std::string& line) {
            handle(line);
            ++Lines;
        };
    }
    uint16_t Port() const { return Form->IdTCPServer1->Port(); }
    void DrainRing() {
        UpdateRing& ring = Form->Board->Ring();
        while (!ring.Empty())
            ring.Advance();
    }
    void Spin(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
};

ProgramUnderTest* Program = nullptr;

void BM_JobLines(benchmark::State& state) {
    const int streams = static_cast<int>(state.range(0));
    const bool stalled = state.range(1) != 0;
    constexpr int LinesPerRound = 1000;
    std::vector<std::unique_ptr<StreamClient>> clients;
    for (int i = 0; i < streams; ++i)
        clients.push_back(std::make_unique<StreamClient>(Program->StatusPort, true));
    if (stalled)
        clients.push_back(std::make_unique<StreamClient>(Program->StatusPort, false));
    Program->Spin(300); // the streams are open and have had their first events
    int bus = 0;
    for (auto _ : state) {
        std::string bytes;
        for (int i = 0; i < LinesPerRound; ++i)
            bytes += "CM_UpdateDisplayBitmap;1;Job;" + std::to_string(++bus % 1000) +
                     ";Linia 5;Peron 3;0;0\r\n";
        const long target = Program->Lines + LinesPerRound;
        std::thread sender([&] {
            const int fd = Connect(Program->Port());
            httptest::SendAll(fd, bytes);
            ::close(fd);
        });
        while (Program->Lines < target) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            Program->DrainRing();
        }
        sender.join();
    }
    state.SetItemsProcessed(state.iterations() * LinesPerRound);
    long streamed = 0;
    for (const auto& client : clients)
        streamed += client->Bytes;
    state.counters["stream_reads"] = static_cast<double>(streamed);
    clients.clear();
    Program->Spin(100);
}
BENCHMARK(BM_JobLines)
    ->ArgNames({"streams", "stalled"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({1, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    ProgramUnderTest program;
    Program = &program;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Program = nullptr;
    return 0;
}

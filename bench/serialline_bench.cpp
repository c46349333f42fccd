// The board link on a serial line with UART timing at 9600 baud (the
// preloaded test line; the program re-runs itself under it) against the
// virtual board reading at the same pace:
//  - the line time of a whole-board frame, sent and acknowledged by the link;
//  - seconds from a job line on TCP to the board equal to the preview, with
//    the built program in between.
#include "BoardLink.h"
#include "BoardProtocol.h"
#include "UartLineBench.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <unistd.h>

using namespace ledboard;
using namespace uartbench;

namespace {

void BM_WholeBoardFrameOnTheLine(benchmark::State& state) {
    VirtualBoardProcess board("link-board");
    QSerialPort port;
    BoardLink link;
    OpenBoardPort(port, board.Link);
    link.SetCommPort(&port);
    link.SetAddress(29);
    const std::vector<uint8_t> picture(768, 0x5A);
    int64_t unanswered = 0;
    for (auto _ : state)
        unanswered += link.SendBitmap(DotRect{0, 0, 192, 32}, picture) ? 0 : 1;
    state.counters["wire_bytes"] = static_cast<double>(link.LastFrame().size());
    state.counters["wire_s_at_9600"] = static_cast<double>(link.LastFrame().size()) * 10 / 9600;
    state.counters["unanswered"] = static_cast<double>(unanswered);
}
BENCHMARK(BM_WholeBoardFrameOnTheLine)->Iterations(4)->UseRealTime()->Unit(benchmark::kSecond);

void BM_JobLineToBoardEqualsPreview(benchmark::State& state) {
    VirtualBoardProcess board("program-board");
    const QString program = Dir() + "/ledboard-bench";
    QFile::remove(program);
    QFile::copy(LEDBOARD_BIN_DIR "/ledboard", program);
    QFile(program).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const int tcpPort = 20000 + static_cast<int>(::getpid() % 20000);
    QFile ini(program + ".INI");
    ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
    ini.write(QStringLiteral("[General]\r\nPort=%1\r\nHideToolWindow=0\r\n[Tablica LED]\r\n"
                             "TablicaLED=1\r\nTLEDPortCOM=%2\r\nTLEDPlikKonfig=" LEDBOARD_DATA_DIR
                             "/layouts/default.ini\r\n[Tables]\r\nUseTable=1\r\n")
                  .arg(tcpPort)
                  .arg(board.Link)
                  .toUtf8());
    ini.close();
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("UARTLINE_DEVICE", board.Link);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    run.setProcessEnvironment(env);
    run.start(program, {"PC"});
    // A first refresh-all draws every part on the preview, as the renderer does.
    auto send = [&](const std::string& line) {
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", static_cast<quint16>(tcpPort));
        if (!socket.waitForConnected(1000))
            return false;
        socket.write(QByteArray::fromStdString(line + "\r\n"));
        socket.waitForBytesWritten(1000);
        socket.disconnectFromHost();
        return true;
    };
    if (!WaitUntil([&] { return send("CM_UpdateDisplayBitmap;1;Job;1;X;Y;0;1"); }, 30000)) {
        state.SkipWithError("ledboard does not serve");
        return;
    }
    const std::vector<uint8_t> pictures[2] = {
        Rendered({"--bus", "17", "--job1", "Linia 5", "--job2", "Peron 3"}),
        Rendered({"--bus", "230", "--job1", "Linia 12", "--job2", "Peron 1"})};
    WaitUntil([&] { return false; }, 4000); // the start and the refresh-all are through
    int64_t index = 0;
    int64_t late = 0;
    for (auto _ : state) {
        const bool second = (index++ % 2) != 0;
        send(second ? "CM_UpdateDisplayBitmap;1;Job;230;Linia 12;Peron 1;0;0"
                    : "CM_UpdateDisplayBitmap;1;Job;17;Linia 5;Peron 3;0;0");
        late +=
            WaitUntil([&] { return board.Picture() == pictures[second ? 1 : 0]; }, 20000) ? 0 : 1;
    }
    state.counters["never_equal"] = static_cast<double>(late);
    run.terminate();
    run.waitForFinished(15000);
}
BENCHMARK(BM_JobLineToBoardEqualsPreview)
    ->Iterations(6)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The line's timing comes from a preloaded library: run again under it,
    // with the link's name known to the line in advance.
    if (!RunUnderUartLine(argv, QStringLiteral("link-board")))
        return 1;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QDir(Dir()).removeRecursively();
    return 0;
}

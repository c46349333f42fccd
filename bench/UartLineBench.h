#pragma once
// What the benchmarks on the UART-timed serial line share: the program runs
// itself again under the preloaded line, with a folder of its own for the
// boards' links; the virtual board in that folder; the renderer's dots; a
// wait that sleeps between looks.

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace uartbench {

inline constexpr const char* DirVariable = "LEDBOARD_UARTLINE_BENCH_DIR";

// The folder of this run (set by RunUnderUartLine).
inline QString Dir() {
    return QString::fromLocal8Bit(std::getenv(DirVariable));
}

// Runs the benchmark program again under the UART line at 9600 baud, with
// `device` (a name in the folder; empty: none yet) as the line's device.
// Returns only when already running under it, or when the exec failed
// (false).
inline bool RunUnderUartLine(char** argv, const QString& device = {}) {
    if (std::getenv(DirVariable) != nullptr)
        return true;
    QTemporaryDir dir;
    dir.setAutoRemove(false);
    setenv(DirVariable, dir.path().toLocal8Bit().constData(), 1);
    setenv("LD_PRELOAD", UARTLINE_LIBRARY, 1);
    if (!device.isEmpty())
        setenv("UARTLINE_DEVICE", (dir.path() + "/" + device).toLocal8Bit().constData(), 1);
    setenv("UARTLINE_BAUD", "9600", 1);
    execv("/proc/self/exe", argv);
    return false;
}

inline std::vector<uint8_t> ReadBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return {bytes.begin(), bytes.end()};
}

// The dots ledboard-render draws for `content`, in band layout.
inline std::vector<uint8_t> Rendered(const QStringList& content) {
    const QString out = Dir() + "/expected.bin";
    QProcess render;
    render.start(LEDBOARD_BIN_DIR "/ledboard-render", QStringList{"--raw", "-o", out} + content);
    render.waitForFinished(30000);
    return ReadBytes(out);
}

inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs, int stepMs = 5) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(static_cast<unsigned long>(stepMs));
    }
    return true;
}

// The virtual board at 9600 baud behind the link `name` in the folder, with
// its picture and frame log beside the link.
struct VirtualBoardProcess {
    QProcess Process;
    QString Link;
    explicit VirtualBoardProcess(const QString& name) : Link(Dir() + "/" + name) {
        Process.start(LEDBOARD_BIN_DIR "/ledboard-emu",
                      {"--headless", "--baud", "9600", "--link", Link, "--dump", Link + ".bin",
                       "--log", Link + ".log"});
        Process.waitForStarted(10000);
        while (!Process.canReadLine() && Process.waitForReadyRead(10000)) {
        }
    }
    ~VirtualBoardProcess() {
        Process.terminate();
        Process.waitForFinished(10000);
    }
    std::vector<uint8_t> Picture() const { return ReadBytes(Link + ".bin"); }
    std::vector<std::string> Frames() const {
        std::ifstream in((Link + ".log").toStdString());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

} // namespace uartbench

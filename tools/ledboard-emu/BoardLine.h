#pragma once
// The board's end of the serial line: a new pseudo-terminal (whose other end
// the host opens) or an existing serial device, read as bytes arrive.

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

namespace ledboard {

class BoardLine : public QObject {
public:
    // Opens a new pseudo-terminal; throws std::runtime_error on failure.
    BoardLine();
    // Opens `device` raw at `baudRate`; throws std::runtime_error on failure.
    BoardLine(const std::string& device, int baudRate);
    ~BoardLine() override;

    // The path the host opens (the pty's slave side, or the device itself).
    const std::string& HostPath() const { return FHostPath; }

    std::function<void(std::string_view bytes)> OnReceived;
    // No byte has arrived for a while.
    std::function<void()> OnQuiet;

    // Writes now, or after `delayMs` milliseconds.
    void Send(const std::string& bytes, int delayMs = 0);

private:
    void Watch();
    void ReadAvailable();
    int FFd = -1;       // what the board reads and writes
    int FKeepOpen = -1; // the pty's slave side, kept open so reads never see a hang-up
    std::string FHostPath;
    std::unique_ptr<QSocketNotifier> FNotifier;
    QTimer FQuiet;
};

} // namespace ledboard

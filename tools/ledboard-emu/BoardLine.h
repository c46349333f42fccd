#pragma once
// The board's end of the serial line: a new pseudo-terminal (whose other end
// the host opens) or an existing serial device, read as bytes arrive, or at
// the pace of a real line of a given baud rate. A pseudo-terminal can be
// unplugged and plugged again as a USB adapter is, with a stable link path
// that follows it as /dev/serial/by-id/... does.

#include <QElapsedTimer>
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
    // `linkPath`, when given, is made a symlink to it.
    explicit BoardLine(const std::string& linkPath = {});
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

    // Reads no faster than a line of `baudRate` carries (10 bits a byte); 0: at once.
    void SetLineRate(int baudRate);

    // Pseudo-terminal only: the adapter goes (the pty closed, the link
    // removed) and comes back as a new pty. False when there is nothing to do.
    bool Unplug();
    bool Replug();
    bool Unplugged() const { return FFd < 0; }

private:
    void OpenPty();
    void PointLink();
    void Watch();
    void ReadAvailable();
    int FFd = -1;       // what the board reads and writes
    int FKeepOpen = -1; // the pty's slave side, kept open so reads never see a hang-up
    std::string FHostPath;
    std::string FLinkPath;
    bool FIsPty = false;
    std::unique_ptr<QSocketNotifier> FNotifier;
    QTimer FQuiet;
    // Line pace: the time a byte takes, and the line time not yet used up.
    qint64 FByteNs = 0;
    qint64 FCreditNs = 0;
    QElapsedTimer FSinceRead;
    QTimer FPace;
};

} // namespace ledboard

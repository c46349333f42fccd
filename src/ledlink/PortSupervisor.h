#pragma once
// Keeps the board's serial port open for as long as the program runs: a
// port that fails (the adapter unplugged, the device hung up) is closed at
// once and, like a port that could not be opened, tried again on a timer,
// every second at first and every ten seconds after a while. One log line
// when the port goes, one when it is back. Lives on the port's thread.

#include "LogPriority.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>

class QSerialPort;

namespace ledboard {

class PortSupervisor : public QObject {
public:
    explicit PortSupervisor(QSerialPort& port, QObject* owner = nullptr);

    std::function<void(const std::string& message, LogPriority priority)> OnLog;
    // The port failed and is closed, or could not be opened; retries follow.
    std::function<void()> OnLost;
    // A retry has opened the port.
    std::function<void()> OnReopened;

    // Opens the port named `name` (as the settings give it). When that
    // fails, logs the system's reason and keeps trying. True when open now.
    bool Open(const QString& name);
    // No more retries (the program closes).
    void Stop();
    // The line took no frame in time: what it still holds is thrown away,
    // the port closed and opened again later, like a failed one. A line that
    // wedges again soon after is tried at a growing pace, and logged at the
    // 1st, 2nd, 4th, 8th... time in a row.
    void LoseWedged(const std::string& reason);
    bool Retrying() const { return FRetry.isActive(); }
    const QString& PortName() const { return FName; }
    // Times a retry opened the port again after it was lost or missing.
    int Reopens() const { return FReopens; }

    // Pause before the retry after `failures` failed attempts in a row.
    static int RetryDelay(int failures);

private:
    bool TryOpen();
    void HandleError(int error);
    void Lose(const std::string& reason, bool logged = true);
    void ScheduleRetry();

    QSerialPort& FPort;
    QString FName;
    QTimer FRetry;
    int FFailures = 0;
    int FReopens = 0;
    bool FStopped = false;
    bool FAfterLoss = false;
    bool FLossLogged = true;
    int FWedgedInARow = 0;
    int64_t FLastWedgedMs = 0;
    std::string FLastError;
};

} // namespace ledboard

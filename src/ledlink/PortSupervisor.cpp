#include "PortSupervisor.h"

#include "BoardLink.h"
#include "SerialDeviceCheck.h"
#include "SerialLine.h"
#include "Utils.h"

#include <QSerialPort>
#include <algorithm>

namespace ledboard {

namespace {

constexpr int FirstRetryMs = 1000;
constexpr int LastRetryMs = 10000;
// Attempts at the first pace before the pause starts to grow.
constexpr int QuickAttempts = 5;
// A wedge this soon after the last one continues the same episode.
constexpr int64_t WedgeEpisodeMs = 60000;

bool PowerOfTwo(int n) {
    return n > 0 && (n & (n - 1)) == 0;
}

} // namespace

PortSupervisor::PortSupervisor(QSerialPort& port, QObject* owner) : QObject(owner), FPort(port) {
    FRetry.setSingleShot(true);
    connect(&FRetry, &QTimer::timeout, this, [this] {
        if (!TryOpen())
            return;
        ++FReopens;
        if (OnLog && FLossLogged)
            OnLog("LED board port " + FName.toStdString() + " is open again", LogPriority::Info);
        if (OnReopened)
            OnReopened();
    });
    connect(&FPort, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError error) { HandleError(error); });
}

int PortSupervisor::RetryDelay(int failures) {
    if (failures <= QuickAttempts)
        return FirstRetryMs;
    int delay = FirstRetryMs;
    for (int i = QuickAttempts; i < failures && delay < LastRetryMs; ++i)
        delay *= 2;
    return std::min(delay, LastRetryMs);
}

bool PortSupervisor::Open(const QString& name) {
    FName = name;
    FStopped = false;
    FFailures = 0;
    FRetry.stop();
    if (TryOpen())
        return true;
    if (OnLost)
        OnLost();
    return false;
}

void PortSupervisor::Stop() {
    FStopped = true;
    FRetry.stop();
}

bool PortSupervisor::TryOpen() {
    try {
        OpenBoardPort(FPort, FName);
        FFailures = 0;
        FLastError.clear();
        FAfterLoss = false;
        return true;
    } catch (const std::exception& error) {
        // One line per kind of failure, not one per attempt, in the
        // system's words: missing, not permitted, held by another process.
        const std::string reason = SerialOpenFailure(SerialDevicePath(FName.toStdString()),
                                                     FPort.errorString().toStdString());
        // The loss has its line; a device that has gone cannot be opened.
        if (FAfterLoss)
            FAfterLoss = false;
        else if (reason != FLastError && OnLog)
            OnLog("Cannot open LED board port " + FName.toStdString() + ": " + reason +
                      "; trying again",
                  LogPriority::Warning);
        FLastError = reason;
        ++FFailures;
        ScheduleRetry();
        return false;
    }
}

void PortSupervisor::ScheduleRetry() {
    if (!FStopped)
        FRetry.start(RetryDelay(FFailures));
}

void PortSupervisor::HandleError(int error) {
    if (!FPort.isOpen() || FRetry.isActive())
        return;
    // Qt words the reason from whatever errno it found last; the device
    // itself tells what is wrong with it.
    const std::string fault = DeviceFault(static_cast<int>(FPort.handle()));
    switch (error) {
    case QSerialPort::ResourceError:
        break;
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::UnknownError:
        // A failed call on a device that is still there is no loss.
        if (fault.empty())
            return;
        break;
    default:
        return;
    }
    Lose(fault.empty() ? FPort.errorString().toStdString() : fault);
}

void PortSupervisor::LoseWedged(const std::string& reason) {
    if (!FPort.isOpen() || FRetry.isActive())
        return;
    const int64_t now = SteadyMs();
    FWedgedInARow =
        FWedgedInARow > 0 && now - FLastWedgedMs < WedgeEpisodeMs ? FWedgedInARow + 1 : 1;
    FLastWedgedMs = now;
    // Closing waits for the output to drain, which a wedged line never does.
    FPort.clear(QSerialPort::Output);
    const bool logged = PowerOfTwo(FWedgedInARow);
    Lose(FWedgedInARow > 1 ? reason + " (" + std::to_string(FWedgedInARow) + " times in a row)"
                           : reason,
         logged);
    FFailures = FWedgedInARow;
    ScheduleRetry();
}

void PortSupervisor::Lose(const std::string& reason, bool logged) {
    // Closing stops Qt's notifiers: a hung-up device would wake them for ever.
    FPort.close();
    FLossLogged = logged;
    if (OnLog && logged)
        OnLog("LED board port " + FName.toStdString() + " lost: " + reason + "; trying again",
              LogPriority::Warning);
    FLastError = reason;
    FAfterLoss = true;
    FFailures = 1;
    ScheduleRetry();
    if (OnLost)
        OnLost();
}

} // namespace ledboard

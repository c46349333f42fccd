#pragma once
// Tells a service manager (systemd, Type=notify) how the program is: READY=1
// once it serves, STOPPING=1 when it closes, and WATCHDOG=1 at half the
// watchdog interval while the parts it guards are well. The pings come from
// a timer on the event loop, so a loop that hangs stops them too and the
// manager restarts the program. Without NOTIFY_SOCKET every call does
// nothing.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <string>

namespace ledboard {

class ServiceNotifier : public QObject {
    Q_OBJECT
public:
    explicit ServiceNotifier(QObject* parent = nullptr);

    // Asked before each ping: false holds the pings back (unset: always well).
    std::function<bool()> Healthy;

    // Each returns true when the message reached a manager.
    bool NotifyReady(const std::string& status = {});
    bool NotifyStopping();
    // A line `systemctl status` shows.
    bool NotifyStatus(const std::string& status);

    // Starts the pings when a manager listens (NOTIFY_SOCKET) and asked this
    // process for them (WATCHDOG_USEC, WATCHDOG_PID unset or ours). True
    // when started.
    bool StartWatchdog();
    bool WatchdogActive() const { return FTimer.isActive(); }
    std::chrono::milliseconds PingInterval() const { return FTimer.intervalAsDuration(); }

private:
    void Ping();

    QTimer FTimer;
    bool FWasHealthy = true;
};

} // namespace ledboard

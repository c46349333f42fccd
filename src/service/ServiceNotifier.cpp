#include "ServiceNotifier.h"

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace ledboard {

namespace {

// The environment stays as it is (unset_environment 0): the pings need
// NOTIFY_SOCKET for the whole run, not only for the first message.
bool Send(const std::string& message) {
    return sd_notify(0, message.c_str()) > 0;
}

} // namespace

ServiceNotifier::ServiceNotifier(QObject* parent) : QObject(parent) {
    connect(&FTimer, &QTimer::timeout, this, &ServiceNotifier::Ping);
}

bool ServiceNotifier::NotifyReady(const std::string& status) {
    return Send(status.empty() ? "READY=1" : "READY=1\nSTATUS=" + status);
}

bool ServiceNotifier::NotifyStopping() {
    FTimer.stop();
    return Send("STOPPING=1");
}

bool ServiceNotifier::NotifyStatus(const std::string& status) {
    return Send("STATUS=" + status);
}

bool ServiceNotifier::StartWatchdog() {
    // Variables a service left in a shell do not make a program started
    // there ping nobody.
    if (!std::getenv("NOTIFY_SOCKET"))
        return false;
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0)
        return false;
    // Half the interval, as the manager recommends: one lost ping is no restart.
    const auto interval = std::chrono::milliseconds(std::max<uint64_t>(usec / 2000, 1));
    FWasHealthy = true;
    FTimer.start(interval);
    return true;
}

void ServiceNotifier::Ping() {
    const bool healthy = !Healthy || Healthy();
    if (!healthy) {
        // Said once, so that the manager's log shows why the restart came.
        if (FWasHealthy)
            NotifyStatus("Not healthy: watchdog pings stopped");
        FWasHealthy = false;
        return;
    }
    FWasHealthy = true;
    Send("WATCHDOG=1");
}

} // namespace ledboard

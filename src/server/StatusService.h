#pragma once
// The status server as the program runs it: its settings ([Status] Port and
// Address, --status-port), the feed that counts what the program does, and
// the server itself. Off unless a port is set.

#include "SettingsKeys.h"
#include "StatusFeed.h"

#include <QHostAddress>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ledboard {

class IniFile;
class StatusServer;

struct StatusSettings {
    int Port = StatusKeys::DefaultPort; // 0: no status server
    std::string Address = StatusKeys::DefaultAddress;
    std::string Name; // UTF-8; empty: BoardName makes one
    void Load(const IniFile& ini);
    // Where the page would listen; empty when Address is no address.
    std::optional<QHostAddress> ListenAddress() const;
    // Why the page cannot be served as set (empty: it can, or it is off).
    std::string Problem() const;
    // The name the page and the metrics give: Name, else the host's name
    // and the command port ("depot-pc:5000"), which tells boards apart.
    std::string BoardName(int commandPort) const;
};

class StatusService {
public:
    StatusService();
    ~StatusService();

    StatusFeed& Feed() { return FFeed; }

    // Listens when `settings` name a port; logs where it serves or why it
    // cannot (the program runs on without it). False only on failure.
    bool Start(const StatusSettings& settings, const std::function<void(const std::string&)>& log);
    void Stop();
    bool Running() const;
    uint16_t Port() const;

    // A command line has been handled: open pages look now.
    void Changed();

private:
    StatusFeed FFeed;
    std::unique_ptr<StatusServer> FServer;
};

} // namespace ledboard

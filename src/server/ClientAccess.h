#pragma once
// Who may talk to the board: the address the command port listens on and
// the clients it serves.

#include <QHostAddress>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ledboard {

// The ListenAddress setting: empty = every IPv4 address, "localhost" =
// 127.0.0.1, "::" = every address of both families, otherwise one IPv4 or
// IPv6 address. Throws BoardError for anything else.
QHostAddress ListenAddressFromText(std::string_view text);

// The AllowFrom setting: addresses and networks ("192.168.5.0/24",
// "10.1.2.3", "::1") separated by commas. Empty text allows everyone.
class ClientAllowList {
public:
    ClientAllowList() = default;
    // Entries that are no address or network go to `rejected` and allow
    // nobody: a list with only bad entries lets no client in.
    static ClientAllowList FromText(std::string_view text, std::vector<std::string>* rejected);

    bool AllowsEveryone() const { return FEveryone; }
    // An IPv4 client reaching an IPv6 socket (::ffff:a.b.c.d) is matched as
    // the IPv4 address it is.
    bool Allows(const QHostAddress& peer) const;

private:
    bool FEveryone = true;
    std::vector<std::pair<QHostAddress, int>> FNetworks;
};

// The peer's address as logs and the allow list see it: an IPv4-mapped IPv6
// address as plain IPv4.
QHostAddress PlainPeerAddress(const QHostAddress& peer);

} // namespace ledboard

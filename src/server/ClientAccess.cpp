/*
 * Turns the two access settings into address values and tests clients against them.
 * ListenAddressFromText gives the address to bind. ClientAllowList::FromText parses a comma list
 * into networks, and Allows later compares a peer with them one by one. Both sides are brought to
 * the same form first, IPv4-mapped IPv6 becoming plain IPv4, because an IPv4 address is never
 * inside an IPv6 subnet.
 */
#include "ClientAccess.h"

#include "Utils.h"

#include <QString>

namespace ledboard {

namespace {

std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

QString Latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), std::ssize(text));
}

} // namespace

QHostAddress ListenAddressFromText(std::string_view text) {
    text = Trimmed(text);
    if (text.empty())
        return QHostAddress(QHostAddress::AnyIPv4);
    if (Latin1(text).compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return QHostAddress(QHostAddress::LocalHost);
    // Must come before setAddress, which would read "::" as the IPv6 wildcard alone, not as both
    // families.
    if (text == "::")
        return QHostAddress(QHostAddress::Any);
    QHostAddress address;
    if (!address.setAddress(Latin1(text)))
        throw BoardError("ListenAddress '" + std::string(text) +
                         "' is not an IPv4 or IPv6 address, '::' or 'localhost'");
    return address;
}

QHostAddress PlainPeerAddress(const QHostAddress& peer) {
    bool isIPv4 = false;
    const quint32 ipv4 = peer.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4) : peer;
}

ClientAllowList ClientAllowList::FromText(std::string_view text,
                                          std::vector<std::string>* rejected) {
    ClientAllowList list;
    // Decided on the whole text, not on the entries kept: "," is not empty, so it yields no
    // networks and lets nobody in.
    list.FEveryone = Trimmed(text).empty();
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view entry = Trimmed(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (entry.empty())
            continue;
        auto network = QHostAddress::parseSubnet(Latin1(entry));
        if (network.first.isNull()) {
            if (rejected)
                rejected->emplace_back(entry);
            continue;
        }
        // "::ffff:10.1.2.3" stands for the IPv4 address, as peers do.
        bool isIPv4 = false;
        const quint32 ipv4 = network.first.toIPv4Address(&isIPv4);
        if (isIPv4 && network.first.protocol() == QAbstractSocket::IPv6Protocol &&
            network.second >= 96)
            network = {QHostAddress(ipv4), network.second - 96};
        list.FNetworks.push_back(network);
    }
    return list;
}

bool ClientAllowList::Allows(const QHostAddress& peer) const {
    if (FEveryone)
        return true;
    const QHostAddress plain = PlainPeerAddress(peer);
    for (const auto& [network, prefix] : FNetworks)
        if (plain.isInSubnet(network, prefix))
            return true;
    return false;
}

} // namespace ledboard

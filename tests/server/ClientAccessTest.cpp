// The access settings as the program reads them: listen address and allow list.
#include "ClientAccess.h"
#include "Utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ledboard;

// Checks how the text of the two access settings turns into behaviour. Listen text goes through
// ListenAddressFromText, which gives one QHostAddress or throws BoardError. Allow text goes
// through ClientAllowList::FromText, which gives a list to be asked about a peer and hands back
// the entries it could not read. The two treat bad text differently: a bad listen address is an
// exception, while a bad allow entry is dropped and the good ones beside it still count.
TEST(ListenAddress, ReadsTheAddressesTheSettingAllows) {
    struct Case {
        std::string text;
        QHostAddress address;
    };
    const Case cases[] = {
        {"", QHostAddress(QHostAddress::AnyIPv4)},
        {"localhost", QHostAddress(QHostAddress::LocalHost)},
        {"LocalHost", QHostAddress(QHostAddress::LocalHost)},
        {"::", QHostAddress(QHostAddress::Any)},
        {"0.0.0.0", QHostAddress(QHostAddress::AnyIPv4)},
        {" 192.168.5.10 ", QHostAddress("192.168.5.10")},
        {"::1", QHostAddress(QHostAddress::LocalHostIPv6)},
        {"fd00::5", QHostAddress("fd00::5")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ListenAddressFromText(c.text), c.address) << "'" << c.text << "'";
    // "::" must take both families, not only IPv6.
    EXPECT_EQ(ListenAddressFromText("::").protocol(), QAbstractSocket::AnyIPProtocol);
}

TEST(ListenAddress, AnythingElseIsAnErrorNotEveryAddress) {
    for (const char* text :
         {"192.168.5.300", "board.example", "10.1.2.0/24", "127.0.0.1:5000", "localhost6", "*"})
        EXPECT_THROW(ListenAddressFromText(text), BoardError) << text;
}

TEST(AllowList, MatchesAddressesAndNetworks) {
    struct Case {
        std::string allowFrom;
        std::string peer;
        bool allowed;
    };
    const Case cases[] = {
        {"", "203.0.113.9", true},
        {"", "::1", true},
        {"10.1.2.3", "10.1.2.3", true},
        {"10.1.2.3", "10.1.2.4", false},
        {"192.168.5.0/24", "192.168.5.0", true},
        {"192.168.5.0/24", "192.168.5.255", true},
        {"192.168.5.0/24", "192.168.6.0", false},
        {"192.168.5.0/24", "192.168.4.255", false},
        {"192.168.5.77/24", "192.168.5.1", true}, // host bits do not matter
        {"10.0.0.0/255.0.0.0", "10.200.1.1", true},
        {"10.1.2.3, 192.168.5.0/24 ,::1", "192.168.5.8", true},
        {"10.1.2.3, 192.168.5.0/24 ,::1", "::1", true},
        {"10.1.2.3, 192.168.5.0/24 ,::1", "127.0.0.1", false},
        // An IPv4 client on a socket of both families.
        {"192.168.5.0/24", "::ffff:192.168.5.8", true},
        {"::ffff:10.1.2.3", "10.1.2.3", true},
        {"::ffff:10.1.2.0/120", "::ffff:10.1.2.99", true},
        // IPv6 networks do not take IPv4 clients, and the other way round.
        {"::/0", "10.1.2.3", false},
        {"0.0.0.0/0", "::1", false},
        {"0.0.0.0/0", "::ffff:10.1.2.3", true},
        {"fd00:1::/64", "fd00:1::abcd", true},
        {"fd00:1::/64", "fd00:2::1", false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> rejected;
        const ClientAllowList list = ClientAllowList::FromText(c.allowFrom, &rejected);
        // Without this check a "false" case could pass merely because its entry was dropped as
        // unreadable.
        EXPECT_TRUE(rejected.empty()) << c.allowFrom;
        EXPECT_EQ(list.Allows(QHostAddress(QString::fromStdString(c.peer))), c.allowed)
            << "AllowFrom=" << c.allowFrom << " peer " << c.peer;
    }
}

TEST(AllowList, BadEntriesAreReportedAndNeverOpenTheDoor) {
    std::vector<std::string> rejected;
    const ClientAllowList list =
        ClientAllowList::FromText("10.1.2.3, 10.1.2.300,host.example, 10.0.0.0/33,,", &rejected);
    // Rejected entries come back trimmed and in the order of the text. The empty items left by the
    // two trailing commas are skipped without a report, and /33 fails because an IPv4 prefix ends
    // at 32.
    EXPECT_EQ(rejected, (std::vector<std::string>{"10.1.2.300", "host.example", "10.0.0.0/33"}));
    EXPECT_TRUE(list.Allows(QHostAddress("10.1.2.3")));
    EXPECT_FALSE(list.Allows(QHostAddress("10.1.2.4")));

    // Only bad entries: nobody, not everybody.
    const ClientAllowList none = ClientAllowList::FromText("10.1.2.300", nullptr);
    EXPECT_FALSE(none.AllowsEveryone());
    EXPECT_FALSE(none.Allows(QHostAddress("10.1.2.3")));
    EXPECT_FALSE(none.Allows(QHostAddress("127.0.0.1")));
    // Blank text counts as no list at all, so it admits everyone, unlike a list whose entries were
    // all rejected.
    EXPECT_TRUE(ClientAllowList::FromText("  ", nullptr).AllowsEveryone());
}

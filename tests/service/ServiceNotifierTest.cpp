// The notify protocol against a fake service manager: the test binds a
// datagram socket of its own, names it in NOTIFY_SOCKET and reads what the
// notifier sends.
#include "ServiceNotifier.h"
#include "FakeServiceManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using ledboard::ServiceNotifier;

namespace {

// Each test starts without any of the manager's variables and leaves none.
class ServiceNotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearEnvironment();
        ASSERT_TRUE(Manager.Bound());
    }
    void TearDown() override { ClearEnvironment(); }
    static void ClearEnvironment() {
        for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"})
            ::unsetenv(name);
    }
    void ManagerListens() { ::setenv("NOTIFY_SOCKET", Manager.Path().c_str(), 1); }
    static void WatchdogAsked(const std::string& usec, const std::string& pid) {
        ::setenv("WATCHDOG_USEC", usec.c_str(), 1);
        ::setenv("WATCHDOG_PID", pid.c_str(), 1);
    }
    static std::string OwnPid() { return std::to_string(::getpid()); }

    FakeManager Manager;
};

TEST_F(ServiceNotifierTest, ReadyStatusAndStoppingReachTheManager) {
    ManagerListens();
    ServiceNotifier notifier;
    EXPECT_TRUE(notifier.NotifyReady());
    EXPECT_TRUE(notifier.NotifyReady("Serving port 5000"));
    EXPECT_TRUE(notifier.NotifyStatus("LED board not answering"));
    EXPECT_TRUE(notifier.NotifyStopping());
    EXPECT_EQ(Manager.Drain(),
              (std::vector<std::string>{"READY=1", "READY=1\nSTATUS=Serving port 5000",
                                        "STATUS=LED board not answering", "STOPPING=1"}));
    // The manager's socket stays named for the pings to come.
    EXPECT_NE(std::getenv("NOTIFY_SOCKET"), nullptr);
}

TEST_F(ServiceNotifierTest, PingsAtHalfTheIntervalOnlyWhileHealthy) {
    ManagerListens();
    WatchdogAsked("200000", OwnPid());
    bool healthy = true;
    ServiceNotifier notifier;
    notifier.Healthy = [&healthy] { return healthy; };
    ASSERT_TRUE(notifier.NotifyReady());
    ASSERT_TRUE(notifier.StartWatchdog());
    EXPECT_TRUE(notifier.WatchdogActive());
    EXPECT_EQ(notifier.PingInterval(), std::chrono::milliseconds(100));
    EXPECT_EQ(Manager.Drain(), std::vector<std::string>{"READY=1"});
    EXPECT_TRUE(Manager.WaitForCount("WATCHDOG=1", 3));

    // Pings are sent from the loop that asks Healthy: none is on its way.
    healthy = false;
    Manager.Drain();
    const std::vector<std::string> whileUnwell = Manager.CollectFor(800);
    EXPECT_EQ(CountOf(whileUnwell, "WATCHDOG=1"), 0);
    // Why, said once however long it lasts.
    EXPECT_EQ(whileUnwell, std::vector<std::string>{"STATUS=Not healthy: watchdog pings stopped"});

    healthy = true;
    EXPECT_TRUE(Manager.WaitForCount("WATCHDOG=1", 2));

    EXPECT_TRUE(notifier.NotifyStopping());
    EXPECT_FALSE(notifier.WatchdogActive());
}

struct WatchdogEnvironment {
    const char* Usec; // nullptr: unset
    bool PidIsOurs;   // else the manager's own pid (1), meant for another process
    bool Starts;
};

class WatchdogAskedTest : public ServiceNotifierTest,
                          public ::testing::WithParamInterface<WatchdogEnvironment> {};

TEST_P(WatchdogAskedTest, StartsOnlyWhenAskedOfThisProcess) {
    const WatchdogEnvironment& c = GetParam();
    ManagerListens();
    if (c.Usec)
        WatchdogAsked(c.Usec, c.PidIsOurs ? OwnPid() : "1");
    ServiceNotifier notifier;
    EXPECT_EQ(notifier.StartWatchdog(), c.Starts);
    EXPECT_EQ(notifier.WatchdogActive(), c.Starts);
    if (c.Starts)
        EXPECT_TRUE(Manager.WaitForCount("WATCHDOG=1", 1));
    else
        EXPECT_TRUE(Manager.CollectFor(300).empty());
}

INSTANTIATE_TEST_SUITE_P(Environments, WatchdogAskedTest,
                         ::testing::Values(WatchdogEnvironment{"200000", true, true},
                                           WatchdogEnvironment{nullptr, true, false},
                                           WatchdogEnvironment{"200000", false, false},
                                           WatchdogEnvironment{"0", true, false},
                                           WatchdogEnvironment{"soon", true, false}));

TEST_F(ServiceNotifierTest, WithoutAManagerNothingIsSentOrStarted) {
    // Asked for a watchdog, but no socket to ping: a program started by hand
    // from a shell that a service left these variables in.
    WatchdogAsked("200000", OwnPid());
    ServiceNotifier notifier;
    EXPECT_FALSE(notifier.NotifyReady());
    EXPECT_FALSE(notifier.NotifyStatus("x"));
    EXPECT_FALSE(notifier.StartWatchdog());
    EXPECT_FALSE(notifier.WatchdogActive());
    EXPECT_FALSE(notifier.NotifyStopping());
    EXPECT_TRUE(Manager.CollectFor(300).empty());
}

} // namespace

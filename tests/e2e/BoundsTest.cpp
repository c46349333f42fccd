// The built program under the loads a depot meets: idle sockets on the
// command port, many clients flooding it with lines it does not know, and
// half-open connections on the status page. None of them may lock the
// dispatcher out, wipe the log or deny the page.
#include "HttpTestClient.h"
#include "ProgramRun.h"

#include <QFile>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int BoardMs = 15000;

class BoundsTest : public ::testing::Test {
protected:
    ProgramRun Run;

    void SetUp() override {
        if (!QFile::exists(LEDBOARD_BIN_DIR "/ledboard-emu"))
            GTEST_SKIP() << "ledboard-emu is not built";
        Run.StartBoard();
    }
    // The job line on a connection of its own, then the board showing it.
    void SendJobAndSeeItOnTheBoard() {
        Run.Send({"CM_UpdateDisplayBitmap;1;Job;230;Linia 12;Peron 1;0;1"});
        const std::vector<uint8_t> preview =
            RenderedPicture({"--bus", "230", "--job1", "Linia 12", "--job2", "Peron 1"});
        ASSERT_EQ(preview.size(), 768u);
        EXPECT_TRUE(WaitUntil([&] { return Run.Picture() == preview; }, BoardMs))
            << "the job line did not reach the board";
    }
};

// Sockets that connect and never send, each closed with the test.
struct IdleSockets {
    std::vector<int> Fds;
    IdleSockets(uint16_t port, int count) {
        for (int i = 0; i < count; ++i)
            Fds.push_back(httptest::ConnectTo(port));
    }
    ~IdleSockets() {
        for (int fd : Fds)
            if (fd >= 0)
                ::close(fd);
    }
};

// Once by the per-address bound (the default), once by MaxConnections alone.
class IdleConnectionsTest : public BoundsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(IdleConnectionsTest, SixtyFourIdleConnectionsDoNotLockOutAShortConnection) {
    Run.WriteSettings("UseTable=1\r\n", GetParam());
    Run.StartProgram();
    IdleSockets idle(Run.Port, 64);
    for (int fd : idle.Fds)
        ASSERT_GE(fd, 0);
    SendJobAndSeeItOnTheBoard();
    // Room was made by closing idle connections, and that was said.
    EXPECT_NE(Run.Log().find(" closed, idle longest: "), std::string::npos) << Run.Log();
    EXPECT_EQ(Run.Log().find(" refused: "), std::string::npos) << Run.Log();
}

INSTANTIATE_TEST_SUITE_P(Bounds, IdleConnectionsTest,
                         ::testing::Values("", "MaxConnectionsPerAddress=64\r\n"));

TEST_F(BoundsTest, SixtyThreeFloodingClientsNeitherWipeTheLogNorHoldBackTheDispatcher) {
    // Every flooding connection stays open: the log's budget alone holds.
    Run.WriteSettings("UseTable=1\r\n", "MaxConnectionsPerAddress=64\r\n");
    Run.StartProgram();
    const std::string unknown = std::string(16000, 'x') + "\r\n";
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int i = 0; i < 63; ++i)
        clients.emplace_back([&] {
            const int fd = httptest::ConnectTo(Run.Port);
            if (fd < 0)
                return;
            timeval timeout{0, 200000};
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
            while (!stop.load())
                if (::send(fd, unknown.data(), unknown.size(), MSG_NOSIGNAL) < 0 && errno != EAGAIN)
                    break;
            ::close(fd);
        });
    std::this_thread::sleep_for(std::chrono::seconds(5));
    SendJobAndSeeItOnTheBoard();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    stop.store(true);
    for (std::thread& client : clients)
        client.join();

    const std::string log = Run.Log();
    // The run's start line is still on disk.
    EXPECT_NE(log.find("*** Program started ***"), std::string::npos) << log.substr(0, 200);
    // 40 client lines a second, each cut to a few hundred bytes, and one
    // count per kind: far below the 85 MB such a flood once wrote.
    EXPECT_LT(log.size(), 256u * 1024) << "the log grew to " << log.size() << " bytes";
    EXPECT_NE(log.find(" more bytes)"), std::string::npos);
    EXPECT_NE(log.find(" more lines of the kind 'No command recognized' left out"),
              std::string::npos);
}

TEST_F(BoundsTest, FortyHalfOpenStatusConnectionsLeaveRoomForStatusJson) {
    Run.UseStatusPage();
    Run.WriteSettings("UseTable=1\r\n");
    Run.StartProgram();
    IdleSockets halfOpen(Run.StatusPort, 40);
    for (int fd : halfOpen.Fds) {
        ASSERT_GE(fd, 0);
        httptest::SendAll(fd, "GET /status.json HTTP/1.1\r\nHost: 12");
    }
    const httptest::Response response =
        httptest::Exchange(Run.StatusPort, "GET /status.json HTTP/1.1\r\nHost: 1\r\n\r\n", 2000);
    EXPECT_EQ(response.Status, 200);
    EXPECT_TRUE(response.Complete);
}

} // namespace

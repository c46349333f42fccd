// The board engine and the service without any window: a TCP line on
// 127.0.0.1 goes through the command server into the engine's off-screen
// frame and the update ring; a layout that cannot draw costs no client its
// connection.
#include "BoardContent.h"
#include "BoardEngine.h"
#include "BoardService.h"
#include "DisplayThread.h"
#include "FakeServiceManager.h"
#include "TestHelpers.h"

#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace ledboard;

namespace {

const std::string DefaultLayout = std::string(LEDBOARD_DATA_DIR) + "/layouts/default.ini";

int LitBytes(const std::vector<uint8_t>& bits) {
    return static_cast<int>(std::count_if(bits.begin(), bits.end(), [](uint8_t b) { return b; }));
}

std::vector<uint8_t> FrameBits(const BoardEngine& engine) {
    std::vector<uint8_t> bits;
    engine.Frame().GetBits(bits, 0, 0, 0, 0);
    return bits;
}

class EngineTest : public ::testing::Test {
protected:
    std::string Path(const char* name) const { return Dir.filePath(name).toStdString(); }
    // A service on a free port of 127.0.0.1 with `layout`, and the board
    // driven on `boardPort` when one is named.
    BoardService& StartService(const std::string& layout, const std::string& boardPort = {}) {
        Port = FreeTcpPort();
        std::ofstream(Path("s.INI"), std::ios::binary)
            << "[General]\r\nPort=" << Port << "\r\nListenAddress=127.0.0.1\r\n"
            << "[Tablica LED]\r\nTablicaLED=" << (boardPort.empty() ? 0 : 1)
            << "\r\nTLEDPortCOM=" << boardPort << "\r\nTLEDCzasOdczekania=5\r\n"
            << "TLEDPlikKonfig=" << layout << "\r\n";
        ServiceSetup setup;
        setup.SettingsFileName = Path("s.INI");
        setup.LogFileName = Path("l.log");
        Service = std::make_unique<BoardService>(setup);
        EXPECT_EQ(Service->Start(), "");
        return *Service;
    }
    void Connect(QTcpSocket& client) const {
        client.connectToHost(QStringLiteral("127.0.0.1"), Port);
        ASSERT_TRUE(client.waitForConnected(10000));
    }
    std::string Log() const { return ReadWholeFile(Path("l.log")); }

    QTemporaryDir Dir;
    uint16_t Port = 0;
    std::unique_ptr<BoardService> Service;
};

TEST_F(EngineTest, ATcpLineReachesTheFrameAndTheRingWithoutAnyWidget) {
    BoardEngine& engine = *StartService(DefaultLayout).Engine();
    ASSERT_EQ(LitBytes(FrameBits(engine)), 0);

    QTcpSocket client;
    Connect(client);
    client.write("CM_UpdateDisplayBitmap;1;Job;17;Linia 5;Peron 3;0;0\r\n");
    ASSERT_TRUE(WaitUntil([&] { return engine.Content()->BusNo() == 17; }));

    const std::vector<uint8_t> frame = FrameBits(engine);
    EXPECT_GT(LitBytes(frame), 20);
    // The ring's newest picture is the frame, with the job's parts marked.
    UpdateRing& ring = engine.Ring();
    ASSERT_GT(ring.WritePos(), 0);
    const BoardUpdate& slot = ring.Slot(ring.WritePos() - 1);
    EXPECT_EQ(slot.Bitmap, frame);
    EXPECT_EQ(slot.Flags & (jpBusNo | jpJob1 | jpJob2), jpBusNo | jpJob1 | jpJob2);
}

TEST_F(EngineTest, ALayoutThatCannotDrawIsLoggedAndCostsNoClientItsConnection) {
    // The bundled layout away from its fonts: every drawing misses them.
    std::ofstream(Path("broken.ini"), std::ios::binary) << ReadWholeFile(DefaultLayout);
    BoardService& service = StartService(Path("broken.ini"));
    BoardEngine& engine = *service.Engine();

    QTcpSocket first;
    QTcpSocket second;
    Connect(first);
    Connect(second);
    first.write("CM_UpdateDisplayBitmap;1;Job;17;A;B;0;0\r\n");
    second.write("CM_UpdateDisplayBitmap;1;Queue;Kolejka 7;0\r\n");
    ASSERT_TRUE(WaitUntil([&] { return engine.Content()->QueueList() == "Kolejka 7"; }));
    EXPECT_EQ(engine.Content()->BusNo(), 17);
    // Both connections are still open: a drawing error is not the client's.
    first.write("CM_UpdateDisplayBitmap;1;Job;18;A;B;0;0\r\n");
    ASSERT_TRUE(WaitUntil([&] { return engine.Content()->BusNo() == 18; }));
    EXPECT_EQ(first.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(second.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(Log().find("OnException"), std::string::npos) << Log();
    EXPECT_NE(Log().find("region BusNo uses font 1, the layout has 0 loaded font(s)"),
              std::string::npos)
        << Log();
}

TEST_F(EngineTest, AMissingBoardPortIsOneLogLineAndTheServiceServes) {
    BoardService& service = StartService(DefaultLayout, "/dev/ledboard-no-such-port");
    EXPECT_TRUE(service.Listening());
    const std::string log = Log();
    // The box's three lines are one line of the log, its breaks spaces.
    EXPECT_NE(log.find(" - Port /dev/ledboard-no-such-port wybrany do komunikacji z tablic\xB9 "
                       "LED jest ju\xBF zaj\xEAty. Nie b\xEA"
                       "dzie informacji na tablicy.\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Cannot open LED board port /dev/ledboard-no-such-port"), std::string::npos);
}

// The service under a service manager: READY once the command port takes
// connections, watchdog pings while the display thread lives, none once it
// has died, and STOPPING at the end.
TEST_F(EngineTest, TheManagerHearsReadyAndPingsOnlyWhileTheDisplayThreadLives) {
    FakeManager manager;
    ASSERT_TRUE(manager.Bound());
    ::setenv("NOTIFY_SOCKET", manager.Path().c_str(), 1);
    ::setenv("WATCHDOG_USEC", "200000", 1);
    ::setenv("WATCHDOG_PID", std::to_string(::getpid()).c_str(), 1);
    // A pseudo-terminal as the board's port; nobody answers on it.
    const int boardSide = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(boardSide, 0);
    ::grantpt(boardSide);
    ::unlockpt(boardSide);

    BoardService& service = StartService(DefaultLayout, ::ptsname(boardSide));
    const std::vector<std::string> first = manager.Drain();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), "READY=1");
    QTcpSocket client;
    Connect(client);
    EXPECT_GE(CountOf(manager.CollectFor(600), "WATCHDOG=1"), 2);

    // The thread dies of an error in its start handshake after a reopen.
    DisplayThread& thread = *service.Engine()->ControlThread();
    thread.StartHandshake = [](BoardLink&) { throw std::runtime_error("handshake failed"); };
    thread.LinkRestored();
    ASSERT_TRUE(WaitUntil([&] { return service.Engine()->DisplayThreadDied(); }));
    manager.CollectFor(150); // a ping already on its way
    EXPECT_EQ(CountOf(manager.CollectFor(600), "WATCHDOG=1"), 0);
    // The program itself goes on serving; the manager restarts it.
    QTcpSocket late;
    Connect(late);

    service.Shutdown();
    EXPECT_EQ(CountOf(manager.Drain(), "STOPPING=1"), 1);
    for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"})
        ::unsetenv(name);
    ::close(boardSide);
}

} // namespace

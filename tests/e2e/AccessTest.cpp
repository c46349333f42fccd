// Who may talk to the board, end to end: listen address, allowed clients,
// the connection limit and UTF-8 clients, against the built program with the
// virtual board. Clients bound to 127.0.0.2 stand for another machine.
#include "ProgramRun.h"
#include "Utils.h"

#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const QString OtherAddress = QStringLiteral("127.0.0.2");

// A client bound to `from` (when given) before it connects to `to`; null
// when the connection cannot be made.
std::unique_ptr<QTcpSocket> Connect(const QString& to, uint16_t port, const QString& from = {}) {
    auto socket = std::make_unique<QTcpSocket>();
    if (!from.isEmpty() && !socket->bind(QHostAddress(from), 0))
        return nullptr;
    socket->connectToHost(to, port);
    if (!socket->waitForConnected(10000))
        return nullptr;
    return socket;
}

void SendLine(QTcpSocket& socket, const std::string& line) {
    socket.write(QByteArray::fromStdString(line + "\r\n"));
    socket.waitForBytesWritten(10000);
}

// The program closed the connection from its side.
bool ClosedByProgram(QTcpSocket& socket) {
    return WaitUntil([&] {
        socket.waitForReadyRead(50);
        return socket.state() == QAbstractSocket::UnconnectedState;
    });
}

int Occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class AccessTest : public ::testing::Test {
protected:
    ProgramRun Run;

    void SetUp() override {
        if (!QFile::exists(LEDBOARD_BIN_DIR "/ledboard-emu"))
            GTEST_SKIP() << "ledboard-emu is not built";
    }
    void Start(const std::string& general) {
        Run.StartBoard();
        Run.WriteSettings("UseTable=1\r\n", general);
        Run.StartProgram();
    }
    bool Logged(const std::string& text, int times = 1) const {
        return WaitUntil([&] { return Occurrences(Run.Log(), text) >= times; });
    }
    bool WaitForFrame(const std::string& text) const {
        return WaitUntil([&] { return CountContaining(Run.Frames(), text) > 0; });
    }
};

} // namespace

TEST_F(AccessTest, ListenAddressKeepsThePortOffTheOtherAddressesOfTheMachine) {
    // By default every IPv4 address serves, 127.0.0.2 as well.
    Start("");
    auto other = Connect(OtherAddress, Run.Port);
    ASSERT_NE(other, nullptr);
    SendLine(*other, "via-other-address");
    ASSERT_TRUE(Logged("No command recognized - via-other-address"));
    other.reset();
    ASSERT_EQ(Run.StopProgram(), 0);

    Run.WriteSettings("UseTable=1\r\n", "ListenAddress=127.0.0.1\r\n");
    Run.StartProgram();
    QTcpSocket refused;
    refused.connectToHost(OtherAddress, Run.Port);
    EXPECT_FALSE(refused.waitForConnected(10000));
    EXPECT_EQ(refused.error(), QAbstractSocket::ConnectionRefusedError);
    Run.Send({"via-loopback"});
    EXPECT_TRUE(Logged("No command recognized - via-loopback"));
}

TEST_F(AccessTest, AllowFromServesTheListedClientAndRefusesAndLogsTheOthers) {
    Start("AllowFrom=127.0.0.2\r\n");
    const std::string refusal = " Connection from 127.0.0.1 refused: not in AllowFrom\r\n";
    const int before = Occurrences(Run.Log(), refusal); // the start-up probe's

    auto outsider = Connect("127.0.0.1", Run.Port);
    ASSERT_NE(outsider, nullptr);
    SendLine(*outsider, "CM_UpdateDisplayBitmap;1;Queue;from outsider;0");
    EXPECT_TRUE(ClosedByProgram(*outsider));
    EXPECT_TRUE(Logged(refusal, before + 1));

    auto listed = Connect("127.0.0.1", Run.Port, OtherAddress);
    ASSERT_NE(listed, nullptr);
    SendLine(*listed, "CM_UpdateDisplayBitmap;1;Queue;from listed;0");
    ASSERT_TRUE(WaitForFrame("80 text 'from listed'"));
    EXPECT_EQ(CountContaining(Run.Frames(), "from outsider"), 0);
    EXPECT_EQ(Occurrences(Run.Log(), "127.0.0.2 refused"), 0);
}

TEST_F(AccessTest, MaxConnectionsMakesRoomByClosingTheConnectionIdleLongest) {
    Start("MaxConnections=4\r\n");
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 1; i <= 4; ++i) {
        clients.push_back(Connect("127.0.0.1", Run.Port));
        ASSERT_NE(clients.back(), nullptr);
        SendLine(*clients.back(), "held-" + std::to_string(i));
        ASSERT_TRUE(Logged("No command recognized - held-" + std::to_string(i)));
    }
    // The fifth is served; the one whose last line is oldest makes room.
    auto fifth = Connect("127.0.0.1", Run.Port);
    ASSERT_NE(fifth, nullptr);
    SendLine(*fifth, "fifth");
    EXPECT_TRUE(Logged("No command recognized - fifth"));
    EXPECT_TRUE(ClosedByProgram(*clients.front()));
    EXPECT_TRUE(Logged(" Connection from 127.0.0.1 closed, idle longest: 4 connections open "
                       "(MaxConnections)"));
    SendLine(*clients.back(), "still-held");
    EXPECT_TRUE(Logged("No command recognized - still-held"));
    EXPECT_EQ(Run.Log().find(" refused: "), std::string::npos);
}

TEST_F(AccessTest, AUtf8ClientGetsPolishLettersOntoTheBoardAsAWindows1250ClientDoes) {
    Start("ClientEncoding=utf-8\r\n");
    // A job through ledboard-send in UTF-8: the board shows what the
    // renderer draws for the same text.
    QProcess send;
    send.start(LEDBOARD_BIN_DIR "/ledboard-send",
               {"--port", QString::number(Run.Port), "--encoding", "utf-8", "job", "17",
                QString::fromUtf8("Linia 5 Łódź"), "Peron 3"});
    ASSERT_TRUE(send.waitForFinished(30000));
    ASSERT_EQ(send.exitCode(), 0) << send.readAllStandardError().toStdString();
    const std::vector<uint8_t> wanted = RenderedPicture(
        {"--bus", "17", "--job1", QString::fromUtf8("Linia 5 Łódź"), "--job2", "Peron 3"});
    ASSERT_EQ(wanted.size(), 768u);
    ASSERT_TRUE(WaitUntil([&] {
        return Run.Picture().size() == 768 && TopBlock(Run.Picture()) == TopBlock(wanted);
    })) << "the board's top block differs from the rendered job";

    // A raw UTF-8 line: the queue text reaches the board in its code page,
    // as the Windows-1250 bytes of the same text would; a character
    // Windows-1250 lacks is a '?'.
    Run.Send({"CM_UpdateDisplayBitmap;1;Queue;Kolejka \xC5\x81\xC3\xB3"
              "d\xC5\xBA \xE6\x97\xA5;0"});
    const std::string boardText = ledboard::ToBoardCharset("Kolejka \xA3\xF3\x64\x9F ?");
    EXPECT_TRUE(WaitForFrame("80 text '" + boardText + "'"));
}

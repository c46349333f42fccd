// The TCP command server over real sockets on 127.0.0.1.
#include "CommandServer.h"
#include "ClientAccess.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace ledboard;

namespace {

class CommandServerTest : public ::testing::Test {
protected:
    CommandServer Server;
    // Everything the server reported, in order: "line:...", "error:...",
    // "refused:...", "connect", "disconnect".
    std::vector<std::string> Events;
    std::function<void(const std::string&)> OnEachLine;

    void SetUp() override {
        Server.OnConnect = [this] { Events.push_back("connect"); };
        Server.OnDisconnect = [this] { Events.push_back("disconnect"); };
        Server.OnException = [this](const std::string& m) { Events.push_back("error:" + m); };
        Server.OnRefused = [this](const std::string& m) { Events.push_back("refused:" + m); };
        Server.OnLine = [this](const std::string& line) {
            Events.push_back("line:" + line);
            if (OnEachLine)
                OnEachLine(line);
        };
        Server.Listen(0);
        ASSERT_TRUE(Server.IsListening());
    }

    std::vector<std::string> LinesWith(const std::string& prefix) const {
        std::vector<std::string> lines;
        for (const std::string& event : Events)
            if (event.rfind("line:" + prefix, 0) == 0)
                lines.push_back(event.substr(5));
        return lines;
    }
    int Count(const std::string& event) const {
        return static_cast<int>(std::count(Events.begin(), Events.end(), event));
    }
    bool Has(const std::string& event) const { return Count(event) > 0; }
};

const std::string PeerClosed = "error:Connection closed by peer.";

} // namespace

TEST_F(CommandServerTest, CutsCrLfLinesAndKeepsEverythingElseOfThem) {
    TestClient client(Server.Port());
    ASSERT_TRUE(WaitUntil([&] { return Has("connect"); }));
    client.Send(std::string("CM_ClearTable;1\n"));
    client.Send(std::string("bin\x00\xFF\x80;x\r", 9));
    client.Send("\n\r\nlast");
    ASSERT_TRUE(WaitUntil([&] { return Events.size() >= 3; }));
    client.Send("\r\n");
    ASSERT_TRUE(WaitUntil([&] { return Events.size() >= 4; }));
    EXPECT_EQ(Events, (std::vector<std::string>{
                          "connect", "line:CM_ClearTable;1\nbin" + std::string("\x00\xFF\x80;x", 5),
                          "line:", "line:last"}));
    // Nothing ever comes back.
    EXPECT_EQ(client.Peek(), -1);
}

TEST_F(CommandServerTest, LineThenCloseGivesLineThenClosedErrorThenDisconnect) {
    {
        TestClient client(Server.Port());
        client.Send("CM_ClearTable;1\r\nunfinished");
    }
    ASSERT_TRUE(WaitUntil([&] { return Has("disconnect"); }));
    EXPECT_EQ(Events, (std::vector<std::string>{"connect", "line:CM_ClearTable;1", PeerClosed,
                                                "disconnect"}));
    EXPECT_EQ(Server.ConnectionCount(), 0);
}

TEST_F(CommandServerTest, OverlongLineEndsOnlyThatConnection) {
    TestClient good(Server.Port());
    TestClient bad(Server.Port());
    ASSERT_TRUE(WaitUntil([&] { return Count("connect") == 2; }));
    bad.Send("before\r\n" + std::string(LineCutter::MaxLineLength + 1, 'A'));
    ASSERT_TRUE(WaitUntil([&] { return Has("disconnect"); }));
    EXPECT_TRUE(Has("line:before"));
    EXPECT_TRUE(Has("error:Max line length exceeded (16384 bytes)"));
    // The server has closed its side: the client reads the end, no bytes.
    ASSERT_TRUE(WaitUntil([&] { return bad.Peek() == 0; }));

    good.Send(std::string(LineCutter::MaxLineLength, 'B') + "\r\nstill here\r\n");
    ASSERT_TRUE(WaitUntil([&] { return Has("line:still here"); }));
    EXPECT_EQ(LinesWith("B").size(), 1u);
    EXPECT_EQ(LinesWith("B")[0].size(), LineCutter::MaxLineLength);
    EXPECT_EQ(Server.ConnectionCount(), 1);
}

TEST_F(CommandServerTest, TwoClientsAtOnceAreBothServedLineByLine) {
    TestClient a(Server.Port());
    TestClient b(Server.Port());
    const int lines = 500;
    // Both send in pieces that cut lines in the middle, at the same time.
    auto sendAll = [lines](TestClient& client, const std::string& name) {
        std::string stream;
        for (int i = 0; i < lines; ++i)
            stream += name + ";" + std::to_string(i) + "\r\n";
        for (std::size_t pos = 0; pos < stream.size(); pos += 13)
            client.Send(stream.substr(pos, 13));
    };
    std::thread ta([&] { sendAll(a, "A"); });
    std::thread tb([&] { sendAll(b, "B"); });
    const bool done = WaitUntil(
        [&] { return LinesWith("A;").size() == lines && LinesWith("B;").size() == lines; });
    ta.join();
    tb.join();
    ASSERT_TRUE(done);
    for (const char* name : {"A", "B"}) {
        const auto got = LinesWith(std::string(name) + ";");
        for (int i = 0; i < lines; ++i)
            ASSERT_EQ(got[i], std::string(name) + ";" + std::to_string(i));
    }
}

TEST_F(CommandServerTest, AFloodingClientDoesNotStarveTheOthers) {
    TestClient flood(Server.Port());
    TestClient other(Server.Port());
    ASSERT_TRUE(WaitUntil([&] { return Count("connect") == 2; }));
    const int lines = 20000;
    // The other client's line is sent while the flood is being handled, so
    // it is surely there long before the flood's end.
    OnEachLine = [&](const std::string& line) {
        if (line == "F;100")
            other.Send("other\r\n");
    };
    std::thread sender([&] {
        std::string stream;
        for (int i = 0; i < lines; ++i)
            stream += "F;" + std::to_string(i) + "\r\n";
        flood.Send(stream);
    });
    const bool done = WaitUntil([&] { return LinesWith("F;").size() == lines; }, 60000);
    sender.join();
    ASSERT_TRUE(done);
    const auto otherAt = std::find(Events.begin(), Events.end(), "line:other");
    ASSERT_NE(otherAt, Events.end());
    const auto floodLinesBefore = std::count_if(
        Events.begin(), otherAt, [](const std::string& e) { return e.rfind("line:F;", 0) == 0; });
    EXPECT_LT(floodLinesBefore, 100 + 200) << "the other client waited for the flood";
    const auto got = LinesWith("F;");
    for (int i = 0; i < lines; ++i)
        ASSERT_EQ(got[i], "F;" + std::to_string(i));
}

TEST_F(CommandServerTest, LinesNeverOverlapWhenAnOperationRunsTheEventLoop) {
    TestClient a(Server.Port());
    TestClient b(Server.Port());
    ASSERT_TRUE(WaitUntil([&] { return Count("connect") == 2; }));
    int depth = 0;
    int deepest = 0;
    OnEachLine = [&](const std::string& line) {
        ++depth;
        deepest = std::max(deepest, depth);
        if (line == "slow") {
            // Like an operation that waits for the board: the event loop
            // runs while b's line is sure to have arrived.
            b.Send("from b\r\n");
            QElapsedTimer timer;
            timer.start();
            while (timer.elapsed() < 300)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        --depth;
    };
    a.Send("slow\r\nafter\r\n");
    ASSERT_TRUE(WaitUntil([&] { return Has("line:from b") && Has("line:after"); }));
    EXPECT_EQ(deepest, 1);
}

TEST_F(CommandServerTest, HundredsOfDroppedConnectionsLeaveNothingBehind) {
    const int rounds = 300;
    for (int i = 0; i < rounds; ++i) {
        TestClient client(Server.Port());
        if (i % 3 == 1)
            client.Send("partial line without end");
        if (i % 3 == 2)
            client.Send("CM_X;" + std::to_string(i) + "\r\n");
        if (i % 50 == 0)
            QCoreApplication::processEvents();
    }
    ASSERT_TRUE(WaitUntil([&] { return Count("disconnect") == rounds; }, 60000));
    EXPECT_EQ(Count("connect"), rounds);
    EXPECT_EQ(Count(PeerClosed), rounds);
    EXPECT_EQ(LinesWith("CM_X;").size(), static_cast<std::size_t>(rounds / 3));
    EXPECT_EQ(Server.ConnectionCount(), 0);
    // Connection objects and their sockets are gone as well.
    EXPECT_TRUE(WaitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return Server.findChildren<CommandConnection*>().isEmpty() &&
               Server.findChildren<QTcpSocket*>().isEmpty();
    }));

    TestClient late(Server.Port());
    late.Send("still served\r\n");
    ASSERT_TRUE(WaitUntil([&] { return Has("line:still served"); }));
}

TEST_F(CommandServerTest, AnErrorOfTheLineEndsTheConnectionAfterReportingIt) {
    OnEachLine = [](const std::string& line) {
        if (line == "bad")
            throw BoardError("Lista liczb jest pusta");
    };
    TestClient client(Server.Port());
    client.Send("bad\r\nnever\r\n");
    ASSERT_TRUE(WaitUntil([&] { return Has("disconnect"); }));
    EXPECT_EQ(Events, (std::vector<std::string>{"connect", "line:bad",
                                                "error:Lista liczb jest pusta", "disconnect"}));
}

TEST_F(CommandServerTest, StopDropsConnectionsWithoutEvents) {
    TestClient client(Server.Port());
    ASSERT_TRUE(WaitUntil([&] { return Has("connect"); }));
    Server.Stop();
    EXPECT_FALSE(Server.IsListening());
    ASSERT_TRUE(WaitUntil([&] { return client.Peek() == 0; }));
    EXPECT_EQ(Events, (std::vector<std::string>{"connect"}));
}

TEST(CommandServerListen, ABusyPortIsAnError) {
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::AnyIPv4, 0));
    CommandServer server;
    EXPECT_THROW(server.Listen(other.serverPort()), BoardError);
    EXPECT_THROW(server.Listen(70000), BoardError);
    EXPECT_FALSE(server.IsListening());
}

TEST_F(CommandServerTest, LinesWaitWhileTheProgramCannotHandleThemAndNoneIsLost) {
    bool ready = false;
    Server.CanHandle = [&] { return ready; };
    TestClient a(Server.Port());
    TestClient b(Server.Port());
    a.Send("a1\r\na2\r\n");
    b.Send("b1\r\n");
    ASSERT_TRUE(WaitUntil([&] { return Count("connect") == 2; }));
    WaitUntil([] { return false; }, 200); // time for lines to be wrongly handled
    EXPECT_TRUE(LinesWith("").empty());
    ready = true;
    ASSERT_TRUE(WaitUntil([&] { return LinesWith("").size() == 3; }));
    EXPECT_EQ(LinesWith("a"), (std::vector<std::string>{"a1", "a2"}));
}

TEST_F(CommandServerTest, ALineWaitsForTheWorkTheLineBeforeItPosted) {
    // "post" lines leave work to the event loop, as the idle and clock
    // requests do; the lines after them, in the same write or the next,
    // come only once that work has run. Other clients are served meanwhile.
    int pending = 0;
    Server.WorkPending = [&] { return pending > 0; };
    OnEachLine = [&](const std::string& line) {
        if (line.rfind("post", 0) != 0)
            return;
        ++pending;
        QMetaObject::invokeMethod(
            &Server,
            [&, line] {
                --pending;
                Events.push_back("ran:" + line);
            },
            Qt::QueuedConnection);
    };
    TestClient a(Server.Port());
    TestClient b(Server.Port());
    ASSERT_TRUE(WaitUntil([&] { return Count("connect") == 2; }));
    a.Send("post 1\r\njob 1\r\npost 2\r\npost 3\r\njob 2\r\n");
    b.Send("other\r\n");
    ASSERT_TRUE(WaitUntil([&] { return Has("line:job 2") && Has("line:other"); }));
    std::vector<std::string> ofA;
    for (const std::string& event : Events)
        if (event != "connect" && event != "line:other")
            ofA.push_back(event);
    EXPECT_EQ(ofA,
              (std::vector<std::string>{"line:post 1", "ran:post 1", "line:job 1", "line:post 2",
                                        "ran:post 2", "line:post 3", "ran:post 3", "line:job 2"}));
}

TEST_F(CommandServerTest, AClientOutsideTheAllowListIsClosedAtOnceAndReported) {
    Server.SetAllowList(ClientAllowList::FromText("10.0.0.0/8, 127.0.0.2", nullptr));
    TestClient outsider(Server.Port());
    outsider.Send("CM_ClearTable;1\r\n");
    ASSERT_TRUE(WaitUntil([&] { return outsider.Peek() == 0; })) << "the server closes it";
    TestClient allowed(Server.Port(), "127.0.0.2", "127.0.0.2");
    allowed.Send("served\r\n");
    ASSERT_TRUE(WaitUntil([&] { return Has("line:served"); }));
    EXPECT_EQ(Events, (std::vector<std::string>{
                          "refused:Connection from 127.0.0.1 refused: not in AllowFrom", "connect",
                          "line:served"}));
    EXPECT_EQ(Server.ConnectionCount(), 1);
    EXPECT_EQ(Server.Refusals().NotAllowed, 1u);
    EXPECT_EQ(Server.Refusals().TooMany, 0u);
}

TEST_F(CommandServerTest, AFullServerClosesTheConnectionIdleLongestInsteadOfRefusing) {
    Server.SetMaxConnections(3);
    TestClient dispatcher(Server.Port());
    dispatcher.Send("first\r\n");
    ASSERT_TRUE(WaitUntil([&] { return Has("line:first"); }));
    TestClient idleOld(Server.Port());
    ASSERT_TRUE(WaitUntil([&] { return Count("connect") == 2; }));
    TestClient idleNew(Server.Port());
    ASSERT_TRUE(WaitUntil([&] { return Count("connect") == 3; }));

    // The idle connection that came first goes, once, and the new client is served.
    TestClient newcomer(Server.Port());
    newcomer.Send("new\r\n");
    ASSERT_TRUE(WaitUntil([&] { return Has("line:new"); }));
    EXPECT_EQ(idleOld.Peek(), 0);
    EXPECT_EQ(Count("refused:Connection from 127.0.0.1 closed, idle longest: 3 connections open "
                    "(MaxConnections)"),
              1);
    EXPECT_EQ(Count("disconnect"), 1);
    // Room was made: nobody was refused.
    EXPECT_EQ(Server.Refusals().TooMany, 0u);

    // A connection that never sent a line goes before those that did, so a
    // dispatcher keeping its connection is not pushed out by idle newcomers.
    TestClient another(Server.Port());
    ASSERT_TRUE(WaitUntil([&] { return idleNew.Peek() == 0; }));
    TestClient yetAnother(Server.Port());
    ASSERT_TRUE(WaitUntil([&] { return another.Peek() == 0; }));
    dispatcher.Send("second\r\n");
    newcomer.Send("again\r\n");
    ASSERT_TRUE(WaitUntil([&] { return Has("line:second") && Has("line:again"); }));
    EXPECT_LE(Server.ConnectionCount(), 3);
    // The closed sockets are gone, not parked somewhere.
    EXPECT_TRUE(WaitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return Server.findChildren<QTcpSocket*>().size() == 3;
    }));
}

TEST_F(CommandServerTest, OneAddressBeyondItsLimitPushesOutOnlyItsOwnConnections) {
    Server.SetMaxConnectionsPerAddress(2);
    TestClient other(Server.Port(), "127.0.0.1", "127.0.0.2");
    ASSERT_TRUE(WaitUntil([&] { return Has("connect"); }));
    std::vector<std::unique_ptr<TestClient>> idle;
    for (int i = 0; i < 6; ++i)
        idle.push_back(std::make_unique<TestClient>(Server.Port()));
    ASSERT_TRUE(WaitUntil([&] { return Count("connect") == 7; }));
    TestClient last(Server.Port());
    last.Send("last\r\n");
    other.Send("other\r\n");
    ASSERT_TRUE(WaitUntil([&] { return Has("line:last") && Has("line:other"); }));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(WaitUntil([&] { return idle[std::size_t(i)]->Peek() == 0; })) << i;
    EXPECT_EQ(idle[5]->Peek(), -1);
    EXPECT_EQ(Count("refused:Connection from 127.0.0.1 closed, idle longest: 2 connections open "
                    "from 127.0.0.1 (MaxConnectionsPerAddress)"),
              5);
    EXPECT_EQ(Server.ConnectionCount(), 3);
}

TEST_F(CommandServerTest, ClientsThatHaveClosedAlreadyDoNotCountAgainstTheLimit) {
    // A script sends each line on a short connection of its own, faster than
    // the server sees the ends: no line may be lost to the limit.
    Server.SetMaxConnections(2);
    const int clients = 20;
    for (int i = 0; i < clients; ++i) {
        TestClient client(Server.Port());
        client.Send("short " + std::to_string(i) + "\r\n");
    }
    ASSERT_TRUE(WaitUntil([&] { return Count("disconnect") == clients; }));
    EXPECT_EQ(LinesWith("short ").size(), static_cast<std::size_t>(clients));
    EXPECT_EQ(std::count_if(Events.begin(), Events.end(),
                            [](const std::string& e) { return e.rfind("refused:", 0) == 0; }),
              0);
}

// One server on "::" (both families): IPv4 clients reach it as ::ffff:a.b.c.d
// and must still match IPv4 entries.
TEST(CommandServerBothFamilies, TheAllowListMatchesEachFamilyAsItIs) {
    if (!HasIPv6Loopback())
        GTEST_SKIP() << "::1 cannot be bound on this machine (no IPv6)";
    struct Case {
        std::string allowFrom;
        bool ipv4Served;
        bool ipv6Served;
    };
    const Case cases[] = {
        {"127.0.0.1", true, false},        {"127.0.0.0/8", true, false},   {"::1", false, true},
        {"::ffff:127.0.0.1", true, false}, {"::1, 127.0.0.1", true, true}, {"", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("AllowFrom=" + c.allowFrom);
        CommandServer server;
        std::vector<std::string> lines, refused;
        server.OnLine = [&](const std::string& line) { lines.push_back(line); };
        server.OnRefused = [&](const std::string& m) { refused.push_back(m); };
        server.SetAllowList(ClientAllowList::FromText(c.allowFrom, nullptr));
        server.Listen(0, QHostAddress(QHostAddress::Any));
        TestClient ipv4(server.Port(), "127.0.0.1");
        TestClient ipv6(server.Port(), "::1");
        ipv4.Send("from ipv4\r\n");
        ipv6.Send("from ipv6\r\n");
        ASSERT_TRUE(WaitUntil([&] { return lines.size() + refused.size() == 2; }));
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "from ipv4"), c.ipv4Served ? 1 : 0);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "from ipv6"), c.ipv6Served ? 1 : 0);
        if (!c.ipv4Served) {
            EXPECT_EQ(refused.at(0), "Connection from 127.0.0.1 refused: not in AllowFrom");
        }
        if (!c.ipv6Served) {
            EXPECT_EQ(refused.at(0), "Connection from ::1 refused: not in AllowFrom");
        }
    }
}

TEST(CommandServerListen, ListensOnlyOnTheAddressItIsGiven) {
    CommandServer server;
    server.Listen(0, ListenAddressFromText("127.0.0.1"));
    EXPECT_NO_THROW(TestClient(server.Port(), "127.0.0.1"));
    EXPECT_THROW(TestClient(server.Port(), "127.0.0.2"), std::runtime_error);
    if (HasIPv6Loopback()) {
        EXPECT_THROW(TestClient(server.Port(), "::1"), std::runtime_error);
    }

    // A second server may take the same port on another address.
    CommandServer other;
    other.Listen(server.Port(), ListenAddressFromText("127.0.0.2"));
    EXPECT_TRUE(other.IsListening());
    // And the message names the address when binding fails.
    CommandServer third;
    try {
        third.Listen(server.Port(), ListenAddressFromText("127.0.0.1"));
        ADD_FAILURE() << "the port is taken";
    } catch (const BoardError& error) {
        EXPECT_NE(std::string(error.what()).find(" of 127.0.0.1: "), std::string::npos)
            << error.what();
    }
}

// A line's handler that runs the event loop (a box, a board reply wait)
// while the program stops the server or deletes it: the connection is
// deleted under the handler. Nothing of it, nor of a deleted server, may be
// touched afterwards (the sanitizer build reports a use after free).
TEST_F(CommandServerTest, StopDuringAHandlersEventLoopFreesNothingInUse) {
    TestClient client(Server.Port());
    ASSERT_TRUE(WaitUntil([&] { return Has("connect"); }));
    OnEachLine = [this](const std::string&) {
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [this, &loop] {
            Server.Stop();
            // Delete what Stop let go of now, inside the handler.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            loop.quit();
        });
        loop.exec();
    };
    client.Send("first;1\r\nsecond;1\r\n");
    ASSERT_TRUE(WaitUntil([&] { return Has("line:first;1"); }));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(Has("line:second;1"));
    EXPECT_EQ(Server.ConnectionCount(), 0);
}

TEST(CommandServerDeletion, DeletingTheServerDuringAHandlersEventLoopFreesNothingInUse) {
    auto* server = new CommandServer;
    server->Listen(0);
    std::vector<std::string> lines;
    server->OnLine = [&](const std::string& line) {
        lines.push_back(line);
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            delete server;
            server = nullptr;
            loop.quit();
        });
        loop.exec();
    };
    TestClient client(server->Port());
    client.Send("first;1\r\nsecond;1\r\n");
    ASSERT_TRUE(WaitUntil([&] { return server == nullptr; }));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(lines, (std::vector<std::string>{"first;1"}));
}

// With every descriptor in use, accepting pauses with one log line and
// resumes once descriptors are free again; the waiting client is served.
TEST_F(CommandServerTest, AcceptingPausesWhileDescriptorsRunOutAndResumes) {
    std::vector<std::string> notes;
    Server.OnLog = [&](const std::string& m) { notes.push_back(m); };
    TestClient client(Server.Port()); // connected in the kernel's queue at once
    {
        // UBSan checks a member call's dynamic type through a pipe of its
        // own the first time it meets the type; with no descriptor left
        // that check fails and reports a false "invalid vptr". One call
        // beforehand on each type used while exhausted lets it remember.
        QSocketNotifier warm(client.Fd(), QSocketNotifier::Read);
        warm.setEnabled(false);
        [[maybe_unused]] const bool warmFixture = Has("connect") || Count("connect") > 0;
    }
    // A low limit for this process, so that running out is quick.
    rlimit old{};
    ::getrlimit(RLIMIT_NOFILE, &old);
    rlimit low = old;
    low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 1024);
    ::setrlimit(RLIMIT_NOFILE, &low);
    std::vector<int> filler;
    for (int fd; (fd = ::dup(client.Fd())) >= 0;)
        filler.push_back(fd);
    ASSERT_EQ(errno, EMFILE);
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const bool connectedWhileExhausted = Has("connect");
    const std::vector<std::string> notesWhileExhausted = notes;
    for (int fd : filler)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_FALSE(connectedWhileExhausted);
    ASSERT_EQ(notesWhileExhausted.size(), 1u);
    EXPECT_EQ(notesWhileExhausted.front().rfind("Accepting paused: ", 0), 0u);
    client.Send("after;1\r\n");
    ASSERT_TRUE(WaitUntil([&] { return Has("line:after;1"); }));
    EXPECT_EQ(notes.back(), "Accepting again");
    EXPECT_EQ(notes.size(), 2u);
}

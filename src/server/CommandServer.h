#pragma once
// The TCP command server: listens on one address (every IPv4 address unless
// told otherwise), one handler object per connection, all on the main thread.
// Lines are cut at CR LF and handed over one at a time; nothing is ever
// written to a client. Clients outside the allow list are closed as soon as
// they are accepted. When the connection limit (or the limit per address)
// is reached, the connection idle longest makes room for the new one, so
// that idle clients can never lock a dispatcher out.

#include "ClientAccess.h"
#include "LineCutter.h"

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

namespace ledboard {

class CommandServer;

// One client connection: reads, cuts lines, hands them to the server.
class CommandConnection : public QObject {
    Q_OBJECT
public:
    CommandConnection(QTcpSocket* socket, CommandServer& server);

    // Ends the connection without any event (the server is stopping).
    void Drop();

private:
    void ScheduleTurn();
    void ReadTurn();
    void SocketEnded(QAbstractSocket::SocketError error);
    void Finish(const std::string& message);
    bool MoreToHandle() const;

    QTcpSocket* FSocket;
    CommandServer& FServer;
    const uint64_t FId; // numbers one server's connections from 1, never reused
    const QHostAddress FPeer;
    // Steady milliseconds of the accept and of the last line handled (0 before
    // the first): which connection is idle longest.
    const int64_t FAcceptedMs;
    int64_t FLastLineMs = 0;
    LineCutter FCutter;
    bool FTurnScheduled = false;
    bool FEnded = false;     // the peer closed or the socket failed
    std::string FEndMessage; // reported once the buffered lines are handled
    bool FFinished = false;

    friend class CommandServer;
};

class CommandServer : public QObject {
    Q_OBJECT
public:
    // Lines one connection may have handled before the others get a turn.
    static constexpr int LinesPerTurn = 8;
    // Bytes a connection may hold unread; beyond it TCP flow control holds
    // the sender back.
    static constexpr qint64 ReadBufferSize = 64 * 1024;
    static constexpr int DefaultMaxConnections = 64;
    static constexpr int DefaultMaxConnectionsPerAddress = 16;

    explicit CommandServer(QObject* parent = nullptr);
    ~CommandServer() override;

    // Events, all on the main thread. OnLine may throw: the error then ends
    // that connection like any connection error.
    std::function<void()> OnConnect;
    std::function<void()> OnDisconnect;
    std::function<void(const std::string& line)> OnLine;
    std::function<void(const std::string& message)> OnException;
    std::function<void(const std::string& message)> OnListenException;
    // A connection was closed at once, or closed to make room for a new
    // one: who, and why.
    std::function<void(const std::string& message)> OnRefused;
    // Notes of the server itself: accepting paused (descriptors exhausted),
    // accepting again.
    std::function<void(const std::string& message)> OnLog;
    // When set and false, lines wait in their connections (nothing is lost)
    // and are handled, in order, once it turns true.
    std::function<bool()> CanHandle;
    // True while a handled line has left work to the event loop (a posted
    // request): the next line waits behind it, queued, so that no line
    // overtakes the effects of the one before it.
    std::function<bool()> WorkPending;

    // Starts listening on `address`. Throws BoardError when the port cannot
    // be bound.
    void Listen(int32_t port, const QHostAddress& address = QHostAddress(QHostAddress::AnyIPv4));
    // Who may connect; applies to connections accepted from now on.
    void SetAllowList(ClientAllowList allowList) { FAllowList = std::move(allowList); }
    // Open connections at most, all told and from one address; at least 1.
    // A new client beyond either takes the place of the connection idle
    // longest (of its own address, for the second).
    void SetMaxConnections(int maxConnections) { FMaxConnections = std::max(1, maxConnections); }
    void SetMaxConnectionsPerAddress(int maxConnections) {
        FMaxPerAddress = std::max(1, maxConnections);
    }
    // Stops listening and drops every connection, without events.
    void Stop();
    bool IsListening() const { return FListener.isListening(); }
    uint16_t Port() const { return FListener.serverPort(); }
    int ConnectionCount() const { return static_cast<int>(FConnections.size()); }
    // The connection whose line (or end) the events are reporting right now;
    // 0 outside them. Lets a log limit lines per connection.
    uint64_t CurrentConnection() const { return FCurrentConnection; }
    // Connections closed at once since the start, by reason.
    struct RefusalCounts {
        uint64_t NotAllowed = 0; // not in the allow list
        uint64_t TooMany = 0;    // the connection limit was reached
    };
    const RefusalCounts& Refusals() const { return FRefusals; }

private:
    class EventScope;
    // Connections are accepted here rather than by QTcpServer (see Listen).
    void AcceptPending();
    // Why `socket` may not be served; empty when it may.
    std::string RefusalReason(const QTcpSocket& socket) const;
    // Closes the connection idle longest when a client from `peer` would
    // pass a limit; false when none may go (every one has lines waiting).
    bool MakeRoomFor(const QHostAddress& peer);
    // Connections whose client has not closed its side, of `peer` only
    // when it is given.
    int OpenConnectionCount(const QHostAddress& peer = {}) const;
    CommandConnection* IdleLongest(const QHostAddress& peer) const;
    void Evict(CommandConnection& connection, const std::string& why);
    void AcceptFailed(int error);
    void ResumeAccepting();
    // A connection whose turn came while a line was being handled (an
    // operation waiting for the board runs the event loop) waits for the
    // end of that line: lines never overlap.
    void Deferred(CommandConnection& connection);
    void ResumeWaiting();
    bool Ready() const { return !FHandling && (!CanHandle || CanHandle()); }
    bool HasPendingWork() const { return WorkPending && WorkPending(); }
    void Remove(CommandConnection& connection);

    QTcpServer FListener;
    std::vector<CommandConnection*> FConnections;
    std::deque<QPointer<CommandConnection>> FWaiting;
    bool FHandling = false;
    QTimer* FRetry;
    QSocketNotifier* FAcceptNotifier = nullptr;
    QTimer* FAcceptRetry;
    bool FAcceptPaused = false;
    uint64_t FLastConnectionId = 0;
    uint64_t FCurrentConnection = 0;
    ClientAllowList FAllowList;
    int FMaxConnections = DefaultMaxConnections;
    int FMaxPerAddress = DefaultMaxConnectionsPerAddress;
    mutable RefusalCounts FRefusals; // counted where the reason is found

    friend class CommandConnection;
};

} // namespace ledboard

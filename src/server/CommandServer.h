#pragma once
// The TCP command server: listens on one address (every IPv4 address unless
// told otherwise), one handler object per connection, all on the main thread.
// Lines are cut at CR LF and handed over one at a time; nothing is ever
// written to a client. Clients outside the allow list, and those beyond the
// connection limit, are closed as soon as they are accepted.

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

    explicit CommandServer(QObject* parent = nullptr);
    ~CommandServer() override;

    // Events, all on the main thread. OnLine may throw: the error then ends
    // that connection like any connection error.
    std::function<void()> OnConnect;
    std::function<void()> OnDisconnect;
    std::function<void(const std::string& line)> OnLine;
    std::function<void(const std::string& message)> OnException;
    std::function<void(const std::string& message)> OnListenException;
    // A connection was closed at once: who, and why.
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
    // Open connections beyond which a new one is refused; at least 1.
    void SetMaxConnections(int maxConnections) { FMaxConnections = std::max(1, maxConnections); }
    // Stops listening and drops every connection, without events.
    void Stop();
    bool IsListening() const { return FListener.isListening(); }
    uint16_t Port() const { return FListener.serverPort(); }
    int ConnectionCount() const { return static_cast<int>(FConnections.size()); }
    // The connection whose line (or end) the events are reporting right now;
    // 0 outside them. Lets a log limit lines per connection.
    uint64_t CurrentConnection() const { return FCurrentConnection; }

private:
    class EventScope;
    // Connections are accepted here rather than by QTcpServer (see Listen).
    void AcceptPending();
    // Why `socket` may not be served; empty when it may.
    std::string RefusalReason(const QTcpSocket& socket) const;
    // Connections whose client has not closed its side.
    int OpenConnectionCount() const;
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

    friend class CommandConnection;
};

} // namespace ledboard

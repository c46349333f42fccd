#include "CommandServer.h"

#include "Utils.h"

#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ledboard {

namespace {

const char* const PeerClosedMessage = "Connection closed by peer.";
// Bounds one wake-up's accepting, so that a storm of clients cannot hold
// the main thread for ever.
constexpr int MaxAcceptsPerWakeUp = 1024;
// Pause before accepting again once descriptors (or memory) ran out.
constexpr int AcceptRetryMs = 500;

bool OutOfResources(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// The peer has sent its end (bytes may still wait before it), asked of the
// system without reading.
bool PeerHasClosed(const QTcpSocket& socket) {
    pollfd watch{};
    watch.fd = static_cast<int>(socket.socketDescriptor());
    watch.events = POLLRDHUP;
    return watch.fd >= 0 && ::poll(&watch, 1, 0) == 1 &&
           (watch.revents & (POLLRDHUP | POLLHUP)) != 0;
}

} // namespace

// Marks the server busy with one connection's line (or names the connection
// whose end is reported), also when the handler throws. The handler may
// delete the server (it may run the event loop): the marks are taken back
// only from a server that is still there.
class CommandServer::EventScope {
public:
    EventScope(CommandServer& server, uint64_t connection, bool handling)
        : FServer(&server), FSavedConnection(server.FCurrentConnection),
          FSavedHandling(server.FHandling) {
        server.FCurrentConnection = connection;
        if (handling)
            server.FHandling = true;
    }
    ~EventScope() {
        if (FServer) {
            FServer->FCurrentConnection = FSavedConnection;
            FServer->FHandling = FSavedHandling;
        }
    }
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;

private:
    QPointer<CommandServer> FServer;
    uint64_t FSavedConnection;
    bool FSavedHandling;
};

CommandConnection::CommandConnection(QTcpSocket* socket, CommandServer& server)
    : QObject(&server), FSocket(socket), FServer(server), FId(++server.FLastConnectionId),
      FPeer(PlainPeerAddress(socket->peerAddress())), FAcceptedMs(SteadyMs()) {
    FSocket->setParent(this);
    FSocket->setReadBufferSize(CommandServer::ReadBufferSize);
    connect(FSocket, &QTcpSocket::readyRead, this, &CommandConnection::ReadTurn);
    connect(FSocket, &QTcpSocket::errorOccurred, this, &CommandConnection::SocketEnded);
    connect(FSocket, &QTcpSocket::disconnected, this,
            [this] { SocketEnded(QAbstractSocket::RemoteHostClosedError); });
    // Bytes may have arrived with the connection itself.
    if (FSocket->bytesAvailable() > 0)
        ScheduleTurn();
}

void CommandConnection::ScheduleTurn() {
    if (FTurnScheduled || FFinished)
        return;
    FTurnScheduled = true;
    // Queued: the other connections' events get their turn first.
    QMetaObject::invokeMethod(this, &CommandConnection::ReadTurn, Qt::QueuedConnection);
}

bool CommandConnection::MoreToHandle() const {
    return FCutter.HasLine() || FSocket->bytesAvailable() > 0;
}

void CommandConnection::ReadTurn() {
    FTurnScheduled = false;
    if (FFinished)
        return;
    if (!FServer.Ready()) {
        FServer.Deferred(*this);
        return;
    }
    // Posted work of an earlier line runs first: a turn queued now comes
    // after it in the event queue.
    if (FServer.HasPendingWork()) {
        ScheduleTurn();
        return;
    }
    // The line's operation may run the event loop, and the server may be
    // stopped or deleted meanwhile, dropping and deleting this connection:
    // nothing of `this` (its server reference included) is touched after a
    // line until `server` and `self` say they are still there.
    QPointer<CommandConnection> self(this);
    QPointer<CommandServer> server(&FServer);
    try {
        int handled = 0;
        while (handled < CommandServer::LinesPerTurn) {
            std::optional<std::string> line = FCutter.Next();
            if (!line) {
                if (FSocket->bytesAvailable() <= 0)
                    break;
                FCutter.Append(FSocket->read(CommandServer::ReadBufferSize).toStdString());
                continue;
            }
            ++handled;
            FLastLineMs = SteadyMs();
            {
                CommandServer::EventScope scope(*server, FId, true);
                if (server->OnLine)
                    server->OnLine(*line);
            }
            if (!server)
                return;
            server->ResumeWaiting();
            if (!self || FFinished)
                return;
            if (server->HasPendingWork())
                break;
        }
    } catch (const std::exception& error) {
        if (server && self && !FFinished)
            Finish(error.what());
        return;
    }
    if (MoreToHandle())
        ScheduleTurn();
    else if (FEnded)
        Finish(FEndMessage);
}

void CommandConnection::SocketEnded(QAbstractSocket::SocketError error) {
    if (FEnded || FFinished)
        return;
    FEnded = true;
    FEndMessage = error == QAbstractSocket::RemoteHostClosedError
                      ? PeerClosedMessage
                      : FSocket->errorString().toStdString();
    // Lines that arrived before the end are still handled, in order.
    const QByteArray rest = FSocket->readAll();
    FCutter.Append(std::string_view(rest.constData(), static_cast<std::size_t>(rest.size())));
    ScheduleTurn();
}

void CommandConnection::Finish(const std::string& message) {
    if (FFinished)
        return;
    FFinished = true;
    FSocket->disconnect(this);
    FSocket->abort();
    {
        CommandServer::EventScope scope(FServer, FId, false);
        if (FServer.OnException)
            FServer.OnException(message);
        if (FServer.OnDisconnect)
            FServer.OnDisconnect();
    }
    FServer.Remove(*this);
    FServer.ResumeWaiting();
    deleteLater();
}

void CommandConnection::Drop() {
    if (FFinished)
        return;
    FFinished = true;
    FSocket->disconnect(this);
    FSocket->abort();
    deleteLater();
}

CommandServer::CommandServer(QObject* parent) : QObject(parent), FRetry(new QTimer(this)) {
    // Connections held back by CanHandle look again now and then.
    FRetry->setInterval(20);
    FRetry->setSingleShot(true);
    connect(FRetry, &QTimer::timeout, this, &CommandServer::ResumeWaiting);
    FAcceptRetry = new QTimer(this);
    FAcceptRetry->setInterval(AcceptRetryMs);
    FAcceptRetry->setSingleShot(true);
    connect(FAcceptRetry, &QTimer::timeout, this, &CommandServer::ResumeAccepting);
}

CommandServer::~CommandServer() {
    Stop();
}

void CommandServer::Listen(int32_t port, const QHostAddress& address) {
    if (port < 0 || port > 65535)
        throw BoardError("Port " + std::to_string(port) + " is out of range");
    if (!FListener.listen(address, static_cast<quint16>(port))) {
        const std::string where = address == QHostAddress(QHostAddress::AnyIPv4)
                                      ? std::string()
                                      : " of " + address.toString().toStdString();
        throw BoardError("Could not bind socket on port " + std::to_string(port) + where + ": " +
                         FListener.errorString().toStdString());
    }
    // QTcpServer keeps the bound socket, but this server accepts on it
    // itself: QTcpServer retries a failing accept (descriptors exhausted)
    // at once and without end, spinning a core and reporting nothing.
    FListener.pauseAccepting();
    FAcceptNotifier =
        new QSocketNotifier(FListener.socketDescriptor(), QSocketNotifier::Read, this);
    connect(FAcceptNotifier, &QSocketNotifier::activated, this, &CommandServer::AcceptPending);
}

void CommandServer::Stop() {
    FAcceptRetry->stop();
    delete FAcceptNotifier;
    FAcceptNotifier = nullptr;
    FAcceptPaused = false;
    FListener.close();
    std::vector<CommandConnection*> connections;
    connections.swap(FConnections);
    for (CommandConnection* connection : connections)
        connection->Drop();
    FWaiting.clear();
}

void CommandServer::AcceptPending() {
    // Everything waiting in the queue per wake-up: accepting fewer lets the
    // kernel's backlog overflow when many clients come at once.
    for (int i = 0; i < MaxAcceptsPerWakeUp && FAcceptNotifier; ++i) {
        const int fd = ::accept4(static_cast<int>(FListener.socketDescriptor()), nullptr, nullptr,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED)
                return;
            AcceptFailed(error);
            return;
        }
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(fd)) {
            ::close(fd);
            delete socket;
            continue;
        }
        if (FAcceptPaused) {
            FAcceptPaused = false;
            if (OnLog)
                OnLog("Accepting again");
        }
        std::string refused = RefusalReason(*socket);
        if (refused.empty() && !MakeRoomFor(socket->peerAddress())) {
            ++FRefusals.TooMany;
            refused = "Connection from " +
                      PlainPeerAddress(socket->peerAddress()).toString().toStdString() +
                      " refused: every open connection has lines waiting";
        }
        if (!refused.empty()) {
            // Closed before a byte is read: a refused client costs nothing
            // once its socket is gone.
            socket->abort();
            socket->deleteLater();
            if (OnRefused)
                OnRefused(refused);
            continue;
        }
        FConnections.push_back(new CommandConnection(socket, *this));
        if (OnConnect)
            OnConnect();
    }
}

std::string CommandServer::RefusalReason(const QTcpSocket& socket) const {
    const QHostAddress peer = socket.peerAddress();
    if (!FAllowList.Allows(peer)) {
        ++FRefusals.NotAllowed;
        return "Connection from " + PlainPeerAddress(peer).toString().toStdString() +
               " refused: not in AllowFrom";
    }
    return {};
}

bool CommandServer::MakeRoomFor(const QHostAddress& peer) {
    const QHostAddress plain = PlainPeerAddress(peer);
    if (ConnectionCount() < std::min(FMaxConnections, FMaxPerAddress))
        return true;
    // The client's own connections first: one host's idle sockets cost
    // another host nothing.
    const int ofPeer = OpenConnectionCount(plain);
    if (ofPeer >= FMaxPerAddress) {
        CommandConnection* idle = IdleLongest(plain);
        if (idle == nullptr)
            return false;
        Evict(*idle, std::to_string(ofPeer) + " connections open from " +
                         plain.toString().toStdString() + " (MaxConnectionsPerAddress)");
        return true;
    }
    const int open = OpenConnectionCount();
    if (open < FMaxConnections)
        return true;
    CommandConnection* idle = IdleLongest({});
    if (idle == nullptr)
        return false;
    Evict(*idle, std::to_string(open) + " connections open (MaxConnections)");
    return true;
}

int CommandServer::OpenConnectionCount(const QHostAddress& peer) const {
    // A client that connects, sends and closes in quick succession leaves
    // connections whose end the event loop has not seen yet; they are on
    // their way out and must not cost the next client its place.
    return static_cast<int>(
        std::count_if(FConnections.begin(), FConnections.end(), [&](CommandConnection* c) {
            return (peer.isNull() || c->FPeer == peer) && !c->FEnded && !PeerHasClosed(*c->FSocket);
        }));
}

CommandConnection* CommandServer::IdleLongest(const QHostAddress& peer) const {
    // Connections that never sent a line go first (oldest first), then the
    // one whose last line is oldest: a dispatcher that sends lines stays.
    // One with lines waiting, or whose line is being handled, is not idle.
    CommandConnection* found = nullptr;
    auto rank = [](const CommandConnection* c) {
        return std::pair(c->FLastLineMs != 0,
                         c->FLastLineMs != 0 ? c->FLastLineMs : c->FAcceptedMs);
    };
    for (CommandConnection* c : FConnections) {
        if ((!peer.isNull() && c->FPeer != peer) || c->FFinished || c->FEnded ||
            c->FId == FCurrentConnection || c->FCutter.HasLine() || PeerHasClosed(*c->FSocket))
            continue;
        if (found == nullptr || rank(c) < rank(found))
            found = c;
    }
    return found;
}

void CommandServer::Evict(CommandConnection& connection, const std::string& why) {
    const std::string message = "Connection from " + connection.FPeer.toString().toStdString() +
                                " closed, idle longest: " + why;
    connection.Drop();
    Remove(connection);
    {
        EventScope scope(*this, connection.FId, false);
        if (OnDisconnect)
            OnDisconnect();
    }
    if (OnRefused)
        OnRefused(message);
}

void CommandServer::AcceptFailed(int error) {
    // The waiting connection stays in the queue and would wake us again at
    // once: pause, say so once, and look again shortly.
    FAcceptNotifier->setEnabled(false);
    FAcceptRetry->start();
    const std::string message = std::strerror(error);
    if (!OutOfResources(error)) {
        if (OnListenException)
            OnListenException(message);
        return;
    }
    if (!FAcceptPaused && OnLog)
        OnLog("Accepting paused: " + message);
    FAcceptPaused = true;
}

void CommandServer::ResumeAccepting() {
    if (!FAcceptNotifier)
        return;
    FAcceptNotifier->setEnabled(true);
    AcceptPending();
}

void CommandServer::Deferred(CommandConnection& connection) {
    FWaiting.emplace_back(&connection);
    if (!FHandling && !FRetry->isActive())
        FRetry->start();
}

void CommandServer::ResumeWaiting() {
    if (FHandling)
        return;
    if (!Ready()) {
        if (!FWaiting.empty() && !FRetry->isActive())
            FRetry->start();
        return;
    }
    while (!FWaiting.empty()) {
        QPointer<CommandConnection> connection = FWaiting.front();
        FWaiting.pop_front();
        if (connection)
            connection->ScheduleTurn();
    }
}

void CommandServer::Remove(CommandConnection& connection) {
    std::erase(FConnections, &connection);
}

} // namespace ledboard

/*
 * Serves the board's state over HTTP from Qt's event loop, one request per connection. An accepted
 * socket gets an entry in FConnections whose phase steers the rest: ReadFrom gathers the head,
 * Answer picks the reply, and Respond writes it and starts the close, while /events turns the
 * connection into a stream fed by PollStreams. A picture not yet cached parks its connection until
 * the worker calls back. The sweep timer ends late or stalled connections, and entries leave the
 * map only through Close.
 */
#include "StatusServer.h"

#include "BoardPicture.h"
#include "HttpRequest.h"
#include "StatusJson.h"
#include "StatusPage.h"

#include <QDateTime>
#include <QTcpSocket>
#include <chrono>
#include <linux/sockios.h>
#include <sys/ioctl.h>

namespace ledboard {
namespace {

// Monotonic, so setting the wall clock cannot shift a deadline; the value is good for differences,
// not as a date.
int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QByteArray BoardEvent(const StatusSnapshot& snapshot) {
    // The empty line ends the event for the client's parser. Only version and hash are sent, so
    // the picture takes a request of its own.
    return "event: board\ndata: {\"version\":" + QByteArray::number(snapshot.FrameVersion) +
           ",\"hash\":\"" + QByteArray::fromStdString(FrameHash(snapshot.Frame)) + "\"}\n\n";
}

// Several hints within this time make one look at the state.
constexpr int NotifyCoalesceMs = 20;

// Bytes written to `socket` that its client has not taken yet: Qt's buffer
// and the kernel's send queue.
qint64 UnreadBytes(QTcpSocket* socket) {
    int queued = 0;
    // The kernel counts bytes the peer has not acknowledged, which Qt cannot see. If the call
    // fails, Qt's buffer alone decides.
    if (::ioctl(static_cast<int>(socket->socketDescriptor()), SIOCOUTQ, &queued) != 0)
        queued = 0;
    return socket->bytesToWrite() + queued;
}

} // namespace

struct StatusServer::Connection {
    // A connection leaves Head at most once: to Streaming, to Answering, or to WaitingPicture and
    // then Answering. No step leads back, and a stream ends only in Close.
    enum class Phase { Head, WaitingPicture, Answering, Streaming };
    Phase Stage = Phase::Head;
    QHostAddress Peer;
    int64_t AcceptedMs = 0;
    QByteArray Head;
    // Absolute SteadyMs time. It is set on accept and moved once if a stream opens; waiting for a
    // picture does not extend it.
    int64_t DeadlineMs = 0;
    // A picture asked for: its zoom, the frame it must show at least.
    int Zoom = 0;
    uint64_t FrameVersion = 0;
    bool HeadOnly = false;
    // A stream: since when its client has left bytes unread (0: it reads).
    int64_t UnreadSinceMs = 0;
};

// Nothing runs yet: Listen starts the sweep and the first stream starts FPoll. `source` is kept by
// reference and must outlive the server.
StatusServer::StatusServer(const StatusSource& source, StatusServerLimits limits, QObject* parent)
    : QObject(parent), FSource(source), FLimits(limits) {
    connect(&FListener, &QTcpServer::pendingConnectionAvailable, this,
            &StatusServer::AcceptPending);
    connect(&FPoll, &QTimer::timeout, this, &StatusServer::PollStreams);
    connect(&FSweep, &QTimer::timeout, this, &StatusServer::SweepDeadlines);
    // The worker reports by zoom and frame version, not by socket, so a connection closed while
    // its picture was being made leaves no stale pointer behind.
    FPictureWorker.OnReady = [this](uint64_t frameVersion, int zoom, const QByteArray& png) {
        PictureReady(frameVersion, zoom, png);
    };
    FPictureWorker.OnDropped = [this](int zoom) { PictureDropped(zoom); };
}

StatusServer::~StatusServer() {
    Stop();
}

bool StatusServer::Listen(const QHostAddress& address, uint16_t port, std::string& error) {
    if (!FListener.listen(address, port)) {
        error = FListener.errorString().toStdString();
        return false;
    }
    // One look a second means a connection may outlast its deadline by up to about a second.
    FSweep.start(1000);
    return true;
}

void StatusServer::Stop() {
    FListener.close();
    FPoll.stop();
    FSweep.stop();
    // Close erases the entry, so the loop takes the first one anew instead of keeping an iterator.
    // After an earlier Stop the map is empty and the destructor's call does nothing more.
    while (!FConnections.empty())
        Close(FConnections.begin()->first);
}

int StatusServer::EventStreamCount() const {
    int streams = 0;
    for (const auto& [socket, connection] : FConnections)
        streams += connection->Stage == Connection::Phase::Streaming ? 1 : 0;
    return streams;
}

ServerCounters StatusServer::Counters() const {
    return {EventStreamCount(), FStreamsDropped, FRequestsRefused};
}

void StatusServer::NotifyChanged() {
    // While FPoll is stopped no stream is open, and a new one gets the current state on opening,
    // so the hint can go. Otherwise the first hint starts the 20 ms wait, and others at 5 and 15
    // ms are absorbed by it.
    if (FPollPending || !FPoll.isActive())
        return;
    FPollPending = true;
    QTimer::singleShot(NotifyCoalesceMs, this, [this] {
        // Cleared before the look, so a later hint can schedule another one.
        FPollPending = false;
        PollStreams();
    });
}

void StatusServer::AcceptPending() {
    while (QTcpSocket* socket = FListener.nextPendingConnection()) {
        const QHostAddress peer = socket->peerAddress();
        // The address's own limit comes first, then the server's, where the empty address lets
        // anyone's connection go. With the default limits, 32 open and 16 of them from this peer,
        // the first step closes one of the peer's; 31 remain and the second step evicts nobody.
        const bool room =
            (ConnectionsFrom(peer, false) < FLimits.MaxConnectionsPerAddress || MakeRoom(peer)) &&
            (static_cast<int>(FConnections.size()) < FLimits.MaxConnections || MakeRoom({}));
        if (!room) {
            ++FRequestsRefused;
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Qt would otherwise keep whatever a client sends; a head is all we read.
        socket->setReadBufferSize(static_cast<qint64>(MaxRequestHeadBytes) + 1);
        auto connection = std::make_unique<Connection>();
        connection->Peer = peer;
        connection->AcceptedMs = SteadyMs();
        connection->DeadlineMs = connection->AcceptedMs + FLimits.RequestDeadlineMs;
        FConnections.emplace(socket, std::move(connection));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { ReadFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Close(socket); });
        // Bytes that came before readyRead was connected would raise no signal here, so they are
        // read at once.
        ReadFrom(socket);
    }
}

int StatusServer::ConnectionsFrom(const QHostAddress& peer, bool streamsOnly) const {
    int count = 0;
    // The tolerant comparison treats an IPv4 address and its IPv6-mapped form as equal, so both
    // forms share one quota.
    for (const auto& [socket, connection] : FConnections)
        if (connection->Peer.isEqual(peer, QHostAddress::TolerantConversion) &&
            (!streamsOnly || connection->Stage == Connection::Phase::Streaming))
            ++count;
    return count;
}

bool StatusServer::MakeRoom(const QHostAddress& peer) {
    // Streams are bounded on their own, well below the connection limit:
    // whatever else holds a slot (a half-sent head, a slow reader) is the
    // oldest one's to give up.
    QTcpSocket* oldest = nullptr;
    int64_t oldestMs = 0;
    for (const auto& [socket, connection] : FConnections) {
        if (connection->Stage == Connection::Phase::Streaming ||
            (!peer.isNull() && !connection->Peer.isEqual(peer, QHostAddress::TolerantConversion)))
            continue;
        if (oldest == nullptr || connection->AcceptedMs < oldestMs) {
            oldest = socket;
            oldestMs = connection->AcceptedMs;
        }
    }
    if (oldest == nullptr)
        return false;
    // An eviction counts as a refusal too, so the counter covers clients cut off as well as those
    // turned away.
    ++FRequestsRefused;
    Close(oldest);
    return true;
}

void StatusServer::ReadFrom(QTcpSocket* socket) {
    const auto found = FConnections.find(socket);
    if (found == FConnections.end())
        return;
    Connection& connection = *found->second;
    if (connection.Stage != Connection::Phase::Head) {
        socket->readAll(); // nothing more is asked of us on this connection
        return;
    }
    // Head never grows past the limit plus one byte; that extra byte shows that a head is too
    // long. With 100 bytes gathered, at most MaxRequestHeadBytes - 99 more are read.
    const qint64 room = static_cast<qint64>(MaxRequestHeadBytes) + 1 - connection.Head.size();
    connection.Head += socket->read(room);
    // All that has been gathered is parsed again on each arrival, so a head split over several
    // packets needs no parser state kept here.
    const HttpHeadResult head = ParseRequestHead(
        std::string_view(connection.Head.constData(), std::size_t(connection.Head.size())));
    switch (head.Result) {
    case HttpHeadResult::Outcome::NeedMore:
        return;
    case HttpHeadResult::Outcome::Refused:
        ++FRequestsRefused;
        Respond(socket, head.Status, head.Reason.c_str(), "text/plain; charset=utf-8",
                QByteArray::fromStdString(head.Reason) + "\n");
        return;
    case HttpHeadResult::Outcome::Request:
        Answer(socket, head.Request);
        return;
    }
}

void StatusServer::Answer(QTcpSocket* socket, const HttpRequest& request) {
    const bool headOnly = request.Method == "HEAD";
    const std::string& path = request.Path;
    if (path == "/events") {
        // HEAD gets plain headers and a close, so it never takes a stream slot.
        if (headOnly)
            Respond(socket, 200, "OK", "text/event-stream", {}, true);
        else
            OpenStream(socket);
        return;
    }
    if (path == "/" || path == "/index.html") {
        const std::string_view page = StatusPageHtml();
        Respond(socket, 200, "OK", "text/html; charset=utf-8",
                QByteArray(page.data(), static_cast<qsizetype>(page.size())), headOnly);
        return;
    }
    if (path == "/board.png") {
        const auto zoom =
            QueryNumber(request, "zoom", DefaultPictureZoom, MinPictureZoom, MaxPictureZoom);
        if (!zoom) {
            ++FRequestsRefused;
            Respond(socket, 400, "Bad Request", "text/plain; charset=utf-8",
                    "zoom must be a whole number " + QByteArray::number(MinPictureZoom) + ".." +
                        QByteArray::number(MaxPictureZoom) + "\n");
            return;
        }
        AnswerPicture(socket, FSource.Snapshot(), *zoom, headOnly);
        return;
    }
    // One snapshot serves the whole answer, so its fields belong to the same moment.
    const StatusSnapshot snapshot = FSource.Snapshot();
    if (path == "/board.bin") {
        Respond(socket, 200, "OK", "application/octet-stream",
                QByteArray(reinterpret_cast<const char*>(snapshot.Frame.data()),
                           static_cast<qsizetype>(snapshot.Frame.size())),
                headOnly);
    } else if (path == "/status.json") {
        Respond(socket, 200, "OK", "application/json",
                StatusJson(snapshot, QDateTime::currentMSecsSinceEpoch(), EventStreamCount()),
                headOnly);
    } else if (path == "/metrics") {
        Respond(socket, 200, "OK", "text/plain; version=0.0.4; charset=utf-8",
                QByteArray::fromStdString(MetricsText(snapshot, FSource.Counters(), Counters())),
                headOnly);
    } else {
        Respond(socket, 404, "Not Found", "text/plain; charset=utf-8", "Not Found\n", headOnly);
    }
}

void StatusServer::Respond(QTcpSocket* socket, int status, const char* reason,
                           const QByteArray& type, const QByteArray& body, bool headOnly) {
    // Content-Length gives the size of the full body even for HEAD, as HTTP expects.
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                        "\r\nContent-Type: " + type +
                        "\r\nContent-Length: " + QByteArray::number(body.size()) +
                        "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff"
                        "\r\nConnection: close\r\n\r\n";
    if (!headOnly)
        answer += body;
    // From here on ReadFrom discards input instead of parsing a second request. The socket must
    // still be in the map, or at() throws. Callers leave the Connection alone afterwards, because
    // the disconnect leads to Close, which frees it.
    FConnections.at(socket)->Stage = Connection::Phase::Answering;
    socket->write(answer);
    // Closes once everything is written; the deadline cuts off a reader
    // that never takes it.
    socket->disconnectFromHost();
}

void StatusServer::OpenStream(QTcpSocket* socket) {
    // The newcomer is still in Head and does not count itself: with a limit of 8, seven open
    // streams admit an eighth, and the next gets 503.
    if (EventStreamCount() >= FLimits.MaxEventStreams ||
        ConnectionsFrom(FConnections.at(socket)->Peer, true) >= FLimits.MaxEventStreamsPerAddress) {
        ++FRequestsRefused;
        Respond(socket, 503, "Service Unavailable", "text/plain; charset=utf-8",
                "Too many open event streams\n");
        return;
    }
    const StatusSnapshot snapshot = FSource.Snapshot();
    Connection& connection = *FConnections.at(socket);
    // Set before StatusEvent runs, so the stream count it reports includes this stream.
    connection.Stage = Connection::Phase::Streaming;
    connection.DeadlineMs = SteadyMs() + FLimits.StreamDeadlineMs;
    // There is no Content-Length because the body lasts until the close. The client gets the
    // current state at once, and `retry` asks it to wait two seconds before reconnecting.
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                  "Cache-Control: no-store\r\nConnection: close\r\n\r\nretry: 2000\n\n" +
                  BoardEvent(snapshot) + StatusEvent(snapshot));
    if (!FPoll.isActive())
        FPoll.start(FLimits.StreamPollMs);
    // Everyone else learns of the new stream through the status event.
    NotifyChanged();
}

QByteArray StatusServer::StatusEvent(const StatusSnapshot& snapshot) const {
    // The constant -1 goes where /status.json passes the clock; a running time could make every
    // poll look like a change.
    return "event: status\ndata: " + StatusJson(snapshot, -1, EventStreamCount()) + "\n\n";
}

void StatusServer::PollStreams() {
    // Close does not touch the timer; it stops here at the first look without streams, and
    // OpenStream starts it again.
    if (EventStreamCount() == 0) {
        FPoll.stop();
        return;
    }
    const StatusSnapshot snapshot = FSource.Snapshot();
    QByteArray events;
    // What was last sent is kept once for all streams. If the version goes from 41 to 44 between
    // two looks, one event tells of 44. A stream that learned of 44 on opening may get it again.
    if (snapshot.FrameVersion != FStreamFrameVersion) {
        FStreamFrameVersion = snapshot.FrameVersion;
        events += BoardEvent(snapshot);
    }
    QByteArray status = StatusEvent(snapshot);
    if (status != FStreamStatus) {
        FStreamStatus = status;
        events += status;
    }
    // Sent only when nothing else is due; a line starting with a colon is a comment that event
    // stream clients ignore.
    if (events.isEmpty() && SteadyMs() - FLastStreamWriteMs >= FLimits.KeepAliveMs)
        events = ": keep-alive\n\n";
    if (!events.isEmpty())
        Broadcast(events);
}

void StatusServer::Broadcast(const QByteArray& event) {
    FLastStreamWriteMs = SteadyMs();
    std::vector<QTcpSocket*> tooSlow;
    for (const auto& [socket, connection] : FConnections) {
        if (connection->Stage != Connection::Phase::Streaming)
            continue;
        // Only Qt's buffer counts here. With the default 65536, 65000 bytes waiting and an event
        // of 600 make 65600, and the stream is dropped. Closing waits until after the loop, since
        // erasing the current entry would invalidate the iterator.
        if (socket->bytesToWrite() + event.size() > FLimits.StreamBuffer)
            tooSlow.push_back(socket);
        else
            socket->write(event);
    }
    for (QTcpSocket* socket : tooSlow) {
        ++FStreamsDropped;
        Close(socket);
    }
}

void StatusServer::SweepDeadlines() {
    const int64_t now = SteadyMs();
    std::vector<QTcpSocket*> late;
    for (const auto& [socket, connection] : FConnections) {
        if (now >= connection->DeadlineMs) {
            late.push_back(socket);
            continue;
        }
        // The first sweep to find unread bytes only notes the time, and one that finds none resets
        // it. With the default 30000, bytes first seen at 5000 and at every sweep since end the
        // stream at the first sweep from 35000 on.
        if (connection->Stage != Connection::Phase::Streaming)
            continue;
        // A client that reads nothing holds its slot no longer than this.
        if (UnreadBytes(socket) == 0)
            connection->UnreadSinceMs = 0;
        else if (connection->UnreadSinceMs == 0)
            connection->UnreadSinceMs = now;
        else if (now - connection->UnreadSinceMs >= FLimits.StreamStallMs) {
            // A stall counts as a dropped stream; reaching the deadline above does not.
            ++FStreamsDropped;
            late.push_back(socket);
        }
    }
    for (QTcpSocket* socket : late)
        Close(socket);
}

void StatusServer::Close(QTcpSocket* socket) {
    const auto found = FConnections.find(socket);
    if (found == FConnections.end())
        return;
    // The entry goes first and the signals are cut before abort(), which could otherwise emit
    // disconnected and come back here. A repeated call finds no entry. deleteLater is needed
    // because Close may run inside one of the socket's own signals.
    FConnections.erase(found);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void StatusServer::AnswerPicture(QTcpSocket* socket, const StatusSnapshot& snapshot, int zoom,
                                 bool headOnly) {
    if (const auto png = FPictures.Find(snapshot.FrameVersion, zoom)) {
        Respond(socket, 200, "OK", "image/png", *png, headOnly);
        return;
    }
    Connection& connection = *FConnections.at(socket);
    // The worker's callbacks find waiting connections by phase, zoom and version, so these are set
    // before the request goes out.
    connection.Stage = Connection::Phase::WaitingPicture;
    connection.Zoom = zoom;
    connection.FrameVersion = snapshot.FrameVersion;
    connection.HeadOnly = headOnly;
    FPictureWorker.Request(snapshot.FrameVersion, snapshot.Frame, zoom);
}

void StatusServer::PictureReady(uint64_t frameVersion, int zoom, const QByteArray& png) {
    FPictures.Put(frameVersion, zoom, png);
    // Copied out first because Respond can lead to Close, which changes the map. A picture of
    // version 9 serves those waiting for 7 or 9 at this zoom; one waiting for 10 stays parked.
    std::vector<std::pair<QTcpSocket*, bool>> served;
    for (const auto& [socket, connection] : FConnections)
        if (connection->Stage == Connection::Phase::WaitingPicture && connection->Zoom == zoom &&
            connection->FrameVersion <= frameVersion)
            served.emplace_back(socket, connection->HeadOnly);
    for (const auto& [socket, headOnly] : served)
        Respond(socket, 200, "OK", "image/png", png, headOnly);
}

void StatusServer::PictureDropped(int zoom) {
    std::vector<QTcpSocket*> waiting;
    // The worker names only a zoom, so everyone waiting at it is answered, whatever frame they
    // asked for.
    for (const auto& [socket, connection] : FConnections)
        if (connection->Stage == Connection::Phase::WaitingPicture && connection->Zoom == zoom)
            waiting.push_back(socket);
    for (QTcpSocket* socket : waiting) {
        ++FRequestsRefused;
        Respond(socket, 503, "Service Unavailable", "text/plain; charset=utf-8",
                "Too many pictures asked for at once\n");
    }
}

} // namespace ledboard

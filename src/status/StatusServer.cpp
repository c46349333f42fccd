#include "StatusServer.h"

#include "BoardPicture.h"
#include "HttpRequest.h"
#include "StatusJson.h"
#include "StatusPage.h"

#include <QDateTime>
#include <QTcpSocket>
#include <chrono>

namespace ledboard {
namespace {

int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QByteArray BoardEvent(const StatusSnapshot& snapshot) {
    return "event: board\ndata: {\"version\":" + QByteArray::number(snapshot.FrameVersion) +
           ",\"hash\":\"" + QByteArray::fromStdString(FrameHash(snapshot.Frame)) + "\"}\n\n";
}

// Several hints within this time make one look at the state.
constexpr int NotifyCoalesceMs = 20;
// Pictures kept for the current frame: the page asks for one zoom, a person
// with two pages for another.
constexpr std::size_t PicturesKept = 4;

} // namespace

struct StatusServer::Connection {
    enum class Phase { Head, Answering, Streaming };
    Phase Stage = Phase::Head;
    QByteArray Head;
    int64_t DeadlineMs = 0;
};

StatusServer::StatusServer(const StatusSource& source, StatusServerLimits limits, QObject* parent)
    : QObject(parent), FSource(source), FLimits(limits) {
    connect(&FListener, &QTcpServer::pendingConnectionAvailable, this,
            &StatusServer::AcceptPending);
    connect(&FPoll, &QTimer::timeout, this, &StatusServer::PollStreams);
    connect(&FSweep, &QTimer::timeout, this, &StatusServer::SweepDeadlines);
}

StatusServer::~StatusServer() {
    Stop();
}

bool StatusServer::Listen(const QHostAddress& address, uint16_t port, std::string& error) {
    if (!FListener.listen(address, port)) {
        error = FListener.errorString().toStdString();
        return false;
    }
    FSweep.start(1000);
    return true;
}

void StatusServer::Stop() {
    FListener.close();
    FPoll.stop();
    FSweep.stop();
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
    if (FPollPending || !FPoll.isActive())
        return;
    FPollPending = true;
    QTimer::singleShot(NotifyCoalesceMs, this, [this] {
        FPollPending = false;
        PollStreams();
    });
}

void StatusServer::AcceptPending() {
    while (QTcpSocket* socket = FListener.nextPendingConnection()) {
        if (static_cast<int>(FConnections.size()) >= FLimits.MaxConnections) {
            ++FRequestsRefused;
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Qt would otherwise keep whatever a client sends; a head is all we read.
        socket->setReadBufferSize(static_cast<qint64>(MaxRequestHeadBytes) + 1);
        auto connection = std::make_unique<Connection>();
        connection->DeadlineMs = SteadyMs() + FLimits.RequestDeadlineMs;
        FConnections.emplace(socket, std::move(connection));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { ReadFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Close(socket); });
        ReadFrom(socket);
    }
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
    const qint64 room = static_cast<qint64>(MaxRequestHeadBytes) + 1 - connection.Head.size();
    connection.Head += socket->read(room);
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
    const StatusSnapshot snapshot = FSource.Snapshot();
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
        Respond(socket, 200, "OK", "image/png", BoardPicture(snapshot, *zoom), headOnly);
    } else if (path == "/board.bin") {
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
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                        "\r\nContent-Type: " + type +
                        "\r\nContent-Length: " + QByteArray::number(body.size()) +
                        "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff"
                        "\r\nConnection: close\r\n\r\n";
    if (!headOnly)
        answer += body;
    FConnections.at(socket)->Stage = Connection::Phase::Answering;
    socket->write(answer);
    // Closes once everything is written; the deadline cuts off a reader
    // that never takes it.
    socket->disconnectFromHost();
}

void StatusServer::OpenStream(QTcpSocket* socket) {
    if (EventStreamCount() >= FLimits.MaxEventStreams) {
        ++FRequestsRefused;
        Respond(socket, 503, "Service Unavailable", "text/plain; charset=utf-8",
                "Too many open event streams\n");
        return;
    }
    const StatusSnapshot snapshot = FSource.Snapshot();
    FConnections.at(socket)->Stage = Connection::Phase::Streaming;
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                  "Cache-Control: no-store\r\nConnection: close\r\n\r\nretry: 2000\n\n" +
                  BoardEvent(snapshot) + StatusEvent(snapshot));
    if (!FPoll.isActive())
        FPoll.start(FLimits.StreamPollMs);
    // Everyone else learns of the new stream through the status event.
    NotifyChanged();
}

QByteArray StatusServer::StatusEvent(const StatusSnapshot& snapshot) const {
    return "event: status\ndata: " + StatusJson(snapshot, -1, EventStreamCount()) + "\n\n";
}

void StatusServer::PollStreams() {
    if (EventStreamCount() == 0) {
        FPoll.stop();
        return;
    }
    const StatusSnapshot snapshot = FSource.Snapshot();
    QByteArray events;
    if (snapshot.FrameVersion != FStreamFrameVersion) {
        FStreamFrameVersion = snapshot.FrameVersion;
        events += BoardEvent(snapshot);
    }
    QByteArray status = StatusEvent(snapshot);
    if (status != FStreamStatus) {
        FStreamStatus = status;
        events += status;
    }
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
    for (const auto& [socket, connection] : FConnections)
        if (connection->Stage != Connection::Phase::Streaming && now >= connection->DeadlineMs)
            late.push_back(socket);
    for (QTcpSocket* socket : late)
        Close(socket);
}

void StatusServer::Close(QTcpSocket* socket) {
    const auto found = FConnections.find(socket);
    if (found == FConnections.end())
        return;
    FConnections.erase(found);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

QByteArray StatusServer::BoardPicture(const StatusSnapshot& snapshot, int zoom) {
    if (snapshot.FrameVersion != FPictureVersion) {
        FPictures.clear();
        FPictureVersion = snapshot.FrameVersion;
    }
    const auto found = FPictures.find(zoom);
    if (found != FPictures.end())
        return found->second;
    if (FPictures.size() >= PicturesKept)
        FPictures.erase(FPictures.begin());
    return FPictures[zoom] = BoardPng(snapshot.Frame, zoom);
}

} // namespace ledboard

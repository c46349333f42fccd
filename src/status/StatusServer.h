#pragma once
// The read-only status server: the page, the board's picture, the JSON
// status, the metrics and a Server-Sent Events stream of new pictures.
//
// Written on QTcpServer with a small request reader rather than on Qt HTTP
// Server: Qt 6.4's QHttpServer has no limit on the size of a request, the
// number of connections or the time a client may take, and no way to keep a
// response open for an event stream. Here every connection has a bounded
// head, a deadline and a bounded write buffer, and each answer ends the
// connection.
//
// Threads: lives on the main thread beside the command server; nothing here
// blocks. A client that reads slower than its stream is written loses the
// stream (it reconnects); a slow reader of a picture is cut off at its
// deadline. Neither ever holds back a command line or the board link.

#include "MetricsText.h"
#include "StatusSnapshot.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QTcpSocket;

namespace ledboard {

struct HttpRequest;

struct StatusServerLimits {
    int MaxConnections = 32;         // open at once, streams included
    int MaxEventStreams = 8;         // beyond it /events answers 503
    qint64 StreamBuffer = 64 * 1024; // unsent bytes a stream may hold before it is dropped
    int RequestDeadlineMs = 10000;   // to send the head and read the whole answer
    int StreamPollMs = 250;          // how often open streams look for changes
    int KeepAliveMs = 15000;         // a comment line on quiet streams
};

class StatusServer : public QObject {
public:
    explicit StatusServer(const StatusSource& source, StatusServerLimits limits = {},
                          QObject* parent = nullptr);
    ~StatusServer() override;

    // Listens on `address`:`port` (0 = any free port, for tests). False with
    // the reason in `error` when the port cannot be bound.
    bool Listen(const QHostAddress& address, uint16_t port, std::string& error);
    void Stop();
    bool IsListening() const { return FListener.isListening(); }
    uint16_t Port() const { return FListener.serverPort(); }

    // A hint that the frame or the state changed: open streams look at once
    // (several hints in a row make one look).
    void NotifyChanged();

    int EventStreamCount() const;
    int ConnectionCount() const { return static_cast<int>(FConnections.size()); }
    ServerCounters Counters() const;

private:
    struct Connection;

    void AcceptPending();
    void ReadFrom(QTcpSocket* socket);
    void Answer(QTcpSocket* socket, const HttpRequest& request);
    void Respond(QTcpSocket* socket, int status, const char* reason, const QByteArray& type,
                 const QByteArray& body, bool headOnly = false);
    void OpenStream(QTcpSocket* socket);
    void PollStreams();
    // Writes `event` to every stream; drops those that cannot take it.
    void Broadcast(const QByteArray& event);
    void SweepDeadlines();
    void Close(QTcpSocket* socket);
    QByteArray BoardPicture(const StatusSnapshot& snapshot, int zoom);
    QByteArray StatusEvent(const StatusSnapshot& snapshot) const;

    const StatusSource& FSource;
    StatusServerLimits FLimits;
    QTcpServer FListener;
    std::map<QTcpSocket*, std::unique_ptr<Connection>> FConnections;
    QTimer FPoll;
    QTimer FSweep;
    bool FPollPending = false;
    int64_t FLastStreamWriteMs = 0;

    // What the streams were last told.
    uint64_t FStreamFrameVersion = UINT64_MAX;
    QByteArray FStreamStatus;

    // The last pictures made, by zoom, for the frame version they show.
    uint64_t FPictureVersion = UINT64_MAX;
    std::map<int, QByteArray> FPictures;

    uint64_t FStreamsDropped = 0;
    uint64_t FRequestsRefused = 0;
};

} // namespace ledboard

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
// blocks. Pictures are made on a worker thread (PictureWorker) and kept by
// frame and zoom. A client that reads slower than its stream is written
// loses the stream (it reconnects), as does a stream at its deadline; a slow
// reader of a picture is cut off at its deadline. When the server (or one
// address) is full, the oldest connection that is no stream makes room, so a
// plain request always finds a slot. Nothing here ever holds back a command
// line or the board link.

#include "MetricsText.h"
#include "PictureCache.h"
#include "PictureWorker.h"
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
    int MaxConnections = 32;           // open at once, streams included
    int MaxConnectionsPerAddress = 16; // of them from one address
    int MaxEventStreams = 8;           // beyond it /events answers 503
    int MaxEventStreamsPerAddress = 4; // of them from one address
    qint64 StreamBuffer = 64 * 1024;   // unsent bytes a stream may hold before it is dropped
    int StreamStallMs = 30000;         // a stream whose bytes wait unread this long is dropped
    int StreamDeadlineMs = 10 * 60000; // a stream then ends; the page reconnects
    int RequestDeadlineMs = 10000;     // to send the head and read the whole answer
    int StreamPollMs = 250;            // how often open streams look for changes
    int KeepAliveMs = 15000;           // a comment line on quiet streams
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
    // Closes the oldest connection that is no stream (of `peer` when it is
    // given); false when there is none.
    bool MakeRoom(const QHostAddress& peer);
    int ConnectionsFrom(const QHostAddress& peer, bool streamsOnly) const;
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
    void AnswerPicture(QTcpSocket* socket, const StatusSnapshot& snapshot, int zoom, bool headOnly);
    void PictureReady(uint64_t frameVersion, int zoom, const QByteArray& png);
    void PictureDropped(int zoom);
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

    PictureCache FPictures;
    PictureWorker FPictureWorker;

    uint64_t FStreamsDropped = 0;
    uint64_t FRequestsRefused = 0;
};

} // namespace ledboard

/*
 * Sends raw HTTP requests to the loopback address and takes the answers apart. For a single
 * request, Get builds the text and Exchange connects, sends, reads to the end and parses on a
 * worker thread, while Await keeps the caller's event loop turning. EventStream instead keeps its
 * connection open: its reader thread appends to one buffer under a lock, and WaitFor parses that
 * buffer again on each round. Failures to connect or send are not thrown; they show up as an
 * incomplete Response or as an event that does not come.
 */
#pragma once
// A small HTTP client for the status server's tests, on plain POSIX sockets
// in a thread of its own: the server may live in the test's own process and
// needs its event loop running while the client waits. Waits spin that loop.

#include "TestHelpers.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace httptest {

// Status stays 0 when no full head arrived or the status line is not HTTP/1.1. Complete is set
// apart from that, so a connection closed without an answer gives Complete true with Status 0.
struct Response {
    bool Complete = false; // the server closed the connection after an answer
    int Status = 0;
    std::map<std::string, std::string> Headers; // names in lower case
    std::string Body;
};

// Returns a connected socket that the caller must close, or -1. The receive buffer is set before
// connecting because TCP agrees on its window scaling during the handshake.
inline int ConnectTo(uint16_t port, int receiveBuffer = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// send may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
// connection into an error instead of a SIGPIPE that would end the test program. An error ends the
// sending silently.
inline void SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

// Reads until the peer closes (true) or `timeoutMs` passes (false).
inline bool ReadToEnd(int fd, std::string& into, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[65536];
    for (;;) {
        // The remaining time is worked out anew on each round, so a server that trickles bytes
        // cannot stretch the total wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check, which decides whether
        // to give up.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        // Zero is an orderly close; a negative result, such as a reset connection, ends the
        // reading with true as well.
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return true;
        into.append(buffer, static_cast<std::size_t>(n));
    }
}

// Works on whatever was received; without the blank line that ends the head, just Complete is
// filled in.
inline Response ParseResponse(const std::string& raw, bool closed) {
    Response response;
    response.Complete = closed;
    const std::size_t headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return response;
    std::size_t lineEnd = raw.find("\r\n");
    const std::string statusLine = raw.substr(0, lineEnd);
    if (statusLine.rfind("HTTP/1.1 ", 0) == 0)
        response.Status = std::stoi(statusLine.substr(9, 3));
    // lineEnd marks the line break before the next header. In "HTTP/1.1 200 OK", "A: b", blank
    // line, it starts at 15, the header runs from 17 to 21, and 21 is also headEnd, so the loop
    // stops there and the body begins at 25. A repeated header keeps its last value.
    while (lineEnd < headEnd) {
        const std::size_t next = raw.find("\r\n", lineEnd + 2);
        const std::string line = raw.substr(lineEnd + 2, next - lineEnd - 2);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            response.Headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        }
        lineEnd = next;
    }
    response.Body = raw.substr(headEnd + 4);
    return response;
}

// Waits for `future`, keeping this thread's event loop running.
template <typename T> T Await(std::future<T>& future) {
    // The future must come from work that runs by itself: a deferred one would not become ready
    // here and the loop would not end. An exception from the worker is rethrown by get(), which
    // also uses the future up.
    while (future.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return future.get();
}

// Sends `request` as it is and reads the whole answer.
inline Response Exchange(uint16_t port, const std::string& request, int timeoutMs = 15000) {
    // The async policy is named explicitly because the default may defer the work, and Await needs
    // it to be running.
    auto future = std::async(std::launch::async, [=] {
        const int fd = ConnectTo(port);
        if (fd < 0)
            return Response{};
        SendAll(fd, request);
        std::string raw;
        const bool closed = ReadToEnd(fd, raw, timeoutMs);
        ::close(fd);
        return ParseResponse(raw, closed);
    });
    return Await(future);
}

// Exchange reads until the server closes, so a server that keeps this connection open costs the
// full timeout and gives Complete false.
inline Response Get(uint16_t port, const std::string& target, const std::string& method = "GET") {
    return Exchange(port, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

// One Server-Sent Events stream, read on a thread of its own.
class EventStream {
public:
    struct Event {
        std::string Name;
        std::string Data;
    };

    // With `read` false nothing drains the socket, so a small receiveBuffer soon makes the
    // server's sending stall; WaitFor then finds no events and Closed() stays false.
    explicit EventStream(uint16_t port, int receiveBuffer = 0, bool read = true) {
        FFd = ConnectTo(port, receiveBuffer);
        SendAll(FFd,
                "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n");
        if (read)
            FReader = std::thread([this] { ReadLoop(); });
    }
    ~EventStream() {
        // Setting the flag does not wake a reader blocked in recv; the shutdown does. The
        // descriptor is closed after the join so that its number cannot be reused while the reader
        // still holds it.
        FStop = true;
        ::shutdown(FFd, SHUT_RDWR);
        if (FReader.joinable())
            FReader.join();
        ::close(FFd);
    }

    // Waits until an event named `name` for which `accept` holds has come
    // (counting from the start of the stream); returns it, or nothing.
    template <typename Accept>
    std::optional<Event> WaitFor(const std::string& name, Accept accept, int timeoutMs = 15000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            {
                // `accept` runs with the lock held, so it must not call WaitFor or Head on this
                // stream. The lock is released before the event loop runs, which lets the reader
                // append meanwhile.
                std::lock_guard lock(FLock);
                for (const Event& event : Events())
                    if (event.Name == name && accept(event))
                        return event;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return std::nullopt;
    }
    // Meant for when the head has fully arrived, for instance after WaitFor has returned an event.
    std::string Head() {
        std::lock_guard lock(FLock);
        return FRaw.substr(0, FRaw.find("\r\n\r\n") + 4);
    }
    bool Closed() const { return FClosed; }

private:
    // Caller holds FLock.
    std::vector<Event> Events() const {
        std::vector<Event> events;
        std::size_t at = FRaw.find("\r\n\r\n");
        if (at == std::string::npos)
            return events;
        at += 4;
        for (;;) {
            const std::size_t end = FRaw.find("\n\n", at);
            if (end == std::string::npos)
                break;
            Event event;
            std::size_t lineStart = at;
            while (lineStart < end) {
                const std::size_t lineEnd = std::min(FRaw.find('\n', lineStart), end);
                const std::string line = FRaw.substr(lineStart, lineEnd - lineStart);
                if (line.rfind("event: ", 0) == 0)
                    event.Name = line.substr(7);
                else if (line.rfind("data: ", 0) == 0)
                    event.Data += line.substr(6);
                lineStart = lineEnd + 1;
            }
            if (!event.Name.empty())
                events.push_back(event);
            at = end + 2;
        }
        return events;
    }
    void ReadLoop() {
        char buffer[65536];
        while (!FStop) {
            // Received without the lock, since holding it through a blocking recv would shut
            // WaitFor out.
            const ssize_t n = ::recv(FFd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            std::lock_guard lock(FLock);
            FRaw.append(buffer, static_cast<std::size_t>(n));
        }
        FClosed = true;
    }

    int FFd = -1;
    std::thread FReader;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FClosed{false};
    std::mutex FLock;
    std::string FRaw;
};

} // namespace httptest

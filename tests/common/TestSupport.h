#pragma once
// Plain blocking TCP clients for the command server's tests (waiting for a
// condition comes from TestHelpers.h).

#include "TestHelpers.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

// A client with a blocking socket of its own, on 127.0.0.1 unless told
// otherwise; `from` binds it to one local address first.
class TestClient {
public:
    explicit TestClient(uint16_t port, const std::string& to = "127.0.0.1",
                        const std::string& from = "") {
        const sockaddr_storage target = Address(to, port);
        FFd = ::socket(target.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (FFd < 0)
            throw std::runtime_error("no socket");
        if (!from.empty()) {
            const sockaddr_storage local = Address(from, 0);
            if (::bind(FFd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
                throw std::runtime_error("cannot bind to " + from);
        }
        if (::connect(FFd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0)
            throw std::runtime_error("connect failed");
    }
    ~TestClient() { Close(); }
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    void Send(const std::string& bytes) const {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(FFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw std::runtime_error("send failed");
            sent += static_cast<std::size_t>(n);
        }
    }
    // Bytes waiting from the server, without blocking: -1 when none are
    // there yet, 0 when the server has closed the connection.
    ssize_t Peek() const {
        char byte;
        const ssize_t n = ::recv(FFd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
        return n < 0 ? -1 : n;
    }
    void Close() {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }
    int Fd() const { return FFd; }

private:
    static sockaddr_storage Address(const std::string& text, uint16_t port) {
        sockaddr_storage address{};
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        if (::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons(port);
        } else if (::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(port);
        } else {
            throw std::runtime_error("not an address: " + text);
        }
        return address;
    }

    int FFd = -1;
};

// True when this machine can bind an IPv6 socket to ::1.
inline bool HasIPv6Loopback() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

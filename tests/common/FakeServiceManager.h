#pragma once
// A fake service manager for the notify protocol: a bound AF_UNIX datagram
// socket in a fresh folder, to be named in NOTIFY_SOCKET, and what arrives
// on it.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

// The manager's end: a bound AF_UNIX datagram socket in a fresh folder.
class FakeManager {
public:
    FakeManager() {
        char folder[] = "/tmp/ledboard_notify_XXXXXX";
        FFolder = ::mkdtemp(folder) ? folder : "";
        FPath = FFolder + "/notify";
        FFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        FPath.copy(address.sun_path, sizeof address.sun_path - 1);
        FBound = !FFolder.empty() && FFd >= 0 &&
                 ::bind(FFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~FakeManager() {
        if (FFd >= 0)
            ::close(FFd);
        std::error_code error;
        std::filesystem::remove_all(FFolder, error);
    }
    FakeManager(const FakeManager&) = delete;
    FakeManager& operator=(const FakeManager&) = delete;

    bool Bound() const { return FBound; }
    const std::string& Path() const { return FPath; }

    // The datagrams waiting now.
    std::vector<std::string> Drain() {
        std::vector<std::string> messages;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(FFd, buffer, sizeof buffer, 0);
            if (n < 0)
                return messages;
            messages.emplace_back(buffer, static_cast<std::size_t>(n));
        }
    }
    // Runs the event loop for `ms` and returns what arrived meanwhile.
    std::vector<std::string> CollectFor(int ms) {
        std::vector<std::string> messages;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            for (std::string& message : Drain())
                messages.push_back(std::move(message));
            ::usleep(2000);
        }
        return messages;
    }
    // Runs the event loop until `count` messages equal to `text` arrived;
    // false after `timeoutMs`.
    bool WaitForCount(const std::string& text, int count, int timeoutMs = 20000) {
        int seen = 0;
        QElapsedTimer timer;
        timer.start();
        while (seen < count && timer.elapsed() < timeoutMs) {
            for (const std::string& message : CollectFor(20))
                seen += message == text ? 1 : 0;
        }
        return seen >= count;
    }

private:
    std::string FFolder;
    std::string FPath;
    int FFd = -1;
    bool FBound = false;
};

inline int CountOf(const std::vector<std::string>& messages, const std::string& text) {
    int count = 0;
    for (const std::string& message : messages)
        count += message == text ? 1 : 0;
    return count;
}

/*
 * Drives a headless Chromium for the tests by exchanging JSON messages, each ended by a NUL byte,
 * over two pipes. The constructor spawns the browser on a page, finds that page's target and
 * attaches to it; the session id it gets back then addresses the page in later commands.
 * Evaluating, waiting and taking screenshots all go through one blocking request method, which
 * matches answers by id and keeps unread bytes between calls. Failures to start, answer or stay
 * alive surface as std::runtime_error.
 */
#include "HeadlessBrowser.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QThread>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// Takes the first of the two names found on PATH, so chromium wins over chromium-browser; the
// result is empty when neither is there.
QString HeadlessBrowser::Executable() {
    for (const char* name : {"chromium", "chromium-browser"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return {};
}

HeadlessBrowser::HeadlessBrowser(const QString& url) {
    int toBrowser[2];
    int fromBrowser[2];
    // Close-on-exec keeps the original pipe ends out of the browser; the copies that dup2 makes on
    // 3 and 4 don't inherit the flag and survive the exec.
    if (::pipe2(toBrowser, O_CLOEXEC) != 0 || ::pipe2(fromBrowser, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipes for the browser");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The browser reads commands on 3 and writes answers on 4.
    posix_spawn_file_actions_adddup2(&actions, toBrowser[0], 3);
    posix_spawn_file_actions_adddup2(&actions, fromBrowser[1], 4);
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_adddup2(&actions, devNull, 1);
    posix_spawn_file_actions_adddup2(&actions, devNull, 2);

    const std::string program = Executable().toStdString();
    const std::string profile = "--user-data-dir=" + FProfile.path().toStdString();
    const std::string start = url.toStdString();
    std::vector<std::string> args{program,
                                  "--headless",
                                  "--no-sandbox",
                                  "--disable-gpu",
                                  "--disable-quic",
                                  "--no-first-run",
                                  "--disable-background-networking",
                                  "--disable-component-update",
                                  "--disable-sync",
                                  "--remote-debugging-pipe",
                                  profile,
                                  start};
    // These pointers lead into the strings of args, so args must stay unchanged until the spawn;
    // the null pointer ends the list.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int spawned =
        ::posix_spawn(&FPid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(devNull);
    ::close(toBrowser[0]);
    ::close(fromBrowser[1]);
    FToBrowser = toBrowser[1];
    FFromBrowser = fromBrowser[0];
    if (spawned != 0)
        throw std::runtime_error("chromium does not start");

    // The page target the browser opened with `url`.
    QString target;
    // The page may not exist yet when the pipe first answers, so this asks up to 100 times with
    // 100 ms pauses, about 10 s plus the calls themselves. FSession is still unset, hence inPage
    // is false.
    for (int attempt = 0; attempt < 100 && target.isEmpty(); ++attempt) {
        const QJsonArray targets = Call("Target.getTargets", {}, false)["targetInfos"].toArray();
        for (const QJsonValue& info : targets)
            if (info["type"].toString() == "page")
                target = info["targetId"].toString();
        if (target.isEmpty())
            QThread::msleep(100);
    }
    if (target.isEmpty())
        throw std::runtime_error("chromium opened no page");
    FSession =
        Call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, false)["sessionId"]
            .toString();
}

HeadlessBrowser::~HeadlessBrowser() {
    if (FToBrowser >= 0)
        ::close(FToBrowser);
    if (FFromBrowser >= 0)
        ::close(FFromBrowser);
    // The child has to be reaped or it stays a zombie. It gets 100 checks 50 ms apart, about 5 s,
    // to end after SIGTERM; then SIGKILL makes the blocking wait short.
    if (FPid > 0) {
        ::kill(FPid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(FPid, nullptr, WNOHANG) == FPid)
                return;
            QThread::msleep(50);
        }
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
    }
}

QJsonObject HeadlessBrowser::Call(const QString& method, const QJsonObject& params, bool inPage) {
    const int id = FNextId++;
    QJsonObject message{{"id", id}, {"method", method}, {"params", params}};
    if (inPage)
        message["sessionId"] = FSession;
    // The NUL is the message delimiter on the pipe; compact JSON holds no raw NUL.
    const QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\0';
    if (::write(FToBrowser, bytes.constData(), static_cast<std::size_t>(bytes.size())) !=
        bytes.size())
        throw std::runtime_error("the browser does not take commands");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        std::size_t nul;
        // One read may bring several messages or part of one. With "A NUL B NUL C" pending, A and
        // B are handled here and C waits for its remaining bytes, even into the next call.
        while ((nul = FPending.find('\0')) != std::string::npos) {
            const QJsonObject answer =
                QJsonDocument::fromJson(QByteArray::fromStdString(FPending.substr(0, nul)))
                    .object();
            FPending.erase(0, nul + 1);
            if (answer["id"].toInt() != id)
                continue; // an event, or an answer nobody waits for
            if (answer.contains("error"))
                throw std::runtime_error(
                    method.toStdString() + ": " +
                    QJsonDocument(answer["error"].toObject()).toJson().toStdString());
            return answer["result"].toObject();
        }
        if (std::chrono::steady_clock::now() > end)
            throw std::runtime_error("the browser does not answer " + method.toStdString());
        // Waits at most a second at a time so that the 30 s deadline is checked again even when
        // the browser stays silent.
        pollfd p{FFromBrowser, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0)
            continue;
        char buffer[65536];
        const ssize_t n = ::read(FFromBrowser, buffer, sizeof buffer);
        if (n <= 0)
            throw std::runtime_error("the browser has gone");
        FPending.append(buffer, static_cast<std::size_t>(n));
    }
}

// Call has already removed the message's outer "result"; the one read here belongs to
// Runtime.evaluate and wraps the value. An expression yielding undefined has no "value", which
// toBool reads as false.
QJsonValue HeadlessBrowser::Evaluate(const QString& expression) {
    return Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}})["result"]
        .toObject()["value"];
}

// The timeout is checked only between evaluations, so a slow one can overrun it, and a timeout of
// 0 returns false without evaluating.
bool HeadlessBrowser::WaitUntil(const QString& expression, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (Evaluate(expression).toBool())
            return true;
        QThread::msleep(50);
    }
    return false;
}

// With a scale factor of 1, one CSS pixel is one image pixel. The size override isn't cleared, so
// later evaluations see this viewport too.
QByteArray HeadlessBrowser::Screenshot(int width, int height) {
    Call("Emulation.setDeviceMetricsOverride",
         {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}});
    const QString data = Call("Page.captureScreenshot", {{"format", "png"}})["data"].toString();
    return QByteArray::fromBase64(data.toLatin1());
}

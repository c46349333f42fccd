#pragma once
// A real browser for the status page's tests: headless Chromium driven over
// its DevTools pipe (--remote-debugging-pipe: JSON messages, NUL-ended, on
// descriptors 3 and 4). --dump-dom cannot do it: the page's event stream
// never ends, so Chromium's virtual time never runs out, and without it the
// DOM is dumped before the script has run.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>
#include <string>
#include <sys/types.h>

class HeadlessBrowser {
public:
    // The Debian package's program, or empty when it is not installed.
    static QString Executable();

    // Starts Chromium on `url` and attaches to its page. Throws
    // std::runtime_error when it does not come up.
    explicit HeadlessBrowser(const QString& url);
    ~HeadlessBrowser();

    // The value of a JavaScript expression in the page (returned by value).
    QJsonValue Evaluate(const QString& expression);
    // Polls `expression` until it is true, at most `timeoutMs`.
    bool WaitUntil(const QString& expression, int timeoutMs = 30000);
    // The page as a PNG, `width` x `height` CSS pixels.
    QByteArray Screenshot(int width, int height);

private:
    QJsonObject Call(const QString& method, const QJsonObject& params = {}, bool inPage = true);

    QTemporaryDir FProfile;
    pid_t FPid = -1;
    int FToBrowser = -1;
    int FFromBrowser = -1;
    int FNextId = 1;
    QString FSession;
    std::string FPending;
};

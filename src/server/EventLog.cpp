#include "EventLog.h"

#include "Utils.h"

#include <QElapsedTimer>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

namespace ledboard {

void EventLog::Open(const std::string& fileName) {
    Close();
    FFileName = fileName;
    FFile.setFileName(QFile::decodeName(fileName.c_str()));
    // Unbuffered: every write reaches the system at once. The default
    // permissions (umask) leave the file readable by others.
    if (!FFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        // The run goes on without a log: keep nothing for it from now on,
        // or every line a client sends would pile up in memory.
        FWasOpened = true;
        FKept.clear();
        throw BoardError("Cannot create the log file " + fileName + ": " +
                         FFile.errorString().toStdString());
    }
    FWasOpened = true;
    FSize = 0;
}

void EventLog::Close() {
    ReportAllLeftOut();
    if (FFile.isOpen())
        FFile.close();
}

std::string EventLog::DateTimeText(const QDateTime& when) {
    const QTime time = when.time();
    QString text = when.date().toString(QStringLiteral("yyyy-MM-dd"));
    if (time != QTime(0, 0))
        text += QLatin1Char(' ') + time.toString(QStringLiteral("HH:mm:ss"));
    return text.toStdString();
}

std::string EventLog::Escaped(const std::string& message) {
    std::string out;
    out.reserve(message.size());
    for (const char c : message) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", byte);
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

void EventLog::LogEvent(const std::string& message) {
    const std::string line =
        DateTimeText(QDateTime::currentDateTime()) + " " + Escaped(message) + "\r\n";
    if (FEchoToStderr)
        Echo(line.substr(0, line.size() - 2));
    if (FFile.isOpen())
        Write(line);
    else if (!FWasOpened)
        FKept.push_back(line);
}

void EventLog::Echo(const std::string& line) {
    // Standard error may be a pipe nobody reads (or a journal that lags):
    // the program never waits for it. A line goes out only when the
    // descriptor takes it at once; short lines (below PIPE_BUF) are never
    // written in part. What is left out is counted and said with the next
    // line that goes out; the log file has every line.
    pollfd stderrPoll{STDERR_FILENO, POLLOUT, 0};
    if (::poll(&stderrPoll, 1, 0) != 1 || (stderrPoll.revents & POLLOUT) == 0) {
        ++FEchoLeftOut;
        return;
    }
    std::string echo;
    if (FEchoLeftOut > 0)
        echo = "(" + std::to_string(FEchoLeftOut) + " lines left out of standard error)\n";
    FEchoLeftOut = 0;
    echo += line.size() > MaxEchoBytes ? line.substr(0, MaxEchoBytes) + "..." : line;
    echo += '\n';
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, echo.data(), echo.size());
}

int64_t EventLog::Now() const {
    if (NowMs)
        return NowMs();
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

void EventLog::LogLimited(const std::string& kind, const std::string& message, uint64_t) {
    if (!FClientLines.NowMs)
        FClientLines.NowMs = [this] { return Now(); };
    FClientLines.Log(kind, message);
}

void EventLog::ReportAllLeftOut() {
    FClientLines.Flush();
}

void EventLog::WriteKept() {
    if (!FFile.isOpen())
        return;
    for (const std::string& line : FKept)
        Write(line);
    FKept.clear();
}

void EventLog::Rotate() {
    FFile.close();
    const std::string previous = FFileName + ".1";
    std::rename(FFileName.c_str(), previous.c_str());
    FFile.setFileName(QFile::decodeName(FFileName.c_str()));
    if (FFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        FSize = 0;
}

void EventLog::Write(const std::string& line) {
    if (FSizeLimit > 0 && FSize > 0 && FSize + static_cast<int64_t>(line.size()) > FSizeLimit)
        Rotate();
    if (!FFile.isOpen())
        return;
    // A full disk or a failing write must not take the program down.
    const qint64 written = FFile.write(line.data(), static_cast<qint64>(line.size()));
    if (written > 0)
        FSize += written;
}

} // namespace ledboard

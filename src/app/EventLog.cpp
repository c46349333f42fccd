#include "EventLog.h"

#include "Utils.h"

namespace ledboard {

void EventLog::Open(const std::string& fileName) {
    Close();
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
}

void EventLog::Close() {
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

void EventLog::LogEvent(const std::string& message) {
    const std::string line = DateTimeText(QDateTime::currentDateTime()) + " " + message + "\r\n";
    if (FFile.isOpen())
        Write(line);
    else if (!FWasOpened)
        FKept.push_back(line);
}

void EventLog::WriteKept() {
    if (!FFile.isOpen())
        return;
    for (const std::string& line : FKept)
        Write(line);
    FKept.clear();
}

void EventLog::Write(const std::string& line) {
    // A full disk or a failing write must not take the program down.
    FFile.write(line.data(), static_cast<qint64>(line.size()));
}

} // namespace ledboard

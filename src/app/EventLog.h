#pragma once
// The event log: one file per run, emptied at start, one line per event,
// "date time message" CR LF, bytes written unchanged. Each line goes to the
// file in one unbuffered write, so a crash loses nothing already logged.

#include <QDateTime>
#include <QFile>
#include <string>
#include <vector>

namespace ledboard {

class EventLog {
public:
    // Creates the file empty (truncating an old one) and keeps it open.
    // Throws BoardError when it cannot be created.
    void Open(const std::string& fileName);
    void Close();
    bool IsOpen() const { return FFile.isOpen(); }

    // Writes one line. Before the file is opened the line is kept (with the
    // time it happened) for WriteKept; after Close, or once opening has
    // failed, it is dropped.
    void LogEvent(const std::string& message);
    // Writes the lines logged before Open.
    void WriteKept();

    // "2024-03-05 14:07:09"; the time is left out at exactly midnight.
    static std::string DateTimeText(const QDateTime& when);

private:
    void Write(const std::string& line);

    QFile FFile;
    bool FWasOpened = false;
    std::vector<std::string> FKept;
};

} // namespace ledboard

#pragma once
// The event log: one file per run, emptied at start, one line per event,
// "date time message" CR LF. Each line goes to the file in one unbuffered
// write, so a crash loses nothing already logged. Control bytes inside a
// message are written escaped ("\x0D"), so that one event is one line
// whatever a client sends. The file is kept under a size limit: when it is
// reached, the file becomes "<name>.1" and a new one is started.

#include "ClientLogBudget.h"

#include <QDateTime>
#include <QFile>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ledboard {

class EventLog {
public:
    static constexpr int64_t DefaultSizeLimit = 50LL * 1024 * 1024;
    // Lines of one kind per second from all clients before they are
    // counted instead.
    static constexpr int LinesPerSecond = ClientLogBudget::LinesPerKind;
    // Longer lines are cut on standard error (the file has them whole).
    static constexpr std::size_t MaxEchoBytes = 1024;

    // Creates the file empty (truncating an old one) and keeps it open.
    // Throws BoardError when it cannot be created.
    void Open(const std::string& fileName);
    void Close();
    bool IsOpen() const { return FFile.isOpen(); }

    // Writes one line. Before the file is opened the line is kept (with the
    // time it happened) for WriteKept; after Close, or once opening has
    // failed, it is dropped.
    void LogEvent(const std::string& message);
    // A line a client caused (`source` names its connection): all clients
    // share one budget of lines a second and per kind, and long lines are
    // cut (see ClientLogBudget); one line says how many were left out.
    void LogLimited(const std::string& kind, const std::string& message, uint64_t source = 0);
    // Says now how many lines LogLimited left out so far (the program is
    // stopping; Close does it too).
    void ReportAllLeftOut();
    // Writes the lines logged before Open.
    void WriteKept();

    // Every line also goes to standard error (headless runs, where a
    // service manager collects it), cut at MaxEchoBytes, and never waiting
    // for a reader (see Echo).
    void SetEchoToStderr(bool value) { FEchoToStderr = value; }

    // Bytes the file may reach before it is renamed to ".1"; 0 for no limit.
    void SetSizeLimit(int64_t bytes) { FSizeLimit = bytes; }
    // Milliseconds of a steady clock (replaceable for tests).
    std::function<int64_t()> NowMs;

    // "2024-03-05 14:07:09"; the time is left out at exactly midnight.
    static std::string DateTimeText(const QDateTime& when);
    // Control bytes (below 0x20 and 0x7F) as "\xHH"; everything else as is.
    static std::string Escaped(const std::string& message);

private:
    void Write(const std::string& line);
    void Echo(const std::string& line);
    void Rotate();
    int64_t Now() const;

    QFile FFile;
    std::string FFileName;
    bool FWasOpened = false;
    int64_t FSizeLimit = DefaultSizeLimit;
    int64_t FSize = 0;
    std::vector<std::string> FKept;
    ClientLogBudget FClientLines{[this](const std::string& line) { LogEvent(line); }};
    bool FEchoToStderr = false;
    int64_t FEchoLeftOut = 0;
};

} // namespace ledboard

#pragma once
// The event log: one line per event, "date time message" CR LF, in the
// program's Windows-1250 bytes. The previous run's log is kept as
// "<name>.1" (older ones shift to ".2" and on) and each run starts a new,
// empty file. Each line goes to the file in one unbuffered append, so a
// crash loses nothing already logged, and a file truncated by a rotation
// tool gets no hole; a file removed or moved away is noticed at the next
// line and started anew, and lines that could not be written are counted
// and said once the file takes lines again. Control bytes inside a message
// are written escaped ("\x0D"), so that one event is one line whatever a
// client sends. The file is kept under a size limit: when it is reached, the
// files shift and a new one is started, which begins with the run's start
// line so that it is never rotated away.

#include "ClientLogBudget.h"
#include "LogPriority.h"

#include <QDateTime>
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
    // Earlier logs kept beside the current one: "<name>.1" .. "<name>.N".
    static constexpr int KeptFiles = 5;
    // Lines of one kind per second from all clients before they are
    // counted instead.
    static constexpr int LinesPerSecond = ClientLogBudget::LinesPerKind;
    // Longer lines are cut on standard error (the file has them whole).
    static constexpr std::size_t MaxEchoBytes = 1024;

    EventLog() = default;
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Moves an earlier log aside (".1"), creates the file empty (and its
    // folder when it is missing) and keeps it open. Throws BoardError when
    // it cannot be created.
    void Open(const std::string& fileName);
    void Close();
    bool IsOpen() const { return FFd >= 0; }

    // Writes one line. Before the file is opened the line is kept (with the
    // time it happened) for WriteKept; after Close, or once opening has
    // failed, it is dropped. The first line written after Open is the run's
    // start line, which every later file of this run begins with.
    void LogEvent(const std::string& message, LogPriority priority = LogPriority::Info);
    // A line a client caused (`source` names its connection): all clients
    // share one budget of lines a second and per kind, and long lines are
    // cut (see ClientLogBudget); one line says how many were left out.
    void LogLimited(const std::string& kind, const std::string& message, uint64_t source = 0,
                    LogPriority priority = LogPriority::Info);
    // Client lines the budget has left out since the start.
    uint64_t ClientLinesLeftOut() const { return FClientLines.LeftOutTotal(); }
    // Says now how many lines LogLimited left out so far (the program is
    // stopping; Close does it too).
    void ReportAllLeftOut();
    // Writes the lines logged before Open.
    void WriteKept();

    // Every line also goes to standard error (headless runs, where a
    // service manager collects it) in UTF-8, cut at MaxEchoBytes, and never
    // waiting for a reader (see Echo). Under the journal (JOURNAL_STREAM
    // names standard error) a line starts with its syslog priority ("<3>")
    // instead of a time of its own.
    void SetEchoToStderr(bool value);

    // Bytes the file may reach before the files shift; 0 for no limit.
    void SetSizeLimit(int64_t bytes) { FSizeLimit = bytes; }
    // Milliseconds of a steady clock (replaceable for tests).
    std::function<int64_t()> NowMs;

    // "2024-03-05 14:07:09"; the time is left out at exactly midnight.
    static std::string DateTimeText(const QDateTime& when);
    // Control bytes (below 0x20 and 0x7F) as "\xHH"; everything else as is.
    static std::string Escaped(const std::string& message);
    // Whether standard error is the journal's stream (JOURNAL_STREAM names
    // its device and inode).
    static bool StderrIsJournal();
    // One line of the program's own on standard error: under the journal
    // with its priority, elsewhere after "ledboard: ". UTF-8 text.
    static void SayOnStderr(LogPriority priority, const std::string& text);

private:
    struct KeptLine {
        std::string Line;
        LogPriority Priority;
    };
    void Write(const std::string& line);
    void Echo(const std::string& message, const std::string& stamp, LogPriority priority);
    bool OpenFile(bool createFolder);
    void CloseFile();
    bool FileStillOurs();
    void Rotate();
    void WriteLostLines();

    int FFd = -1;
    std::string FFileName;
    bool FWasOpened = false;
    int64_t FSizeLimit = DefaultSizeLimit;
    int64_t FSize = 0;
    std::string FStartLine; // the run's first line, carried into every new file
    std::vector<KeptLine> FKept;
    // The priority of the client line the budget is writing.
    LogPriority FClientPriority = LogPriority::Info;
    ClientLogBudget FClientLines{
        [this](const std::string& line) { LogEvent(line, FClientPriority); }};
    bool FEchoToStderr = false;
    bool FEchoToJournal = false;
    int64_t FEchoLeftOut = 0;
    // Lines the file did not take, and why (the first failure).
    int64_t FLostLines = 0;
    std::string FLostReason;
};

} // namespace ledboard

#pragma once
// What the status server reads of the running program: plain copies taken on
// the main thread, so the server never holds a pointer into the engine or
// the windows and a page request never touches a live object.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ledboard {

// The board's 192 x 32 dots in band layout (eight columns per byte, band by
// band, each band one byte per row), as the engine's frame holds them.
constexpr int StatusBoardColumns = 192;
constexpr int StatusBoardRows = 32;
constexpr std::size_t StatusFrameBytes = StatusBoardColumns / 8 * StatusBoardRows;
using DotFrame = std::array<uint8_t, StatusFrameBytes>;

struct LinkSnapshot {
    bool Driven = false; // TablicaLED=1
    std::string Port;    // as the settings name it
    bool PortOpen = false;
    bool Answering = false;   // the board acknowledged its last frames
    bool Silent = false;      // frames in a row went unanswered
    std::string State;        // "port open", "board answering", ... ("off" when not driven)
    int64_t StateSinceMs = 0; // wall clock of the last change of State
    int64_t LastAckMs = -1;   // wall clock of the last acknowledgement, ms since the epoch
    uint64_t FramesSent = 0;
    uint64_t Unanswered = 0; // frames without an acknowledgement, all told
    uint64_t Reconnects = 0; // times the port came back after it was lost

    // One word for the state, as /metrics and /status.json name it: "off",
    // "port_lost", "answering", "not_answering" or "port_open" (open, no
    // answer yet).
    const char* StateName() const {
        if (!Driven)
            return "off";
        if (!PortOpen)
            return "port_lost";
        if (Answering)
            return "answering";
        return Silent ? "not_answering" : "port_open";
    }
    // Why the drivers see nothing the program draws ("not_driven",
    // "port_lost", "not_answering"); empty while the board is fed.
    const char* DarkReason() const {
        if (!Driven)
            return "not_driven";
        if (!PortOpen)
            return "port_lost";
        return Silent && !Answering ? "not_answering" : "";
    }
};

// What one table shows, as the lines received for it say. Text is UTF-8.
struct TableEntry {
    int Table = 0;          // 1..8
    std::string LastLine;   // the last command line for that table, as received
    int64_t TimeMs = -1;    // wall clock of its receipt; -1 when none came
    std::string Shows;      // "content", "idle", "cleared"; empty before any of them
    int Bus = 0;            // bus number of the last job line, 0 for none
    std::string Job1, Job2; // its two job lines
    std::string Queue;      // the last queue list
};

struct LogEntry {
    int64_t TimeMs = 0; // wall clock
    std::string Text;   // UTF-8
};

struct StatusSnapshot {
    std::string Name; // the board's name ([Status] Name), UTF-8
    DotFrame Frame{};
    uint64_t FrameVersion = 0; // grows with every change of the frame
    int ServedTable = 0;
    bool IdleMode = false;
    LinkSnapshot Link;
    std::vector<TableEntry> Tables;
    std::map<std::string, uint64_t> LinesByKind; // "job", "queue", ..., "unknown"
    uint64_t Connections = 0;                    // command connections accepted, all told
    std::vector<LogEntry> LastLogLines;          // oldest first
    int64_t StartedMs = 0;                       // wall clock of the start
};

// The counters /metrics exports beyond the snapshot.
struct StatusCounters {
    std::map<std::string, uint64_t> FramesSentByKind; // "bitmap", "text", "other"
    uint64_t LineBytes = 0;                           // bytes written to the serial line
    int RingFill = 0;                                 // pictures waiting for the display thread
    int RingCapacity = 0;
    uint64_t RenderCount = 0; // drawings of the frame
    double RenderSeconds = 0; // their time, all told
    int OpenConnections = 0;  // command connections open now
    // Command connections closed at once, by reason.
    uint64_t RefusedNotAllowed = 0; // not in AllowFrom
    uint64_t RefusedTooMany = 0;    // MaxConnections open
    uint64_t LogLinesLeftOut = 0;   // log lines the log's limits kept out
};

// The program's side: both calls run on the main thread.
class StatusSource {
public:
    virtual ~StatusSource() = default;
    virtual StatusSnapshot Snapshot() const = 0;
    virtual StatusCounters Counters() const = 0;
};

} // namespace ledboard

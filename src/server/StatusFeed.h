#pragma once
// The program's side of the status server: counts what arrives (lines by
// kind, connections, log lines, drawing time) and takes the snapshots the
// server asks for from wherever the program keeps its state. The host (the
// tool window or the service) sets the readers and calls the Note functions;
// everything runs on the main thread.

#include "StatusSnapshot.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace ledboard {

class BoardLink;

class StatusFeed : public StatusSource {
public:
    // Log lines the page shows.
    static constexpr std::size_t LogLinesKept = 30;

    StatusFeed();

    // The board's name, as the page, the JSON and the metrics give it.
    std::string BoardName;

    // --- Readers; any may stay unset.
    std::function<const std::vector<uint8_t>*()> Frame; // 768 bytes in band layout
    std::function<int()> ServedTable;
    std::function<bool()> IdleMode;
    std::function<bool()> Driven;
    std::function<std::string()> PortName;
    std::function<bool()> PortOpen;
    std::function<std::string()> LinkState; // "" when not driven
    std::function<const BoardLink*()> Link;
    std::function<int()> Reopens;
    std::function<int()> RingFill;
    std::function<int()> OpenConnections;
    std::function<uint64_t()> RefusedNotAllowed; // connections not in AllowFrom
    std::function<uint64_t()> RefusedTooMany;    // connections beyond MaxConnections
    std::function<uint64_t()> LogLinesLeftOut;   // kept out of the log by its limits
    int RingCapacity = 0;

    // --- What the host reports.
    // A command line as handled (Windows-1250), before it is dispatched.
    void NoteLine(const std::string& line);
    void NoteConnection() { ++FConnections; }
    // A log message as the event log got it (Windows-1250).
    void NoteLog(const std::string& message);
    // Time a drawing command took, content and frame.
    void NoteRender(double seconds);
    // The board link's state changed: the page says since when.
    void NoteLinkChange();

    // "job", "queue", "ready", "idle", "time", "clear", "unknown": the kind of
    // a command line, as the lines_received counters name it.
    static std::string LineKind(const std::string& line);
    // True for the kinds that draw the frame.
    static bool Draws(const std::string& kind);

    StatusSnapshot Snapshot() const override;
    StatusCounters Counters() const override;

private:
    std::map<std::string, uint64_t> FLinesByKind;
    std::vector<TableEntry> FTables; // the lines as received (program text)
    uint64_t FConnections = 0;
    std::deque<LogEntry> FLog;
    uint64_t FRenderCount = 0;
    double FRenderSeconds = 0;
    int64_t FStartedMs = 0;
    int64_t FLinkSinceMs = 0;
    // The frame last seen and its version: a snapshot that finds other dots
    // counts a new version.
    mutable DotFrame FLastFrame{};
    mutable uint64_t FFrameVersion = 0;
};

} // namespace ledboard

/*
 * Turns the lines, log messages and events the host reports into counters and one record per
 * table, and joins them with live board state when a snapshot is asked for. NoteLine classifies a
 * line through LineKind and then updates the table it names. Snapshot and Counters fetch live
 * state through callbacks, with a fallback for each one left unset. Table texts stay in the
 * program's encoding until Snapshot converts its copies, while log messages are converted on
 * arrival.
 */
#include "StatusFeed.h"

#include "BoardLink.h"
#include "CommandProtocol.h"
#include "Windows1250.h"

#include <QDateTime>
#include <algorithm>

namespace ledboard {
namespace {

std::string Utf8(const std::string& windows1250) {
    return FromWindows1250(windows1250).toStdString();
}

constexpr int TableCount = 8;

} // namespace

StatusFeed::StatusFeed()
    : FStartedMs(QDateTime::currentMSecsSinceEpoch()), FLinkSinceMs(FStartedMs) {
    // Table numbers start at 1 and indexes at 0: table 3 has slot 2.
    FTables.resize(TableCount);
    for (int table = 1; table <= TableCount; ++table)
        FTables[static_cast<std::size_t>(table - 1)].Table = table;
}

// Field 0 names the command; for a bitmap command field 2 tells which part it draws. The
// comparison is exact, so a different case gives "unknown".
std::string StatusFeed::LineKind(const std::string& line) {
    const std::string command = GetParam(line, 0);
    if (command == "CM_UpdateDisplayBitmap") {
        const std::string part = GetParam(line, 2);
        if (part == "Job")
            return "job";
        if (part == "Queue")
            return "queue";
        if (part == "Ready")
            return "ready";
        return "unknown";
    }
    if (command == "CM_StartDisplayIdle")
        return "idle";
    if (command == "CM_SetDisplayTime")
        return "time";
    if (command == "CM_ClearTable")
        return "clear";
    return "unknown";
}

bool StatusFeed::Draws(const std::string& kind) {
    return kind == "job" || kind == "queue" || kind == "ready" || kind == "clear" || kind == "idle";
}

void StatusFeed::NoteLine(const std::string& line) {
    if (line.empty())
        return;
    const std::string kind = LineKind(line);
    // Counted before the table number is checked, so a line for table 9 still shows up in the
    // counters. A bitmap command with an unknown part goes further and is kept as the table's last
    // line.
    ++FLinesByKind[kind];
    // The table status list as the dispatcher keeps it: every known command
    // with a table number 1..8, served or not.
    if (kind == "unknown" && GetParam(line, 0) != "CM_UpdateDisplayBitmap")
        return;
    // A missing, unreadable or out-of-range number ends here, which keeps the index below within
    // FTables.
    const auto table = ReadNumberField(GetParam(line, 1));
    if (!table || *table < 1 || *table > TableCount)
        return;
    TableEntry& entry = FTables[static_cast<std::size_t>(*table - 1)];
    // Kept as received; converted when a page asks, not with every line.
    entry.LastLine = line;
    entry.TimeMs = QDateTime::currentMSecsSinceEpoch();
    // What the table shows, as far as its lines tell: the ready list is
    // left out, since job lines move buses in and out of it.
    if (kind == "job" || kind == "queue" || kind == "ready")
        entry.Shows = "content";
    if (kind == "job") {
        // Only the low 16 bits are kept: 65541 becomes 5. A field that is no number gives 0.
        entry.Bus = ReadNumberField(GetParam(line, 3)).value_or(0) & 0xFFFF;
        entry.Job1 = GetParam(line, 4);
        entry.Job2 = GetParam(line, 5);
    } else if (kind == "queue") {
        // The job fields stay as they are, as the queue does on a job line; a clear or idle line
        // empties them all.
        entry.Queue = GetParam(line, 3);
    } else if (kind == "clear" || kind == "idle") {
        entry.Shows = kind == "clear" ? "cleared" : "idle";
        entry.Bus = 0;
        entry.Job1.clear();
        entry.Job2.clear();
        entry.Queue.clear();
    }
}

void StatusFeed::NoteLog(const std::string& message) {
    FLog.push_back({QDateTime::currentMSecsSinceEpoch(), Utf8(message)});
    // The oldest entry goes first: the 31st message pushes out the first.
    while (FLog.size() > LogLinesKept)
        FLog.pop_front();
}

// Keeps a count and a sum, from which a reader can work out the mean: three draws of 0.02 s leave
// 3 and 0.06.
void StatusFeed::NoteRender(double seconds) {
    ++FRenderCount;
    FRenderSeconds += seconds;
}

void StatusFeed::NoteLinkChange() {
    FLinkSinceMs = QDateTime::currentMSecsSinceEpoch();
}

StatusSnapshot StatusFeed::Snapshot() const {
    StatusSnapshot s;
    s.Name = BoardName;
    // With no reader, or a null frame, the version stays where it was.
    if (const std::vector<uint8_t>* frame = Frame ? Frame() : nullptr) {
        std::copy_n(frame->begin(), std::min(frame->size(), s.Frame.size()), s.Frame.begin());
        // Frames are compared only when a snapshot is taken. Dots that change and change back
        // between two snapshots do not raise the version, and several changes in between raise it
        // by one.
        if (s.Frame != FLastFrame) {
            FLastFrame = s.Frame;
            ++FFrameVersion;
        }
    }
    s.FrameVersion = FFrameVersion;
    s.ServedTable = ServedTable ? ServedTable() : 0;
    // The test before the call matters: calling an empty std::function throws
    // std::bad_function_call. The other readers are guarded in the same way.
    s.IdleMode = IdleMode && IdleMode();
    LinkSnapshot& l = s.Link;
    l.Driven = Driven && Driven();
    l.Port = PortName ? PortName() : std::string();
    l.PortOpen = PortOpen && PortOpen();
    l.State = LinkState ? LinkState() : std::string();
    // Overrides whatever the LinkState reader returned.
    if (!l.Driven)
        l.State = "off";
    l.StateSinceMs = FLinkSinceMs;
    if (const BoardLink* link = Link ? Link() : nullptr) {
        const LinkCounters& c = link->Counters();
        l.Answering = link->Answering();
        l.Silent = link->Silent();
        l.LastAckMs = c.LastAckMs.load();
        l.FramesSent = c.BitmapFrames.load() + c.TextFrames.load() + c.OtherFrames.load();
        l.Unanswered = c.Unanswered.load();
    }
    l.Reconnects = Reopens ? static_cast<uint64_t>(Reopens()) : 0;
    s.Tables = FTables;
    // Works on the snapshot's copies. Converting FTables itself would run text that is already
    // UTF-8 through the conversion again at the next snapshot.
    for (TableEntry& table : s.Tables)
        for (std::string* text : {&table.LastLine, &table.Job1, &table.Job2, &table.Queue})
            *text = Utf8(*text);
    s.LinesByKind = FLinesByKind;
    s.Connections = FConnections;
    s.LastLogLines.assign(FLog.begin(), FLog.end());
    s.StartedMs = FStartedMs;
    return s;
}

StatusCounters StatusFeed::Counters() const {
    StatusCounters c;
    // Without a link the frame counts by kind and the byte count are not filled in, while the
    // values below are set regardless.
    if (const BoardLink* link = Link ? Link() : nullptr) {
        const LinkCounters& counts = link->Counters();
        c.FramesSentByKind = {{"bitmap", counts.BitmapFrames.load()},
                              {"text", counts.TextFrames.load()},
                              {"other", counts.OtherFrames.load()}};
        c.LineBytes = counts.BytesWritten.load();
    }
    c.RingFill = RingFill ? RingFill() : 0;
    c.RingCapacity = RingCapacity;
    c.RenderCount = FRenderCount;
    c.RenderSeconds = FRenderSeconds;
    c.OpenConnections = OpenConnections ? OpenConnections() : 0;
    c.RefusedNotAllowed = RefusedNotAllowed ? RefusedNotAllowed() : 0;
    c.RefusedTooMany = RefusedTooMany ? RefusedTooMany() : 0;
    c.LogLinesLeftOut = LogLinesLeftOut ? LogLinesLeftOut() : 0;
    return c;
}

} // namespace ledboard

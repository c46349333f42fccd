/*
 * Turns one status snapshot into a compact JSON document and computes the short text that
 * identifies a frame's content. The document is built in parts (program, frame, link, dark reason,
 * tables, line counts, log) that are joined into one object at the end. Nothing is kept between
 * calls, so the output follows from the arguments and the local time rules used to write times.
 * Times that have not happened become null, and counters pass through doubles because JSON numbers
 * are read that way.
 */
#include "StatusJson.h"

#include "IsoTime.h"
#include "MetricsText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <bit>
#include <cstdio>

namespace ledboard {
namespace {

// Negative milliseconds stand for "not yet" and become null, which the page's script shows as
// "never"; 0 is still a real time.
QJsonValue TimeOrNull(int64_t ms) {
    if (ms < 0)
        return QJsonValue::Null;
    return QString::fromStdString(IsoLocalTime(ms));
}

// The size is passed along, so a zero byte inside the text does not cut it short. Bytes that are
// not valid UTF-8 turn into replacement characters, which keeps the document valid JSON.
QString Text(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// Counters as JSON numbers: doubles hold them exactly up to 2^53.
double Count(uint64_t value) {
    return static_cast<double>(value);
}

} // namespace

std::string FrameHash(const DotFrame& frame) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (uint8_t byte : frame) {
        // The XOR has to come before the multiplication; the other order is plain FNV-1 and gives
        // different hashes. The product is meant to wrap at 64 bits, which unsigned arithmetic
        // guarantees.
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    // Sixteen digits and the terminating zero.
    char text[17];
    // Padding with zeros keeps the width fixed: a hash of 0xab is written as fourteen zeros and
    // "ab".
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

QByteArray StatusJson(const StatusSnapshot& snapshot, int64_t nowMs, int eventStreams) {
    QJsonObject program{{"version", LEDBOARD_VERSION}, {"started", TimeOrNull(snapshot.StartedMs)}};
    // The division is done in integers before the conversion, so uptime comes in whole seconds:
    // 12999 ms gives 12.
    if (nowMs >= 0)
        program["uptime_seconds"] = static_cast<double>((nowMs - snapshot.StartedMs) / 1000);

    int litDots = 0;
    // Each set bit counts as one lit dot: a byte of 0x05 adds 2.
    for (uint8_t byte : snapshot.Frame)
        litDots += std::popcount(byte);
    const QJsonObject frame{{"version", Count(snapshot.FrameVersion)},
                            {"hash", QString::fromStdString(FrameHash(snapshot.Frame))},
                            {"lit_dots", litDots},
                            {"columns", StatusBoardColumns},
                            {"rows", StatusBoardRows}};

    const LinkSnapshot& l = snapshot.Link;
    const QJsonObject link{{"driven", l.Driven},
                           {"port", Text(l.Port)},
                           {"open", l.PortOpen},
                           {"answering", l.Answering},
                           {"state", Text(l.State)},
                           {"state_name", l.StateName()},
                           {"since", TimeOrNull(l.StateSinceMs)},
                           {"last_ack", TimeOrNull(l.LastAckMs)},
                           {"frames_sent", Count(l.FramesSent)},
                           {"unanswered", Count(l.Unanswered)},
                           {"reconnects", Count(l.Reconnects)}};

    // The board gets nothing the program draws: said once, with why and
    // since when, so neither the page nor a script has to work it out.
    QJsonValue dark = QJsonValue::Null;
    // An empty reason means the board is not dark, and the field stays null; the page's script
    // tests just that to hide its banner. The reason's text is also the key by which the script
    // picks its wording.
    if (const std::string reason = l.DarkReason(); !reason.empty())
        dark = QJsonObject{{"reason", QString::fromStdString(reason)},
                           {"since", TimeOrNull(l.StateSinceMs)}};

    QJsonArray tables;
    for (const TableEntry& entry : snapshot.Tables)
        tables.append(QJsonObject{{"table", entry.Table},
                                  {"last_line", Text(entry.LastLine)},
                                  {"time", TimeOrNull(entry.TimeMs)},
                                  {"shows", Text(entry.Shows)},
                                  {"bus", entry.Bus},
                                  {"job1", Text(entry.Job1)},
                                  {"job2", Text(entry.Job2)},
                                  {"queue", Text(entry.Queue)}});

    QJsonObject lines;
    // Listing the known kinds at 0 first keeps their fields present before any such line has
    // arrived, so a reader need not check for them.
    for (const char* kind : CommandLineKinds)
        lines[QLatin1String(kind)] = 0;
    uint64_t total = 0;
    // Real counts replace the zeros above, and a kind missing from the list would still get a
    // field of its own. The sum is kept as an integer and converted once, after the loop.
    for (const auto& [kind, count] : snapshot.LinesByKind) {
        lines[QString::fromStdString(kind)] = Count(count);
        total += count;
    }
    lines["total"] = Count(total);

    QJsonArray log;
    // Time and text are joined into one string with the message last; the page's filter for
    // disconnect lines matches on the end of that string.
    for (const LogEntry& entry : snapshot.LastLogLines)
        log.append(Text(IsoLocalTime(entry.TimeMs) + " " + entry.Text));

    const QJsonObject status{{"name", Text(snapshot.Name)},
                             {"program", program},
                             {"served_table", snapshot.ServedTable},
                             {"idle", snapshot.IdleMode},
                             {"frame", frame},
                             {"link", link},
                             {"dark", dark},
                             {"tables", tables},
                             {"lines_received", lines},
                             {"connections", Count(snapshot.Connections)},
                             {"event_streams", eventStreams},
                             {"log", log}};
    // Compact output has no line breaks, and those inside texts are escaped, so the whole document
    // is a single line.
    return QJsonDocument(status).toJson(QJsonDocument::Compact);
}

} // namespace ledboard

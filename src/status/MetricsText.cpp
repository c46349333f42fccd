/*
 * Writes the program's counters and states in the Prometheus text format. MetricsText fills one
 * MetricsWriter from top to bottom, each metric as a Family call followed by its samples, and
 * takes the finished text out at the end. The figures come from the three structures the caller
 * passes in; only the process figures are read here, at the time of the call. Fixed lists of kinds
 * and states decide which labelled series appear, so the set stays the same from one scrape to the
 * next.
 */
#include "MetricsText.h"

#include "ProcessStats.h"

#include <cstdio>

namespace ledboard {
namespace {

// Only kinds listed here are written; a count under another kind in FramesSentByKind would not
// show up.
constexpr const char* FrameKinds[] = {"bitmap", "text", "other"};
// Compared as text with LinkSnapshot::StateName(), so the spelling must match: a state missing
// here would leave every series at 0.
constexpr const char* LinkStateNames[] = {"off", "port_open", "answering", "not_answering",
                                          "port_lost"};

class MetricsWriter {
public:
    // Must come once per metric, before its samples, and the samples of one metric must stay
    // together, as the format asks. `help` is written without escaping, so it must not contain a
    // line break or a backslash.
    void Family(const char* name, const char* type, const char* help) {
        FText += "# HELP ";
        FText += name;
        FText += ' ';
        FText += help;
        FText += "\n# TYPE ";
        FText += name;
        FText += ' ';
        FText += type;
        FText += '\n';
    }
    void Sample(const std::string& name, double value, const std::string& labels = {}) {
        FText += name;
        // `labels` is the ready text from Label; empty means no braces at all. The result looks
        // like ledboard_link_state{state="off"} 1.
        if (!labels.empty())
            FText += '{' + labels + '}';
        // 17 significant digits bring any double back unchanged. The longest such number has 24
        // characters, so with the space, the line feed and the closing zero it fits in 40.
        char number[40];
        std::snprintf(number, sizeof number, " %.17g\n", value);
        FText += number;
    }
    // Counts pass through double, which is exact up to 2^53. An argument that is neither double
    // nor uint64_t, such as an int, would be ambiguous between the two overloads, so calls with
    // other types need a cast.
    void Sample(const std::string& name, uint64_t value, const std::string& labels = {}) {
        Sample(name, static_cast<double>(value), labels);
    }
    // Moves the text out, so it is meant as the last call on a writer.
    std::string Take() { return std::move(FText); }

private:
    std::string FText;
};

// The board's name comes from the settings: a quote, a backslash or a line
// break in it must not break the format.
std::string Label(const char* name, const std::string& value) {
    // Builds one name="value" pair. A value of A"1 is written as "A\"1", and a backslash is
    // doubled.
    std::string text = std::string(name) + "=\"";
    for (char c : value) {
        if (c == '"' || c == '\\')
            text += '\\';
        if (c == '\n') {
            // The line feed becomes two characters, a backslash and an n; `continue` keeps the
            // real one out, which would end the sample in the middle.
            text += "\\n";
            continue;
        }
        text += c;
    }
    return text + '"';
}

} // namespace

std::string MetricsText(const StatusSnapshot& snapshot, const StatusCounters& counters,
                        const ServerCounters& server) {
    MetricsWriter out;
    out.Family("ledboard_build_info", "gauge", "The program's version, as a label; always 1.");
    out.Sample("ledboard_build_info", 1.0, Label("version", LEDBOARD_VERSION));
    out.Family("ledboard_board_info", "gauge", "The board's name ([Status] Name); always 1.");
    out.Sample("ledboard_board_info", 1.0, Label("name", snapshot.Name));

    // Every kind from the start: a rate over a series that appears later
    // misses its first lines, and an alert cannot look at what is absent.
    out.Family("ledboard_command_lines_received_total", "counter",
               "Command lines received, by command kind (unknown: no command matched).");
    // Goes through the fixed list rather than the map, so a kind not received yet is written as 0.
    for (const char* kind : CommandLineKinds) {
        const auto found = snapshot.LinesByKind.find(kind);
        out.Sample("ledboard_command_lines_received_total",
                   found == snapshot.LinesByKind.end() ? uint64_t{0} : found->second,
                   Label("kind", kind));
    }
    out.Family("ledboard_connections_total", "counter", "Command connections accepted.");
    out.Sample("ledboard_connections_total", snapshot.Connections);
    out.Family("ledboard_connections_refused_total", "counter",
               "Command connections closed at once, by reason.");
    // Two samples under one Family, told apart by the reason label; a sum over the metric gives
    // all refusals.
    out.Sample("ledboard_connections_refused_total", counters.RefusedNotAllowed,
               Label("reason", "not_allowed"));
    out.Sample("ledboard_connections_refused_total", counters.RefusedTooMany,
               Label("reason", "connection_limit"));
    out.Family("ledboard_connections_open", "gauge", "Command connections open now.");
    out.Sample("ledboard_connections_open", static_cast<double>(counters.OpenConnections));
    out.Family("ledboard_log_lines_dropped_total", "counter",
               "Log lines left out to keep the log within its limits.");
    out.Sample("ledboard_log_lines_dropped_total", counters.LogLinesLeftOut);

    const LinkSnapshot& link = snapshot.Link;
    out.Family("ledboard_board_driven", "gauge",
               "1 while the program drives the board (TablicaLED=1).");
    out.Sample("ledboard_board_driven", link.Driven ? 1.0 : 0.0);
    out.Family("ledboard_port_open", "gauge", "1 while the board's serial port is open.");
    out.Sample("ledboard_port_open", link.PortOpen ? 1.0 : 0.0);
    out.Family("ledboard_board_answering", "gauge", "1 while the board acknowledges its frames.");
    out.Sample("ledboard_board_answering", link.Answering ? 1.0 : 0.0);
    out.Family("ledboard_link_state", "gauge",
               "The board link's state: 1 for the current one, 0 for the others.");
    // One series per state, since a sample can only carry a number. While the state is
    // "answering", that series is 1 and the others are 0.
    const std::string current = link.StateName();
    for (const char* state : LinkStateNames)
        out.Sample("ledboard_link_state", current == state ? 1.0 : 0.0, Label("state", state));
    out.Family("ledboard_last_ack_timestamp_seconds", "gauge",
               "Time of the board's last acknowledgement, seconds since the epoch; 0 before the "
               "first.");
    // A negative LastAckMs means no acknowledgement so far. Dividing by 1000.0 keeps the fraction:
    // 1500 ms becomes 1.5.
    out.Sample("ledboard_last_ack_timestamp_seconds",
               link.LastAckMs >= 0 ? static_cast<double>(link.LastAckMs) / 1000.0 : 0.0);
    out.Family("ledboard_frames_sent_total", "counter", "Frames written to the board, by kind.");
    for (const char* kind : FrameKinds) {
        const auto found = counters.FramesSentByKind.find(kind);
        out.Sample("ledboard_frames_sent_total",
                   found == counters.FramesSentByKind.end() ? uint64_t{0} : found->second,
                   Label("kind", kind));
    }
    out.Family("ledboard_serial_sent_bytes_total", "counter",
               "Bytes written to the board's serial line.");
    out.Sample("ledboard_serial_sent_bytes_total", counters.LineBytes);
    out.Family("ledboard_unanswered_frames_total", "counter",
               "Frames the board did not acknowledge in time.");
    out.Sample("ledboard_unanswered_frames_total", link.Unanswered);
    out.Family("ledboard_reconnects_total", "counter",
               "Times the serial port came back after it was lost.");
    out.Sample("ledboard_reconnects_total", link.Reconnects);

    out.Family("ledboard_ring_fill", "gauge", "Pictures waiting for the display thread.");
    out.Sample("ledboard_ring_fill", static_cast<double>(counters.RingFill));
    out.Family("ledboard_ring_capacity", "gauge", "Pictures the update ring holds.");
    out.Sample("ledboard_ring_capacity", static_cast<double>(counters.RingCapacity));
    out.Family("ledboard_render_seconds", "summary", "Time spent drawing the board's frame.");
    // A summary without quantiles has just these two samples, named after the family with _sum and
    // _count. Their increases divided give the mean time per drawing: 0.5 s over 100 drawings is 5
    // ms.
    out.Sample("ledboard_render_seconds_sum", counters.RenderSeconds);
    out.Sample("ledboard_render_seconds_count", counters.RenderCount);
    out.Family("ledboard_frame_changes_total", "counter", "Changes of the board's frame.");
    // The frame's version number serves as the counter of changes.
    out.Sample("ledboard_frame_changes_total", snapshot.FrameVersion);

    out.Family("ledboard_status_event_streams", "gauge", "Status page event streams open now.");
    out.Sample("ledboard_status_event_streams", static_cast<double>(server.EventStreams));
    out.Family("ledboard_status_streams_dropped_total", "counter",
               "Event streams closed because their client read too slowly.");
    out.Sample("ledboard_status_streams_dropped_total", server.StreamsDropped);
    out.Family("ledboard_status_requests_refused_total", "counter",
               "Status requests refused: malformed, too large, or too many connections.");
    out.Sample("ledboard_status_requests_refused_total", server.RequestsRefused);

    // The names every Prometheus client library uses, so that fleet-wide
    // queries and dashboards for processes work here too.
    out.Family("process_start_time_seconds", "gauge",
               "Start time of the process since the epoch, in seconds.");
    // Taken from the snapshot, so it is written even when the process figures below cannot be
    // read.
    out.Sample("process_start_time_seconds", static_cast<double>(snapshot.StartedMs) / 1000.0);
    // Without figures the whole group is left out, headers included; zeros would look like real
    // measurements.
    if (const std::optional<ProcessStats> process = ReadProcessStats()) {
        out.Family("process_cpu_seconds_total", "counter",
                   "Total user and system CPU time spent in seconds.");
        out.Sample("process_cpu_seconds_total", process->CpuSeconds);
        out.Family("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.");
        out.Sample("process_resident_memory_bytes", process->ResidentBytes);
        out.Family("process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.");
        out.Sample("process_virtual_memory_bytes", process->VirtualBytes);
        out.Family("process_open_fds", "gauge", "Number of open file descriptors.");
        out.Sample("process_open_fds", process->OpenFds);
        out.Family("process_max_fds", "gauge", "Maximum number of open file descriptors.");
        out.Sample("process_max_fds", process->MaxFds);
    }
    return out.Take();
}

} // namespace ledboard

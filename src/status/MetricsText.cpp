#include "MetricsText.h"

#include <cstdio>

namespace ledboard {
namespace {

class MetricsWriter {
public:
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
        if (!labels.empty())
            FText += '{' + labels + '}';
        char number[40];
        std::snprintf(number, sizeof number, " %.17g\n", value);
        FText += number;
    }
    void Sample(const std::string& name, uint64_t value, const std::string& labels = {}) {
        Sample(name, static_cast<double>(value), labels);
    }
    std::string Take() { return std::move(FText); }

private:
    std::string FText;
};

// Label values here are our own kind names, but escape them anyway: the
// format breaks on a quote or a backslash.
std::string Label(const char* name, const std::string& value) {
    std::string text = std::string(name) + "=\"";
    for (char c : value) {
        if (c == '"' || c == '\\')
            text += '\\';
        if (c == '\n') {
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
    out.Family("ledboard_lines_received_total", "counter",
               "Command lines received, by command kind.");
    uint64_t unknown = 0;
    for (const auto& [kind, count] : snapshot.LinesByKind) {
        if (kind == "unknown")
            unknown = count;
        else
            out.Sample("ledboard_lines_received_total", count, Label("kind", kind));
    }
    out.Family("ledboard_unknown_lines_total", "counter", "Command lines no command matched.");
    out.Sample("ledboard_unknown_lines_total", unknown);
    out.Family("ledboard_connections_total", "counter", "Command connections accepted.");
    out.Sample("ledboard_connections_total", snapshot.Connections);
    out.Family("ledboard_connections_open", "gauge", "Command connections open now.");
    out.Sample("ledboard_connections_open", static_cast<double>(counters.OpenConnections));

    out.Family("ledboard_frames_sent_total", "counter", "Frames written to the board, by kind.");
    for (const auto& [kind, count] : counters.FramesSentByKind)
        out.Sample("ledboard_frames_sent_total", count, Label("kind", kind));
    out.Family("ledboard_line_bytes_total", "counter", "Bytes written to the serial line.");
    out.Sample("ledboard_line_bytes_total", counters.LineBytes);
    out.Family("ledboard_unanswered_frames_total", "counter",
               "Frames the board did not acknowledge in time.");
    out.Sample("ledboard_unanswered_frames_total", snapshot.Link.Unanswered);
    out.Family("ledboard_reconnects_total", "counter",
               "Times the serial port came back after it was lost.");
    out.Sample("ledboard_reconnects_total", snapshot.Link.Reconnects);
    out.Family("ledboard_port_open", "gauge", "1 while the board's serial port is open.");
    out.Sample("ledboard_port_open", snapshot.Link.PortOpen ? 1.0 : 0.0);
    out.Family("ledboard_board_answering", "gauge", "1 while the board acknowledges its frames.");
    out.Sample("ledboard_board_answering", snapshot.Link.Answering ? 1.0 : 0.0);
    if (snapshot.Link.LastAckMs >= 0) {
        out.Family("ledboard_last_ack_timestamp_seconds", "gauge",
                   "Time of the board's last acknowledgement, seconds since the epoch.");
        out.Sample("ledboard_last_ack_timestamp_seconds",
                   static_cast<double>(snapshot.Link.LastAckMs) / 1000.0);
    }

    out.Family("ledboard_ring_fill", "gauge", "Pictures waiting for the display thread.");
    out.Sample("ledboard_ring_fill", static_cast<double>(counters.RingFill));
    out.Family("ledboard_ring_capacity", "gauge", "Pictures the update ring holds.");
    out.Sample("ledboard_ring_capacity", static_cast<double>(counters.RingCapacity));
    out.Family("ledboard_render_seconds", "summary", "Time spent drawing the board's frame.");
    out.Sample("ledboard_render_seconds_sum", counters.RenderSeconds);
    out.Sample("ledboard_render_seconds_count", counters.RenderCount);
    out.Family("ledboard_frame_changes_total", "counter", "Changes of the board's frame.");
    out.Sample("ledboard_frame_changes_total", snapshot.FrameVersion);

    out.Family("ledboard_status_event_streams", "gauge", "Status page event streams open now.");
    out.Sample("ledboard_status_event_streams", static_cast<double>(server.EventStreams));
    out.Family("ledboard_status_streams_dropped_total", "counter",
               "Event streams closed because their client read too slowly.");
    out.Sample("ledboard_status_streams_dropped_total", server.StreamsDropped);
    out.Family("ledboard_status_requests_refused_total", "counter",
               "Status requests refused: malformed, too large, or too many connections.");
    out.Sample("ledboard_status_requests_refused_total", server.RequestsRefused);
    out.Family("ledboard_start_time_seconds", "gauge",
               "Start of the program, seconds since the epoch.");
    out.Sample("ledboard_start_time_seconds", static_cast<double>(snapshot.StartedMs) / 1000.0);
    return out.Take();
}

} // namespace ledboard

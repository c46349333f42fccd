#pragma once
// /metrics: the Prometheus text exposition format (version 0.0.4).

#include "StatusSnapshot.h"

#include <string>

namespace ledboard {

// What the status server itself adds to the program's counters.
struct ServerCounters {
    int EventStreams = 0;         // open now
    uint64_t StreamsDropped = 0;  // closed because their client read too slowly
    uint64_t RequestsRefused = 0; // malformed, too large, too many connections
};

// The kinds of command lines, as the metrics and the JSON name them.
inline constexpr const char* CommandLineKinds[] = {"job",  "queue", "ready",  "idle",
                                                   "time", "clear", "unknown"};

std::string MetricsText(const StatusSnapshot& snapshot, const StatusCounters& counters,
                        const ServerCounters& server);

} // namespace ledboard

#pragma once
// The one way the status page, /status.json and its tools write a moment:
// ISO 8601, local time, whole seconds, with the offset from UTC
// ("2026-12-16T00:50:20+01:00"), so a reader in another zone, or one that
// compares it with the log, knows which moment it was.

#include <cstdint>
#include <string>

namespace ledboard {

// `ms` is wall clock, ms since the epoch.
std::string IsoLocalTime(int64_t ms);

} // namespace ledboard

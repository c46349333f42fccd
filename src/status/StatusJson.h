#pragma once
// /status.json: the page's facts with stable field names (the README lists
// them). Also the frame's fingerprint the page and its tests compare.

#include "StatusSnapshot.h"

#include <QByteArray>
#include <cstdint>
#include <string>

namespace ledboard {

// FNV-1a 64 of the frame's bytes as 16 hex digits: cheap, and equal frames
// give equal text in the page's DOM, the event stream and the JSON.
std::string FrameHash(const DotFrame& frame);

// The status document. `nowMs` (wall clock, ms since the epoch) gives the
// uptime; without it (-1) the uptime is left out, so that two documents of
// the same state compare equal.
QByteArray StatusJson(const StatusSnapshot& snapshot, int64_t nowMs, int eventStreams);

} // namespace ledboard

#pragma once
// How much a log line matters, as syslog numbers it: the journal files each
// line under its priority, so that "journalctl -p err" finds the errors.

namespace ledboard {

enum class LogPriority { Error = 3, Warning = 4, Info = 6 };

} // namespace ledboard

#pragma once
// The local time of day as "HH:mm:ss" (or date and time) for a text
// refreshed with every command line. The UTC clock plus the zone's offset: the offset (a look at
// the zone file) is looked up again at each new minute only, where a read of
// the local clock would check the zone file every time.

#include <QTimeZone>

#include <cstdint>
#include <functional>
#include <string>

namespace ledboard {

class LocalClock {
public:
    using UtcMilliseconds = std::function<int64_t()>;
    // The system's zone and clock.
    LocalClock();
    // A given zone and UTC clock (milliseconds since the epoch).
    LocalClock(QTimeZone zone, UtcMilliseconds now);

    std::string TimeText();
    // "2024-03-05 14:07:09", the time left out at exactly midnight (as the
    // log writes it).
    std::string DateTimeText();

private:
    // Local seconds since the epoch, the offset looked up once a minute.
    int64_t LocalSeconds();

    bool FSystemZone;
    QTimeZone FZone;
    UtcMilliseconds FNow;
    int64_t FOffsetSeconds = 0;
    int64_t FOffsetUntil = INT64_MIN; // ms since the epoch: the next minute
};

} // namespace ledboard

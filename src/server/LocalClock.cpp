/*
 * Formats local time from a UTC millisecond clock plus a cached zone offset. Both text methods go
 * through LocalSeconds, which refreshes the offset when the clock leaves the minute it was looked
 * up for, and then split the result into days and seconds by floor division.
 */
#include "LocalClock.h"

#include <QDateTime>

#include <chrono>
#include <cstdio>

namespace ledboard {

namespace {

constexpr int64_t MillisecondsPerMinute = 60 * 1000;
constexpr int64_t SecondsPerDay = 24 * 60 * 60;

int64_t SystemUtcNow() {
    return QDateTime::currentMSecsSinceEpoch();
}

// Rounds down where C++ division rounds toward zero, so times before 1970 work too: -1 / 1000
// gives 0, and since 0 > -1 the result becomes -1.
int64_t FloorDivide(int64_t value, int64_t divisor) {
    const int64_t quotient = value / divisor;
    return quotient * divisor > value ? quotient - 1 : quotient;
}

} // namespace

LocalClock::LocalClock() : FSystemZone(true), FNow(SystemUtcNow) {}

LocalClock::LocalClock(QTimeZone zone, UtcMilliseconds now)
    : FSystemZone(false), FZone(std::move(zone)), FNow(std::move(now)) {}

int64_t LocalClock::LocalSeconds() {
    const int64_t now = FNow();
    // The second test catches a clock that was set back. On the first call FOffsetUntil is
    // INT64_MIN, so the first test is already true and the subtraction, which would overflow, is
    // not evaluated.
    if (now >= FOffsetUntil || now < FOffsetUntil - MillisecondsPerMinute) {
        // Zones change their offset on whole minutes; the system zone itself
        // may have been changed meanwhile.
        if (FSystemZone)
            FZone = QTimeZone::systemTimeZone();
        FOffsetSeconds = FZone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(now, QTimeZone::utc()));
        // At 125000 ms this gives (2 + 1) * 60000 = 180000, so the offset serves from 120000 up to
        // 179999.
        FOffsetUntil = (FloorDivide(now, MillisecondsPerMinute) + 1) * MillisecondsPerMinute;
    }
    return FloorDivide(now, 1000) + FOffsetSeconds;
}

std::string LocalClock::TimeText() {
    const int64_t local = LocalSeconds();
    // Seconds since local midnight, never negative: -1 lies in day -1 and gives -1 + 86400 =
    // 86399, or 23:59:59.
    const int64_t second = local - FloorDivide(local, SecondsPerDay) * SecondsPerDay;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(second / 3600),
                  static_cast<int>(second / 60 % 60), static_cast<int>(second % 60));
    return text;
}

std::string LocalClock::DateTimeText() {
    const int64_t local = LocalSeconds();
    const int64_t day = FloorDivide(local, SecondsPerDay);
    const int64_t second = local - day * SecondsPerDay;
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day}}};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    if (second == 0)
        return text;
    char time[16];
    std::snprintf(time, sizeof time, " %02d:%02d:%02d", static_cast<int>(second / 3600),
                  static_cast<int>(second / 60 % 60), static_cast<int>(second % 60));
    return std::string(text) + time;
}

} // namespace ledboard

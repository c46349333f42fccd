#include "LocalClock.h"

#include <QDateTime>

#include <cstdio>

namespace ledboard {

namespace {

constexpr int64_t MillisecondsPerMinute = 60 * 1000;
constexpr int64_t SecondsPerDay = 24 * 60 * 60;

int64_t SystemUtcNow() {
    return QDateTime::currentMSecsSinceEpoch();
}

int64_t FloorDivide(int64_t value, int64_t divisor) {
    const int64_t quotient = value / divisor;
    return quotient * divisor > value ? quotient - 1 : quotient;
}

} // namespace

LocalClock::LocalClock() : FSystemZone(true), FNow(SystemUtcNow) {}

LocalClock::LocalClock(QTimeZone zone, UtcMilliseconds now)
    : FSystemZone(false), FZone(std::move(zone)), FNow(std::move(now)) {}

std::string LocalClock::TimeText() {
    const int64_t now = FNow();
    if (now >= FOffsetUntil || now < FOffsetUntil - MillisecondsPerMinute) {
        // Zones change their offset on whole minutes; the system zone itself
        // may have been changed meanwhile.
        if (FSystemZone)
            FZone = QTimeZone::systemTimeZone();
        FOffsetSeconds = FZone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(now, QTimeZone::utc()));
        FOffsetUntil = (FloorDivide(now, MillisecondsPerMinute) + 1) * MillisecondsPerMinute;
    }
    const int64_t local = FloorDivide(now, 1000) + FOffsetSeconds;
    const int64_t second = local - FloorDivide(local, SecondsPerDay) * SecondsPerDay;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(second / 3600),
                  static_cast<int>(second / 60 % 60), static_cast<int>(second % 60));
    return text;
}

} // namespace ledboard

/*
 * Writes a moment as local time with the UTC offset in force at that moment, not the one in force
 * now.
 */
#include "IsoTime.h"

#include <QDateTime>
#include <cstdio>
#include <cstdlib>

namespace ledboard {

std::string IsoLocalTime(int64_t ms) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
    const int offsetMinutes = local.offsetFromUtc() / 60;
    char offset[16];
    // The sign is printed separately: -30 minutes has 0 hours, which would lose it.
    std::snprintf(offset, sizeof offset, "%c%02d:%02d", offsetMinutes < 0 ? '-' : '+',
                  std::abs(offsetMinutes) / 60, std::abs(offsetMinutes) % 60);
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString() + offset;
}

} // namespace ledboard

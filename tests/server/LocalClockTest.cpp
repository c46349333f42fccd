// The table status clock: the zone offset is read once a minute, and the
// time shown still follows the zone across an offset change.
#include "LocalClock.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace ledboard;

namespace {

TEST(LocalClock, FollowsTheZoneAcrossAnOffsetChange) {
    const QTimeZone warsaw("Europe/Warsaw");
    if (!warsaw.isValid())
        GTEST_SKIP() << "no zone data";
    // Summer time began on 2026-03-29 at 01:00 UTC (02:00 became 03:00).
    const int64_t change =
        QDateTime(QDate(2026, 3, 29), QTime(1, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    int64_t now = change - 61 * 1000;
    LocalClock clock(warsaw, [&] { return now; });
    const struct {
        int64_t Step;
        const char* Text;
    } reads[] = {{0, "01:58:59"}, {1000, "01:59:00"},        {59999, "01:59:59"},
                 {1, "03:00:00"}, {3600 * 1000, "04:00:00"}, {-7200 * 1000, "01:00:00"}};
    for (const auto& read : reads) {
        now += read.Step;
        EXPECT_EQ(clock.TimeText(), read.Text) << "at " << now - change << " ms";
    }
}

} // namespace

// The table status clock: the zone offset is read once a minute, and the
// time shown still follows the zone across an offset change.
#include "LocalClock.h"
#include "EventLog.h"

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

TEST(LocalClock, DateTimeTextIsTheLogsFormInTheZone) {
    const QTimeZone warsaw("Europe/Warsaw");
    if (!warsaw.isValid())
        GTEST_SKIP() << "no zone data";
    int64_t now = 0;
    LocalClock clock(warsaw, [&] { return now; });
    // Local times either side of a new year and of midnight, as the log
    // writes them (the time left out at exactly midnight).
    for (const QDateTime& local : {QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59), warsaw),
                                   QDateTime(QDate(2026, 1, 1), QTime(0, 0), warsaw),
                                   QDateTime(QDate(2026, 7, 4), QTime(14, 7, 9), warsaw),
                                   QDateTime(QDate(1969, 12, 31), QTime(22, 30, 5), warsaw)}) {
        now = local.toMSecsSinceEpoch();
        EXPECT_EQ(clock.DateTimeText(), EventLog::DateTimeText(local)) << now;
    }
}

} // namespace

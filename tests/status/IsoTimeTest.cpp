// Moments on the status page: local time with the zone's offset at that
// moment, summer time and half-hour zones included.
#include "IsoTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

using namespace ledboard;

namespace {

struct ZoneCase {
    const char* Zone;
    int64_t Ms;
    const char* Text;
};

class IsoTimeTest : public testing::TestWithParam<ZoneCase> {
protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        FOldZone = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("TZ", GetParam().Zone, 1);
        ::tzset();
    }
    void TearDown() override {
        if (FOldZone)
            ::setenv("TZ", FOldZone->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> FOldZone;
};

TEST_P(IsoTimeTest, WritesLocalTimeWithItsOffset) {
    EXPECT_EQ(IsoLocalTime(GetParam().Ms), GetParam().Text);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, IsoTimeTest,
    testing::Values(ZoneCase{"UTC", 1700000000123, "2023-11-14T22:13:20+00:00"},
                    ZoneCase{"Europe/Warsaw", 1700000000123, "2023-11-14T23:13:20+01:00"},
                    ZoneCase{"Europe/Warsaw", 1690000000000, "2023-07-22T06:26:40+02:00"},
                    ZoneCase{"America/St_Johns", 1700000000000, "2023-11-14T18:43:20-03:30"},
                    // The last second before midnight stays on its day.
                    ZoneCase{"Europe/Warsaw", 1702594799999, "2023-12-14T23:59:59+01:00"}));

} // namespace

// The quiet switch on the command line: a first argument with "PC" in it,
// in any letter case and with any prefix a shortcut may give it, unless the
// argument is one of the program's own options.
#include "ProgramOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ledboard;

namespace {

struct QuietCase {
    std::vector<std::string> Args; // after the program's name
    bool Quiet;
    bool Refused;
};

class QuietSwitch : public ::testing::TestWithParam<QuietCase> {};

TEST_P(QuietSwitch, FollowsTheFirstArgument) {
    const QuietCase& c = GetParam();
    std::vector<std::string> args{"ledboard"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const ProgramOptions options = ParseProgramOptions(args);
    EXPECT_EQ(options.Quiet, c.Quiet);
    EXPECT_EQ(!options.Error.empty(), c.Refused) << options.Error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuietSwitch,
    ::testing::Values(QuietCase{{"PC"}, true, false}, QuietCase{{"pc"}, true, false},
                      QuietCase{{"-PC"}, true, false}, QuietCase{{"/pc"}, true, false},
                      QuietCase{{"xPCx"}, true, false}, QuietCase{{"--pC"}, true, false},
                      QuietCase{{"-PC", "--headless"}, true, false}, QuietCase{{}, false, false},
                      QuietCase{{"P C"}, false, false}, QuietCase{{"-P"}, false, true},
                      // Only the first argument counts.
                      QuietCase{{"--headless", "PC"}, false, false},
                      QuietCase{{"--headless", "-PC"}, false, true},
                      // Own options, whose values hold "pc", stay options.
                      QuietCase{{"--settings", "/srv/pc/ledboard.INI"}, false, false},
                      QuietCase{{"-display", "pc7:0"}, false, false},
                      QuietCase{{"--log", "PC.log", "--headless"}, false, false}));

TEST(QuietSwitchOptions, TheOptionsAfterTheSwitchStillApply) {
    const ProgramOptions options =
        ParseProgramOptions({"ledboard", "-PC", "--settings", "/srv/pc.INI", "--headless"});
    EXPECT_TRUE(options.Quiet);
    EXPECT_TRUE(options.Headless);
    EXPECT_EQ(options.SettingsFile, "/srv/pc.INI");
}

} // namespace

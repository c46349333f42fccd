// The settings check over real files: broken settings files each give their
// one problem and exit code 1; a good one gives 0 and lists every key with
// where its value came from.
#include "ConfigCheck.h"

#include "IniFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace ledboard;
namespace fs = std::filesystem;

namespace {

// Runs the settings check on files made in a temporary folder of each test's own and compares what
// it returns with what it prints. The table of settings files goes through one parameterised test:
// a row's Make writes the file and returns its path, then CheckSettingsFile and PrintConfigCheck
// both run on that path and must tell of the same problem. The other tests take the printed text
// apart by line, try a missing and an empty file with SettingsOrigin::Default, and call
// UnreadableValues on settings held in memory. Layouts and fonts that a test changes are copied
// out of DataDir first, so the bundled ones stay as they are.
const std::string DataDir = LEDBOARD_DATA_DIR;

// PrintConfigCheck's output and exit code.
struct Printed {
    // ExitCode starts at -1, which is neither of the codes the tests expect (0 and 1), so a result
    // that was never filled in cannot pass for a real one.
    std::string Text;
    int ExitCode = -1;
};

// Catches the output in memory by handing PrintConfigCheck a stream from open_memstream. The
// origin matters for a missing file: with Default the problem line also says that the program
// would run on the defaults.
Printed Print(const std::string& settings, SettingsOrigin origin = SettingsOrigin::Given) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = ::open_memstream(&buffer, &size);
    Printed printed;
    printed.ExitCode = PrintConfigCheck(settings, out, origin);
    // The stream sets buffer and size only on a flush or close, so the close has to come before
    // the text is copied. The memory stays the caller's after that, hence the free below.
    std::fclose(out);
    // Copies by length rather than up to the first zero byte, so the whole output is kept.
    printed.Text.assign(buffer, size);
    std::free(buffer);
    return printed;
}

// A copy of the bundled layout and its fonts in dir/layouts and dir/fonts;
// returns the layout's path.
std::string CopyLayout(const TempDir& dir) {
    // The folder must exist before the copy: given a target that is no folder, fs::copy would make
    // a plain file called "layouts" instead of putting default.ini inside it.
    fs::create_directories(dir.Path() / "layouts");
    fs::copy(DataDir + "/layouts/default.ini", dir.Path() / "layouts");
    // Copying a folder without options creates the target and takes the files directly in it, but
    // not its subfolders. The fonts go beside "layouts" because the layout's fonts are looked up
    // there: the font rows below spoil one in this folder and expect the check to notice.
    fs::copy(DataDir + "/fonts", dir.Path() / "fonts");
    return dir.File("layouts/default.ini");
}

// Leaves [Tablica LED] as the open section, so the keys passed in land there. The text may also
// open further sections, as the row with "[Status]" does. Port 5123 is in range and adds no
// problem of its own.
std::string Board(const std::string& keys) {
    return "[General]\r\nPort=5123\r\n[Tablica LED]\r\n" + keys;
}

// One row of the table. Despite the name a row may also describe a good file: an empty Problem
// makes the test expect exit code 0.
struct BrokenSettings {
    const char* What;
    // Makes the settings file in `dir`; returns its path.
    std::function<std::string(const TempDir& dir)> Make;
    // Text of the one problem line ("" for a file without problems).
    std::string Problem;
    // Set for rows that rely on chmod 0. Root passes permission checks whatever the mode bits say,
    // so for root the expected problem would not appear and the test skips the row.
    bool NeedsUnprivilegedUser = false;
};

class BrokenSettingsTest : public ::testing::TestWithParam<BrokenSettings> {};

// Checks each file twice, once for the report and once for the printed text, so that the two
// cannot disagree. Exactly one problem is required, which means a row must break one thing and
// keep all else valid.
TEST_P(BrokenSettingsTest, NamesTheOneProblemAndExitsOne) {
    const BrokenSettings& c = GetParam();
    if (c.NeedsUnprivilegedUser && ::geteuid() == 0)
        GTEST_SKIP() << "root may open anything";
    TempDir dir;
    const std::string settings = c.Make(dir);
    const ConfigReport report = CheckSettingsFile(settings);
    const Printed printed = Print(settings);
    // Good files need a branch of their own that returns early: an empty string is found in any
    // text, so the search below would prove nothing for them.
    if (c.Problem.empty()) {
        EXPECT_TRUE(report.Problems.empty()) << c.What << "\n" << printed.Text;
        EXPECT_EQ(printed.ExitCode, 0) << c.What;
        EXPECT_NE(printed.Text.find("No problems found.\n"), std::string::npos) << printed.Text;
        return;
    }
    // An ASSERT and not an EXPECT, because the lines below read Problems[0], which does not exist
    // in an empty list.
    ASSERT_EQ(report.Problems.size(), 1u) << c.What << "\n" << printed.Text;
    // A search and not a comparison, since many messages begin with the path of the temporary
    // folder, which differs from run to run. Rows give only the fixed part, such as "ttyFile is
    // not a character device".
    EXPECT_NE(report.Problems[0].find(c.Problem), std::string::npos)
        << c.What << ": " << report.Problems[0];
    EXPECT_EQ(printed.ExitCode, 1) << c.What;
    // The printed line must carry the report's full sentence, path included, between "Problem: "
    // and the line end.
    EXPECT_NE(printed.Text.find("Problem: " + report.Problems[0] + "\n"), std::string::npos)
        << printed.Text;
    EXPECT_NE(printed.Text.find("1 problem(s) found.\n"), std::string::npos) << printed.Text;
}

// The fixed name board.INI is also what the rows for a missing, unreadable or folder-shaped
// settings file look for in their messages.
std::string Settings(const TempDir& dir, const std::string& text) {
    return dir.Write("board.INI", text);
}

// A device the user may not open: a file nobody may read or write.
std::string LockedDevice(const TempDir& dir) {
    // The file is also no character device, yet its row expects the refused permission as the only
    // problem. The check therefore has to report the failed open and not go on to complain about
    // the kind of file.
    const std::string path = dir.Write("ttyLocked", "");
    ::chmod(path.c_str(), 0);
    return path;
}

// Rows that share a key show where its limits lie: port 0 is refused in [General], whose range is
// 1..65535, but accepted in [Status], where 0 means off. Unreadable values name the default used
// instead, while out-of-range ones name the range. The COM row expects the number less one: com99
// becomes /dev/ttyS98. A new row has to keep to one problem, or to none with an empty Problem.
INSTANTIATE_TEST_SUITE_P(
    Files, BrokenSettingsTest,
    ::testing::Values(
        BrokenSettings{
            "board off: its device is not looked at",
            [](auto& d) { return Settings(d, Board("TablicaLED=0\r\nTLEDPortCOM=/no/tty\r\n")); },
            ""},
        BrokenSettings{"board on /dev/null, status port 0 (off), hexadecimal address",
                       [](auto& d) {
                           // The dollar sign marks hexadecimal: $1D is 1 * 16 + 13 = 29, inside
                           // 0..255. /dev/null serves as the device because it is a character
                           // device that exists on the machine and can be opened.
                           return Settings(d, Board("TablicaLED=1\r\nTLEDPortCOM=/dev/null\r\n"
                                                    "AdresTablicy=$1D\r\n[Status]\r\nPort=0\r\n"));
                       },
                       ""},
        BrokenSettings{"layout named relative to the program's folder",
                       [](auto& d) {
                           return Settings(
                               d,
                               Board("TLEDPlikKonfig=../share/ledboard/layouts/default.ini\r\n"));
                       },
                       ""},
        BrokenSettings{"empty layout name: an empty board",
                       [](auto& d) { return Settings(d, Board("TLEDPlikKonfig=\r\n")); }, ""},
        BrokenSettings{"port not a number",
                       [](auto& d) { return Settings(d, "[General]\r\nPort=50OO\r\n"); },
                       "[General] Port = '50OO' is not a number; the program uses 5000"},
        BrokenSettings{"port 0", [](auto& d) { return Settings(d, "[General]\r\nPort=0\r\n"); },
                       "[General] Port = 0 is outside 1..65535"},
        BrokenSettings{"port 70000",
                       [](auto& d) { return Settings(d, "[General]\r\nPort=70000\r\n"); },
                       "[General] Port = 70000 is outside 1..65535"},
        BrokenSettings{"status port 70000",
                       [](auto& d) { return Settings(d, "[Status]\r\nPort=70000\r\n"); },
                       "[Status] Port = 70000 is outside 0..65535"},
        BrokenSettings{"board address beyond a byte",
                       [](auto& d) { return Settings(d, Board("AdresTablicy=256\r\n")); },
                       "[Tablica LED] AdresTablicy = 256 is outside 0..255"},
        BrokenSettings{
            "empty pause", [](auto& d) { return Settings(d, Board("TLEDCzasOdczekania=\r\n")); },
            "[Tablica LED] TLEDCzasOdczekania = '' is not a number; the program uses 120"},
        BrokenSettings{"no connections allowed",
                       [](auto& d) { return Settings(d, "[General]\r\nMaxConnections=0\r\n"); },
                       "[General] MaxConnections = 0 is below 1"},
        BrokenSettings{"unknown update mode",
                       [](auto& d) { return Settings(d, Board("UpdateMode=fast\r\n")); },
                       "[Tablica LED] UpdateMode = 'fast' is neither replay nor latest; the "
                       "program uses replay"},
        BrokenSettings{
            "missing layout",
            [](auto& d) { return Settings(d, Board("TLEDPlikKonfig=/no/such/layout.ini\r\n")); },
            "The layout file /no/such/layout.ini does not exist"},
        BrokenSettings{"garbage font",
                       [](auto& d) {
                           // The copy must come first. fs::copy without options fails on a file
                           // that already exists, so a garbage font written earlier would stop the
                           // copy instead of replacing the good one.
                           const std::string layout = CopyLayout(d);
                           d.Write("fonts/LEDDigits16.FNT", "garbage, not a font");
                           return Settings(d, Board("TLEDPlikKonfig=" + layout + "\r\n"));
                       },
                       "LEDDigits16.FNT cannot be loaded: "},
        BrokenSettings{"missing font",
                       [](auto& d) {
                           const std::string layout = CopyLayout(d);
                           // Only this font goes. The layout and the other fonts stay valid, which
                           // keeps the report at one problem.
                           fs::remove(d.Path() / "fonts" / "LEDText8.FNT");
                           return Settings(d, Board("TLEDPlikKonfig=" + layout + "\r\n"));
                       },
                       "LEDText8.FNT does not exist"},
        BrokenSettings{"missing device",
                       [](auto& d) {
                           // File only forms the path and creates nothing, so the device named
                           // here does not exist; Write, used in the plain file row, does create
                           // it.
                           return Settings(d, Board("TablicaLED=1\r\nTLEDPortCOM=" +
                                                    d.File("ttyNoSuchBoard") + "\r\n"));
                       },
                       "ttyNoSuchBoard does not exist (is the adapter plugged in?)"},
        BrokenSettings{
            "board on, no device named",
            [](auto& d) { return Settings(d, Board("TablicaLED=1\r\nTLEDPortCOM=\r\n")); },
            "TLEDPortCOM names no serial device"},
        BrokenSettings{
            "COM name: the board's own naming",
            [](auto& d) { return Settings(d, Board("TablicaLED=1\r\nTLEDPortCOM=com99\r\n")); },
            "The serial device /dev/ttyS98 does not exist"},
        BrokenSettings{"a plain file as device",
                       [](auto& d) {
                           return Settings(d, Board("TablicaLED=1\r\nTLEDPortCOM=" +
                                                    d.Write("ttyFile", "") + "\r\n"));
                       },
                       "ttyFile is not a character device"},
        BrokenSettings{"device without permission",
                       [](auto& d) {
                           return Settings(
                               d, Board("TablicaLED=1\r\nTLEDPortCOM=" + LockedDevice(d) + "\r\n"));
                       },
                       "ttyLocked may not be opened by this user: Permission denied", true},
        BrokenSettings{"settings file missing", [](auto& d) { return d.File("board.INI"); },
                       "board.INI does not exist"},
        BrokenSettings{"settings file a folder",
                       [](auto& d) {
                           // A folder under the settings file's own name: the path exists, so the
                           // check must tell this case from a missing file.
                           fs::create_directories(d.Path() / "board.INI");
                           return d.File("board.INI");
                       },
                       "board.INI is not a file"},
        BrokenSettings{"settings file unreadable",
                       [](auto& d) {
                           // Written while the file still has its normal mode, and locked only
                           // afterwards. The content is valid, so the refused read is the only
                           // problem.
                           const std::string path = Settings(d, "[General]\r\nPort=5000\r\n");
                           ::chmod(path.c_str(), 0);
                           return path;
                       },
                       "board.INI cannot be read: Permission denied", true}),
    [](const ::testing::TestParamInfo<BrokenSettings>& info) {
        // Test names may hold only letters, digits and underscores, and What has spaces and
        // punctuation, so the row's index names the test. Inserting a row renumbers those after
        // it.
        return std::to_string(info.index);
    });

// Every key the program reads, in the sample's order.
const std::vector<std::string> AllKeys = {
    "[General] Port",
    "[General] ListenAddress",
    "[General] AllowFrom",
    "[General] MaxConnections",
    "[General] MaxConnectionsPerAddress",
    "[General] ClientEncoding",
    "[General] LogSizeLimitMB",
    "[General] HideToolWindow",
    "[General] ToolWindowXPos",
    "[General] ToolWindowYPos",
    "[Tables] UseTable",
    "[Tablica LED] TablicaLED",
    "[Tablica LED] TLEDPortCOM",
    "[Tablica LED] AdresTablicy",
    "[Tablica LED] TLEDCzasOdczekania",
    "[Tablica LED] TLEDPlikKonfig",
    "[Tablica LED] TLEDInwersListyOdjazd",
    "[Tablica LED] TLEDZoom",
    "[Tablica LED] TLEDOknoX",
    "[Tablica LED] TLEDOknoY",
    "[Tablica LED] UpdateMode",
    "[Tablica LED] FoldWaitMs",
    "[Status] Port",
    "[Status] Address",
    "[Status] Name",
};

// Values are listed as the program uses them, not as written: TablicaLED=7 shows as 1 and
// UpdateMode=LATEST as latest.
TEST(ConfigCheck, GoodFileListsEveryKeyWithItsSource) {
    TempDir dir;
    const std::string layout = CopyLayout(dir);
    // Section and key names in another letter case, as the program reads them.
    const std::string settings = dir.Write("board.INI", "[general]\r\nport=5123\r\n"
                                                        "AllowFrom=10.1.2.0/24\r\n"
                                                        "[Tablica LED]\r\nTablicaLED=7\r\n"
                                                        "TLEDPortCOM=/dev/null\r\n"
                                                        "TLEDPlikKonfig=" +
                                                            layout +
                                                            "\r\n"
                                                            "UpdateMode=LATEST\r\n");
    const Printed printed = Print(settings);
    EXPECT_EQ(printed.ExitCode, 0) << printed.Text;
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the output begins with the settings file's path.
    EXPECT_EQ(printed.Text.rfind("Settings file: " + settings + "\n", 0), 0u) << printed.Text;

    const std::map<std::string, std::string> fromFile = {
        {"[General] Port", "5123"},
        {"[General] AllowFrom", "10.1.2.0/24"},
        {"[Tablica LED] TablicaLED", "1"},
        {"[Tablica LED] TLEDPortCOM", "/dev/null"},
        {"[Tablica LED] TLEDPlikKonfig", layout},
        {"[Tablica LED] UpdateMode", "latest"},
    };
    // Ten keys whose default is pinned here. Of the 25 in AllKeys six come from the file, and the
    // remaining nine need only end in "(default)", so their values may change without touching
    // this test.
    const std::map<std::string, std::string> defaults = {
        {"[General] ListenAddress", "(empty)"},
        {"[General] MaxConnections", "64"},
        {"[General] MaxConnectionsPerAddress", "16"},
        {"[Tables] UseTable", "1"},
        {"[Tablica LED] AdresTablicy", "29"},
        {"[Tablica LED] TLEDOknoX", "-1"},
        {"[Tablica LED] TLEDZoom", "30"},
        {"[Status] Port", "0"},
        {"[Status] Address", "127.0.0.1"},
        {"[Status] Name", "(empty)"},
    };
    for (const std::string& key : AllKeys) {
        // The leading newline ties the match to the start of a line, and the " = " keeps
        // MaxConnections from matching MaxConnectionsPerAddress.
        const std::size_t at = printed.Text.find("\n" + key + " = ");
        ASSERT_NE(at, std::string::npos) << key << " missing in\n" << printed.Text;
        // Cuts out the line without its newlines. With at = 10 and the next newline at 30 it takes
        // 30 - 10 - 1 = 19 characters, those from 11 to 29.
        const std::string line =
            printed.Text.substr(at + 1, printed.Text.find('\n', at + 1) - at - 1);
        if (const auto it = fromFile.find(key); it != fromFile.end())
            EXPECT_EQ(line, key + " = " + it->second + " (file)");
        else if (const auto def = defaults.find(key); def != defaults.end())
            EXPECT_EQ(line, key + " = " + def->second + " (default)");
        else
            EXPECT_TRUE(line.ends_with(" (default)")) << line;
    }
    EXPECT_NE(printed.Text.find("Layout: " + layout + " (7 regions, 3 fonts)\n"), std::string::npos)
        << printed.Text;
    EXPECT_NE(printed.Text.find("Serial device: /dev/null\n"), std::string::npos) << printed.Text;
    EXPECT_NE(printed.Text.find("No problems found.\n"), std::string::npos) << printed.Text;
}

// A missing file is a problem even where the program would run on its
// defaults: an installation never means that.
TEST(ConfigCheck, ProgramsOwnMissingFileIsAProblemToo) {
    TempDir dir;
    // Default stands for the program's own settings file as opposed to one the user named. It
    // changes the wording of the problem, but the exit code stays 1.
    const Printed printed = Print(dir.File("ledboard.INI"), SettingsOrigin::Default);
    EXPECT_EQ(printed.ExitCode, 1) << printed.Text;
    EXPECT_NE(printed.Text.find("ledboard.INI does not exist (the program would run on the "
                                "defaults)"),
              std::string::npos)
        << printed.Text;
}

TEST(ConfigCheck, AnEmptyFileMeansTheDefaultsAndTheBundledLayout) {
    TempDir dir;
    // An existing file with nothing in it is no problem, unlike the missing one above.
    const Printed printed = Print(dir.Write("ledboard.INI", ""), SettingsOrigin::Default);
    EXPECT_EQ(printed.ExitCode, 0) << printed.Text;
    // The bundled layout is found beside the test program as beside an
    // installed one (bin/../share/ledboard).
    EXPECT_NE(printed.Text.find("/share/ledboard/layouts/default.ini (7 regions, 3 fonts)"),
              std::string::npos)
        << printed.Text;
    // With no key set, no line may claim the file as its source.
    EXPECT_EQ(printed.Text.find("(file)"), std::string::npos) << printed.Text;
}

TEST(ConfigCheck, EveryUnusableValueIsOneSentenceNamingItsKey) {
    // UseTable stands in two sections on purpose. In [Tables] its 9 is out of range, while in
    // [General] the key itself is unknown, so its value is not judged and the message points to
    // the right section.
    const IniFile ini = IniFile::FromBytes("[General]\r\nPort=x\r\nUseTable=9\r\n"
                                           "[Tables]\r\nUseTable=9\r\n"
                                           "[Tablica LED]\r\nTLEDZoom=-5\r\nTablicaLED=yes\r\n");
    // The order counts. Values come in the order of the key list and not of the file, so
    // TablicaLED precedes TLEDZoom although it is written after it, and the unknown key comes
    // last.
    EXPECT_EQ(UnreadableValues(ini),
              (std::vector<std::string>{
                  "[General] Port = 'x' is not a number; the program uses 5000",
                  "[Tables] UseTable = 9 is outside 1..8",
                  "[Tablica LED] TablicaLED = 'yes' is not a number; the program uses 0",
                  "[Tablica LED] TLEDZoom = -5 is outside 0..1000",
                  "[General] UseTable: unknown key, did you mean [Tables] UseTable?",
              }));
    EXPECT_TRUE(UnreadableValues(IniFile::FromBytes("")).empty());
}

} // namespace

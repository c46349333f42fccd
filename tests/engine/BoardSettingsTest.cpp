/*
 * Checks how board settings are read from and written to the [Tablica LED] section of an INI file,
 * and how port names and window positions are normalised. The fixture puts INI text into a
 * temporary directory and hands it to an IniFile, from which a BoardSettings is filled. Several
 * tests stop at the fields that were read; others call WriteSettings on the same IniFile and
 * compare the bytes on disk. Expected values are spelled out as literals, so a changed default or
 * key order shows up here first.
 */
#include "BoardSettings.h"
#include "IniFile.h"
#include "Utils.h"

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace ledboard;

namespace fs = std::filesystem;

namespace {

class BoardSettingsTest : public ::testing::Test {
protected:
    std::string Path(const char* name = "settings.INI") const {
        return (fs::path(Dir.path().toStdString()) / name).string();
    }
    // Goes to the same settings.INI on each call and truncates it, so a test that loops over cases
    // starts each one from fresh content.
    std::string WriteFile(const std::string& bytes) {
        const std::string path = Path();
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // disk before the path is returned. Binary mode keeps the \r\n pairs as given on platforms
        // that translate line ends.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Supplies the section header itself, so callers pass only key lines, each ending in \r\n. An
    // empty argument gives a section that exists but has no keys.
    BoardSettings Read(const std::string& section) {
        IniFile ini(WriteFile("[Tablica LED]\r\n" + section));
        BoardSettings s;
        s.ReadSettings(ini);
        return s;
    }
    QTemporaryDir Dir;
};

TEST_F(BoardSettingsTest, MissingFileGivesDefaults) {
    IniFile ini(Path("none.INI"));
    BoardSettings s;
    s.LEDEnabled = true; // reading starts from the defaults
    s.ReadSettings(ini);
    EXPECT_FALSE(s.LEDEnabled);
    EXPECT_EQ(s.LEDPortName, "COM2");
    EXPECT_EQ(s.LEDAddress, 29);
    EXPECT_EQ(s.LEDWaitTime, 120);
    EXPECT_FALSE(s.ReadyListInverse);
    EXPECT_TRUE(s.UseDefaultLayout);
    EXPECT_EQ(s.ConfigFileName, "");
    EXPECT_EQ(s.WindowX, -1);
    EXPECT_EQ(s.WindowY, -1);
    EXPECT_EQ(s.Zoom, 30);
}

// A value that does not parse falls back to the default of its own key and does not stop the
// reading of the others. A number with trailing text, such as 12ms, counts as unparsable and is
// not cut to 12.
TEST_F(BoardSettingsTest, NonsenseValuesGiveDefaults) {
    const BoardSettings s = Read("TablicaLED=yes\r\n"
                                 "AdresTablicy=twenty\r\n"
                                 "TLEDCzasOdczekania=12ms\r\n"
                                 "TLEDInwersListyOdjazd=\r\n"
                                 "TLEDOknoX=left\r\n"
                                 "TLEDOknoY=\x01\x02\r\n"
                                 "TLEDZoom=huge\r\n");
    EXPECT_FALSE(s.LEDEnabled);
    EXPECT_EQ(s.LEDAddress, 29);
    EXPECT_EQ(s.LEDWaitTime, 120);
    EXPECT_FALSE(s.ReadyListInverse);
    EXPECT_EQ(s.WindowX, -1);
    EXPECT_EQ(s.WindowY, -1);
    EXPECT_EQ(s.Zoom, 30);
}

TEST_F(BoardSettingsTest, ReadsValuesAsWritten) {
    // TablicaLED=7 shows that a nonzero number other than 1 also switches the flag on. The address
    // keeps its low byte: 285 - 256 = 29. A leading $ marks hexadecimal, so $50 is 80.
    const BoardSettings s = Read("TablicaLED=7\r\n"
                                 "AdresTablicy=285\r\n" // low 8 bits: 29
                                 "TLEDCzasOdczekania=$50\r\n"
                                 "TLEDInwersListyOdjazd=1\r\n"
                                 "TLEDPlikKonfig=layouts\\x.ini\r\n"
                                 "TLEDOknoX=200\r\n"
                                 "TLEDOknoY=-40\r\n"
                                 "TLEDZoom=250\r\n");
    EXPECT_TRUE(s.LEDEnabled);
    EXPECT_EQ(s.LEDAddress, 29);
    EXPECT_EQ(s.LEDWaitTime, 0x50);
    EXPECT_TRUE(s.ReadyListInverse);
    EXPECT_FALSE(s.UseDefaultLayout);
    EXPECT_EQ(s.ConfigFileName, "layouts\\x.ini");
    EXPECT_EQ(s.WindowX, 200);
    EXPECT_EQ(s.WindowY, -40);
    EXPECT_EQ(s.Zoom, 250);
}

TEST_F(BoardSettingsTest, ZoomOutsideTheViewRangeGivesDefault) {
    const struct {
        const char* Text;
        int32_t Zoom;
    } cases[] = {{"0", 0}, {"5", 5}, {"1000", 1000}, {"1001", 30}, {"-5", 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(Read(std::string("TLEDZoom=") + c.Text + "\r\n").Zoom, c.Zoom);
    }
}

// The match on "latest" ignores case. An absent key, an empty value and an unknown word end in
// Replay without an error.
TEST_F(BoardSettingsTest, UpdateModeIsReplayUnlessLatestIsAsked) {
    const struct {
        const char* Section;
        UpdateMode Mode;
    } cases[] = {{"", UpdateMode::Replay},
                 {"UpdateMode=replay\r\n", UpdateMode::Replay},
                 {"UpdateMode=latest\r\n", UpdateMode::Latest},
                 {"UpdateMode=LATEST\r\n", UpdateMode::Latest},
                 {"UpdateMode=newest\r\n", UpdateMode::Replay},
                 {"UpdateMode=\r\n", UpdateMode::Replay}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Section);
        EXPECT_EQ(Read(c.Section).BoardUpdateMode, c.Mode);
    }
}

TEST_F(BoardSettingsTest, UpdateModeIsKeptAsWrittenAndNeverAdded) {
    // The first round has the key in the file, the second has not. A read followed by a write must
    // neither add the key nor drop it.
    for (const std::string section : {"UpdateMode=Latest\r\n", ""}) {
        const std::string path = WriteFile("[Tablica LED]\r\n" + section);
        IniFile ini(path);
        BoardSettings s;
        s.ReadSettings(ini);
        s.WriteSettings(ini);
        const std::string written = ReadFile(path);
        EXPECT_EQ(written.find("UpdateMode") != std::string::npos, !section.empty()) << written;
        if (!section.empty()) {
            // Searches for the whole line in its original spelling, because writing back LATEST or
            // latest would mean the same to the reader yet alter the user's file.
            EXPECT_NE(written.find(section), std::string::npos) << written;
        }
    }
}

// Only "com" at the start followed by a number is put in capitals. Device paths are
// case-sensitive, so the "Com" inside usb-Com_4 has to survive, and "com" or "comx" without a
// number stays as it is.
TEST_F(BoardSettingsTest, PortNames) {
    const struct {
        const char* Written;
        const char* Used;
    } cases[] = {
        {"com3", "COM3"},
        {"Com12", "COM12"},
        {"COM1", "COM1"},
        {"/dev/pts/3", "/dev/pts/3"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/serial/by-id/usb-Com_4", "/dev/serial/by-id/usb-Com_4"},
        {"comx", "comx"},
        {"com", "com"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Written);
        EXPECT_EQ(NormalizePortName(c.Written), c.Used);
        // Repeats the case through the file. The empty row matters here: a key that is present but
        // empty gives an empty port name, not the default COM2.
        EXPECT_EQ(Read(std::string("TLEDPortCOM=") + c.Written + "\r\n").LEDPortName, c.Used);
    }
}

// A position is kept from 0 up to the screen size less 100: for 1024 that is 924, and 925 already
// gives 0. Values past the limit go to 0 and not to the limit.
TEST(ClampWindowPos, OutsideTheScreenGivesZero) {
    const struct {
        int32_t Value, Screen, Result;
    } cases[] = {{-1, 1024, 0},    {0, 1024, 0},   {500, 1024, 500},
                 {924, 1024, 924}, {925, 1024, 0}, {5000, 1024, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ClampWindowPos(c.Value, c.Screen), c.Result) << c.Value;
}

// Unlike ClampWindowPos, this one pulls a value past the limit back to it, so 5000 on 1024 becomes
// 924. On a screen of 80 the limit would be 80 - 100 = -20, and the result is held at 0.
TEST(SavedWindowPos, HeldOnTheScreenAndReadBackUnchanged) {
    const struct {
        int32_t Value, Screen, Result;
    } cases[] = {{-20, 1024, 0},   {0, 1024, 0},      {500, 1024, 500}, {924, 1024, 924},
                 {925, 1024, 924}, {5000, 1024, 924}, {30, 80, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(SavedWindowPos(c.Value, c.Screen), c.Result) << c.Value;
        // What was saved has to pass the reading side unchanged. If the two limits drifted apart,
        // a window saved at the edge would come back at 0.
        EXPECT_EQ(ClampWindowPos(c.Result, c.Screen), c.Result) << c.Value;
    }
}

// An absent key and an empty one differ: the first selects the default layout, the second means no
// layout file at all. A relative name is resolved against the directory of the executable, not the
// working directory.
TEST_F(BoardSettingsTest, LayoutFileChoice) {
    const fs::path exeDir = fs::path(ExecutablePath()).parent_path();

    const BoardSettings absent = Read("TablicaLED=1\r\n");
    EXPECT_TRUE(absent.UseDefaultLayout);
    EXPECT_EQ(absent.LayoutFilePath(), DefaultLayoutFile());

    const BoardSettings empty = Read("TLEDPlikKonfig=\r\n");
    EXPECT_FALSE(empty.UseDefaultLayout);
    EXPECT_EQ(empty.LayoutFilePath(), "");

    const BoardSettings relative = Read("TLEDPlikKonfig=board.ini\r\n");
    EXPECT_EQ(relative.LayoutFilePath(), (exeDir / "board.ini").string());

    const BoardSettings absolute = Read("TLEDPlikKonfig=/srv/board.ini\r\n");
    EXPECT_EQ(absolute.LayoutFilePath(), "/srv/board.ini");
}

TEST_F(BoardSettingsTest, WritesItsKeysInOrderAndKeepsTheRest) {
    const std::string path = WriteFile("; board settings\r\n"
                                       "[Tablica LED]\r\n"
                                       "AdresTablicy=31\r\n"
                                       "TLEDInwersListyOdjazd=1\r\n"
                                       "TLEDPortCOM=com3\r\n"
                                       "[General]\r\n"
                                       "Port=5001\r\n");
    IniFile ini(path);
    BoardSettings s;
    s.ReadSettings(ini);
    EXPECT_EQ(s.LEDPortName, "COM3");
    s.LEDEnabled = false;
    // Both fields have to change together: while UseDefaultLayout is true, the file name is not
    // written.
    s.ConfigFileName = "board.ini";
    s.UseDefaultLayout = false;
    s.WindowX = 12;
    s.WindowY = 34;
    s.Zoom = 45;
    s.WriteSettings(ini);

    // Keys already in the section keep their lines and get new values in place, as com3 becomes
    // COM3. Missing keys are added at the end of the section, before [General], even when they
    // hold a default such as 120. The file is read while ini is still alive, so WriteSettings
    // itself must bring the text to disk.
    EXPECT_EQ(ReadFile(path), "; board settings\r\n"
                              "[Tablica LED]\r\n"
                              "AdresTablicy=31\r\n"
                              "TLEDInwersListyOdjazd=1\r\n"
                              "TLEDPortCOM=COM3\r\n"
                              "TLEDCzasOdczekania=120\r\n"
                              "TLEDPlikKonfig=board.ini\r\n"
                              "TablicaLED=0\r\n"
                              "TLEDOknoX=12\r\n"
                              "TLEDOknoY=34\r\n"
                              "TLEDZoom=45\r\n"
                              "[General]\r\n"
                              "Port=5001\r\n");
}

// Writing the key even with an empty value would turn UseDefaultLayout off at the next read, so it
// has to stay out of the file.
TEST_F(BoardSettingsTest, DefaultLayoutStaysUnwritten) {
    const std::string path = WriteFile("[Tablica LED]\r\nTLEDZoom=40\r\n");
    IniFile ini(path);
    BoardSettings s;
    s.ReadSettings(ini);
    ASSERT_TRUE(s.UseDefaultLayout);
    s.WriteSettings(ini);
    // A second IniFile makes the check depend on what reached the disk, not on what the first one
    // holds in memory.
    IniFile again(path);
    EXPECT_FALSE(again.ValueExists("Tablica LED", "TLEDPlikKonfig"));
    BoardSettings reread;
    reread.ReadSettings(again);
    EXPECT_TRUE(reread.UseDefaultLayout);
    EXPECT_EQ(reread.Zoom, 40);
}

} // namespace

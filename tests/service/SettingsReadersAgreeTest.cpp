// The values the settings check reports as in effect are those the windows'
// own readers take from the same file: the check must not drift from the
// program when a default or a key changes.
#include "SettingsValues.h"

#include "BoardSettings.h"
#include "GeneralSettings.h"
#include "IniFile.h"
#include "StatusService.h"
#include "Utils.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace ledboard;

namespace {

// Compares two routes from the same settings text to the values in use. One parsed IniFile goes to
// the three readers, GeneralSettings, BoardSettings and StatusSettings, and also to
// SettingsInEffect, whose list is turned into a map from "[Section] Key" to text. The test then
// matches the map with the readers' fields key by key, numbers written out as decimal text. It
// runs on an empty file, one with readable values and one with unreadable values, so that defaults
// and fallbacks are compared as well.
std::map<std::string, std::string> InEffect(const IniFile& ini) {
    std::map<std::string, std::string> values;
    // The section has to be part of the map's key: Port occurs in both [General] and [Status], and
    // one would overwrite the other.
    for (const SettingValue& value : SettingsInEffect(ini))
        values["[" + value.Section + "] " + value.Key] = value.Value;
    return values;
}

// Flags go through here too: a true converts to 1 and is compared as "1".
std::string Num(long long value) {
    return std::to_string(value);
}

class SettingsReadersAgreeTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SettingsReadersAgreeTest, CheckShowsWhatTheReadersTake) {
    const IniFile ini = IniFile::FromBytes(GetParam());
    GeneralSettings tool;
    tool.Load(ini);
    BoardSettings board;
    board.ReadSettings(ini);
    StatusSettings status;
    status.Load(ini);
    // Not const, because the lookups below use operator[], which adds an absent key with an empty
    // value.
    std::map<std::string, std::string> v = InEffect(ini);

    EXPECT_EQ(v["[General] Port"], Num(tool.Port));
    EXPECT_EQ(v["[General] ListenAddress"], tool.ListenAddress);
    EXPECT_EQ(v["[General] AllowFrom"], tool.AllowFrom);
    EXPECT_EQ(v["[General] MaxConnections"], Num(tool.MaxConnections));
    EXPECT_EQ(v["[General] MaxConnectionsPerAddress"], Num(tool.MaxConnectionsPerAddress));
    EXPECT_EQ(v["[General] ClientEncoding"], tool.ClientEncoding);
    // The reader holds the limit in bytes and the key is in megabytes, so 5 MB, held as 5242880,
    // compares as 5.
    EXPECT_EQ(v["[General] LogSizeLimitMB"], Num(tool.LogSizeLimit / (1024 * 1024)));
    EXPECT_EQ(v["[General] HideToolWindow"], Num(tool.HideToolWindow));
    EXPECT_EQ(v["[General] ToolWindowXPos"], Num(tool.ToolWindowXPos));
    EXPECT_EQ(v["[General] ToolWindowYPos"], Num(tool.ToolWindowYPos));
    EXPECT_EQ(v["[Tables] UseTable"], Num(tool.UseTable));
    EXPECT_EQ(v["[Tablica LED] TablicaLED"], Num(board.LEDEnabled));
    EXPECT_EQ(v["[Tablica LED] TLEDPortCOM"], board.LEDPortName);
    EXPECT_EQ(v["[Tablica LED] AdresTablicy"], Num(board.LEDAddress));
    EXPECT_EQ(v["[Tablica LED] TLEDCzasOdczekania"], Num(board.LEDWaitTime));
    // Without a layout in the file the check shows the path of the bundled one, so the reader's
    // resolved path is compared. A named layout is compared as the reader keeps it, such as
    // layouts/x.ini in the second file.
    EXPECT_EQ(v["[Tablica LED] TLEDPlikKonfig"],
              board.UseDefaultLayout ? board.LayoutFilePath() : board.ConfigFileName);
    EXPECT_EQ(v["[Tablica LED] TLEDInwersListyOdjazd"], Num(board.ReadyListInverse));
    EXPECT_EQ(v["[Tablica LED] TLEDZoom"], Num(board.Zoom));
    EXPECT_EQ(v["[Tablica LED] TLEDOknoX"], Num(board.WindowX));
    EXPECT_EQ(v["[Tablica LED] TLEDOknoY"], Num(board.WindowY));
    // The reader holds a mode and not the file's text, so it is turned back into its name: a
    // file's "Latest" is compared in the spelling UpdateModeName gives.
    EXPECT_EQ(v["[Tablica LED] UpdateMode"], UpdateModeName(board.BoardUpdateMode));
    EXPECT_EQ(v["[Tablica LED] FoldWaitMs"], Num(board.FoldWaitMs));
    EXPECT_EQ(v["[Status] Port"], Num(status.Port));
    EXPECT_EQ(v["[Status] Address"], status.Address);
    EXPECT_EQ(v["[Status] Name"], status.Name);
    // The lookups above have put all 25 compared names into the map by now, so a larger size means
    // the check lists a key that has no comparison here. A new key needs its own line above and a
    // higher count.
    EXPECT_EQ(v.size(), 25u);
}

// Files whose every value the program uses as written (the check reports
// the others as problems instead).
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsReadersAgreeTest,
    ::testing::Values(
        "", // every default
        "[General]\r\nPort=$1388\r\nListenAddress=127.0.0.1\r\nAllowFrom=10.0.0.0/8\r\n"
        "MaxConnections=3\r\nMaxConnectionsPerAddress=2\r\nClientEncoding=utf-8\r\nLogSizeLimitMB="
        "0\r\nHideToolWindow=0\r\n"
        "ToolWindowXPos=-20\r\nToolWindowYPos=700\r\n[Tables]\r\nUseTable=8\r\n"
        "[Tablica LED]\r\nTablicaLED=-1\r\nTLEDPortCOM=com3\r\nAdresTablicy=255\r\n"
        "TLEDCzasOdczekania=0\r\nTLEDPlikKonfig=layouts/x.ini\r\nTLEDInwersListyOdjazd=1\r\n"
        "TLEDZoom=0\r\nTLEDOknoX=10\r\nTLEDOknoY=-1\r\nUpdateMode=Latest\r\nFoldWaitMs=0\r\n"
        "[Status]\r\nPort=8080\r\nAddress=\r\nName=Hala B\r\n",
        // Unreadable values: the readers fall back to the defaults as the check shows.
        "[General]\r\nPort=five\r\nMaxConnections=\r\nMaxConnectionsPerAddress="
        "many\r\nLogSizeLimitMB="
        "x\r\n"
        "[Tablica LED]\r\nTablicaLED=on\r\nAdresTablicy= 30\r\nTLEDZoom=big\r\n"
        "UpdateMode=fast\r\nFoldWaitMs=soon\r\nTLEDPortCOM=/dev/serial/by-id/usb-FTDI-if00\r\n"
        "[Status]\r\nPort=none\r\n"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::to_string(info.index); });

} // namespace

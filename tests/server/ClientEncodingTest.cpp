// Lines from UTF-8 clients reach the program as Windows-1250 bytes.
#include "ClientEncoding.h"

#include <gtest/gtest.h>

#include <string>

using namespace ledboard;

TEST(ClientEncoding, Utf8LinesBecomeWindows1250) {
    struct Case {
        std::string utf8;
        std::string windows1250;
    };
    const Case cases[] = {
        {"CM_ClearTable;1", "CM_ClearTable;1"},
        {"", ""},
        {"Linia 5 \xC5\x81\xC3\xB3"
         "d\xC5\xBA",
         "Linia 5 \xA3\xF3\x64\x9F"},                                               // Łódź
        {"\xC5\xBC\xC3\xB3\xC5\x82ta \xC4\x84\xC4\x98", "\xBF\xF3\xB3ta \xA5\xCA"}, // żółta ĄĘ
        {"\xE2\x82\xAC 5", "\x80 5"}, // € has a form
        // No Windows-1250 form: one '?' per character, never the SUB byte.
        {"\xE6\x97\xA5\xE6\x9C\xAC;x", "??;x"}, // 日本
        {"a\xF0\x9F\x9A\x8C"
         "b",
         "a?b"},           // a bus, outside the BMP
        {"\xC3\xB1", "?"}, // ñ
        // Malformed UTF-8: each bad stretch is a '?', the rest survives.
        {"a\xFF"
         "b",
         "a?b"},
        {"end\xC5", "end?"},
        {"\xC5\x81\x81", "\xA3?"},
        // A byte order mark at the start is no character of the line.
        {"\xEF\xBB\xBF"
         "CM_ClearTable;1",
         "CM_ClearTable;1"},
        // Control bytes, NUL and ';' pass unchanged.
        {std::string("a\0\x01;\t", 5), std::string("a\0\x01;\t", 5)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToWindows1250(c.utf8), c.windows1250) << c.utf8;
        EXPECT_EQ(ClientLineToProgramText(c.utf8, ClientEncoding::Utf8), c.windows1250) << c.utf8;
    }
}

TEST(ClientEncoding, Windows1250LinesPassUnchanged) {
    const std::string bytes = "CM_UpdateDisplayBitmap;1;Queue;\xA3\xF3\x64\x9F \x80\x81\xFF;0";
    EXPECT_EQ(ClientLineToProgramText(bytes, ClientEncoding::Windows1250), bytes);
}

TEST(ClientEncoding, NamesOfTheSetting) {
    EXPECT_EQ(ClientEncodingFromName("windows-1250"), ClientEncoding::Windows1250);
    EXPECT_EQ(ClientEncodingFromName("Windows-1250"), ClientEncoding::Windows1250);
    EXPECT_EQ(ClientEncodingFromName("CP1250"), ClientEncoding::Windows1250);
    EXPECT_EQ(ClientEncodingFromName("utf-8"), ClientEncoding::Utf8);
    EXPECT_EQ(ClientEncodingFromName("UTF8"), ClientEncoding::Utf8);
    for (const char* name : {"", "latin2", "utf-16", "utf-8 ", "iso-8859-2"})
        EXPECT_FALSE(ClientEncodingFromName(name).has_value()) << "'" << name << "'";
}

// Text rules of the command protocol: fields, numbers, ready lists, lines.
#include "CommandProtocol.h"
#include "LineCutter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace ledboard;

using namespace std::string_literals;

// Pins down the text layer of the command protocol from the byte stream up to single values.
// LineCutter collects chunks of any size and gives out lines ended by CR LF; GetParam cuts a line
// into fields, and the number, flag and list readers interpret a field's text. The readers differ
// in strictness on purpose of the cases here: the same text may be a number yet no flag. Only
// LineCutter keeps state between calls, so its tests depend on the order of Append and Next.
TEST(GetParam, CutsFieldsWithoutTrimmingOrQuoting) {
    struct Case {
        std::string line;
        int index;
        std::string field;
    };
    const Case cases[] = {
        {"CM_ClearTable;1", 0, "CM_ClearTable"},
        {"CM_ClearTable;1", 1, "1"},
        {"CM_ClearTable;1", 2, ""},
        {"CM_ClearTable", 1, ""},
        {"a;;c", 1, ""},
        {"a;;c", 2, "c"},
        {"a; b ;c", 1, " b "},
        {"a;\"b;c\";d", 2, "c\""},
        {";", 0, ""},
        {";", 1, ""},
        {"", 0, ""},
        {"x;y;", 2, ""},
        {"a\xB3\xF3;\xBF\xF3\xB3w", 1, "\xBF\xF3\xB3w"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetParam(c.line, c.index), c.field) << c.line << " [" << c.index << "]";
    EXPECT_EQ(GetParam("12,34", 1, ','), "34");
}

TEST(NumberField, AcceptsExactlyTheProtocolForms) {
    struct Case {
        std::string text;
        std::optional<int32_t> value;
    };
    // The sign belongs to the value before the range is judged: "-$80000000" is the lowest 32-bit
    // number, while "$80000000" is 2147483648 and too big, not a negative bit pattern. Leading
    // zeros do not mean octal, so "0017" is 17. Spaces may lead but not trail.
    const Case cases[] = {
        {"17", 17},
        {"0", 0},
        {"0017", 17},
        {"+5", 5},
        {"-5", -5},
        {" 1", 1},
        {"   42", 42},
        {"$1F", 31},
        {"x1f", 31},
        {"X10", 16},
        {"0x10", 16},
        {"0XfF", 255},
        {"-$10", -16},
        {" +0x7FFFFFFF", 2147483647},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483648LL},
        {"-$80000000", -2147483648LL},
        // Not numbers.
        {"", std::nullopt},
        {" ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"1 ", std::nullopt},
        {"\t1", std::nullopt},
        {"1\n", std::nullopt},
        {"1\r", std::nullopt},
        {"- 1", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"$G", std::nullopt},
        {"12a", std::nullopt},
        {"1.5", std::nullopt},
        {"abc", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"$80000000", std::nullopt},
        {"$FFFFFFFF", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"++1", std::nullopt},
        {"00x1", std::nullopt},
        {"1\0"s, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadNumberField(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumberField, FlagIsYesOnlyForExactlyOne) {
    // The flag compares text, not value: " 1", "01" and "$1" would all read as the number 1, yet
    // none of them is a yes.
    EXPECT_TRUE(ReadFlagField("1"));
    for (const char* no : {"", "0", " 1", "1 ", "01", "$1", "true", "yes"})
        EXPECT_FALSE(ReadFlagField(no)) << no;
}

TEST(IsNumberList, StopsAtTheFirstEmptyItem) {
    struct Case {
        std::string text;
        bool ok;
    };
    // "12,,x" passes because checking ends at the empty second item and never reaches the x. Items
    // follow the number rules, so the space in "12, 34" leads an item and is fine, while in "12
    // ,34" it trails one and fails.
    const Case cases[] = {
        {"", true},       {"12", true},      {"12,34", true},   {"12,34,56", true},
        {"12,x", false},  {"x", false},      {"12,,x", true},   {",x", true},
        {"12, 34", true}, {"12 ,34", false}, {"$A,0x1F", true}, {"5,17,230,999", true},
        {"1;2", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsNumberList(c.text), c.ok) << '"' << c.text << '"';
}

TEST(ReadyListFromCommaText, SplitsLikeTheCommaListOfTheToolWindow) {
    struct Case {
        std::string text;
        std::string joined;
    };
    // Each item is followed by ';', the last one too, so "12,,34" keeps its empty item as
    // "12;;34;". A comma at the very end adds an empty item, but a comma and a space do not: "12,"
    // gives "12;;" and "12, " gives "12;". Spaces and control bytes separate items outside quotes,
    // a doubled quote inside quotes stands for one, and a NUL ends the text.
    const Case cases[] = {
        {"", ""},
        {"12,34", "12;34;"},
        {"12, 34", "12;34;"},
        {"12 34", "12;34;"},
        {"  12 ,\t34  ", "12;34;"},
        {"12,,34", "12;;34;"},
        {"12,", "12;;"},
        {",", ";;"},
        {"12, ", "12;"},
        {"\"1 2\",3", "1 2;3;"},
        {"\"a\"\"b\",c", "a\"b;c;"},
        {"\"12\"34", "12;34;"},
        {"\"open", "open;"},
        {"5,17,230", "5;17;230;"},
        {"1\x01"
         "2",
         "1;2;"},
        {"7\0"
         "8"s,
         "7;"},
        {"\xA3\xF3", "\xA3\xF3;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadyListFromCommaText(c.text), c.joined) << '"' << c.text << '"';
}

namespace {

// Drains the complete lines and leaves an unfinished tail in the cutter for the next Append. A
// LineTooLongError from Next passes through, losing the lines gathered in this call.
std::vector<std::string> Lines(LineCutter& cutter) {
    std::vector<std::string> lines;
    while (auto line = cutter.Next())
        lines.push_back(*line);
    return lines;
}

} // namespace

TEST(LineCutter, OnlyCrLfEndsALine) {
    LineCutter cutter;
    cutter.Append("CM_ClearTable;1\n");
    EXPECT_TRUE(Lines(cutter).empty());
    // The leading CR LF completes the line begun by the first Append, whose lone LF stays part of
    // its content. The two CR LF pairs after "b" yield an empty line rather than being merged.
    cutter.Append("\r\na\rb\r\n\r\nc\r");
    EXPECT_EQ(Lines(cutter), (std::vector<std::string>{"CM_ClearTable;1\n", "a\rb", ""}));
    // The two bytes are "c" and the CR, which is held back until the next byte shows whether it
    // ends the line.
    EXPECT_EQ(cutter.Pending(), 2u);
    cutter.Append("\n");
    EXPECT_EQ(Lines(cutter), (std::vector<std::string>{"c"}));
    EXPECT_EQ(cutter.Pending(), 0u);
}

TEST(LineCutter, KeepsBinaryBytesAndCrLfSplitAcrossChunks) {
    LineCutter cutter;
    // The s suffix keeps the length of five bytes; built from a plain char pointer, the string
    // would stop at the leading NUL.
    const std::string binary("\x00\xFF\x01;\x80"s);
    cutter.Append(binary);
    cutter.Append("\r");
    EXPECT_FALSE(cutter.HasLine());
    cutter.Append("\nnext\r\n");
    EXPECT_EQ(Lines(cutter), (std::vector<std::string>{binary, "next"}));
}

TEST(LineCutter, AcceptsTheLongestLineAndRejectsOneByteMore) {
    const std::size_t max = LineCutter::MaxLineLength;
    {
        LineCutter cutter;
        cutter.Append(std::string(max, 'a'));
        cutter.Append("\r");
        EXPECT_FALSE(cutter.Next()); // the CR may start the terminator
        cutter.Append("\n");
        // The limit applies to the content alone, so the CR LF comes on top of it.
        EXPECT_EQ(cutter.Next()->size(), max);
    }
    {
        // Rejected as soon as the line is too long, before its end arrives.
        LineCutter cutter;
        cutter.Append(std::string(max + 1, 'a'));
        // HasLine is also true when Next would throw, so a caller that polls it before calling
        // Next still gets to the error.
        EXPECT_TRUE(cutter.HasLine());
        EXPECT_THROW(cutter.Next(), LineTooLongError);
    }
    {
        LineCutter cutter;
        cutter.Append(std::string(max + 1, 'a') + "\r\n");
        EXPECT_THROW(cutter.Next(), LineTooLongError);
    }
    {
        // A lone CR inside counts as a byte of the line.
        LineCutter cutter;
        cutter.Append(std::string(max, 'a') + "\r\r\n");
        EXPECT_THROW(cutter.Next(), LineTooLongError);
    }
}

TEST(LineCutter, ManyLinesInManySmallPiecesComeOutInOrder) {
    LineCutter cutter;
    std::string stream;
    for (int i = 0; i < 2000; ++i)
        stream += "CM_SetDisplayTime;" + std::to_string(i) + "\r\n";
    std::vector<std::string> lines;
    for (std::size_t pos = 0; pos < stream.size(); pos += 7) {
        cutter.Append(std::string_view(stream).substr(pos, 7));
        for (auto& line : Lines(cutter))
            lines.push_back(line);
    }
    // Must stop the test on a mismatch, since the loop below indexes 2000 entries.
    ASSERT_EQ(lines.size(), 2000u);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(lines[i], "CM_SetDisplayTime;" + std::to_string(i));
}

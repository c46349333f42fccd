/*
 * Pins down the helpers that the layout and link code share: character conversion, byte sums and
 * byte order, semicolon-separated lists, integer parsing, file paths and the information message.
 * Conversions with many cases run as value-parameterised tests over a table of inputs and expected
 * results, the rest as single tests. The list tests pass one string through several calls, because
 * the take functions consume their argument and what is left over is part of the result. The
 * message test sets a process-wide hook and clears it again before it checks the output without a
 * hook.
 */
#include "Utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace ledboard;

namespace {

TEST(ToBoardCharset, PolishPlaceNameAndPlainText) {
    // The letter d is written as \x64 because a hex escape takes in as many hex digits as follow
    // it; a plain d after \xF3 would become part of that escape. It maps to itself, while A3, F3
    // and 9F become 9D, A2 and AB.
    EXPECT_EQ(ToBoardCharset("\xA3\xF3\x64\x9F"), "\x9D\xA2\x64\xAB");
    EXPECT_EQ(ToBoardCharset(""), "");
    EXPECT_EQ(ToBoardCharset("Bus 17; ok~"), "Bus 17; ok~");
}

struct CharCase {
    uint8_t in;
    uint8_t out;
};

class BoardCharTable : public testing::TestWithParam<CharCase> {};

TEST_P(BoardCharTable, MapsByte) {
    // Building the string from a count and a character makes the 0x00 case a string of length one;
    // a C string would end before it.
    const std::string in(1, static_cast<char>(GetParam().in));
    // char may be signed, so the result goes back to uint8_t before the comparison. Otherwise 0xE6
    // could arrive as a negative number and differ from the table.
    EXPECT_EQ(static_cast<uint8_t>(ToBoardCharset(in)[0]), GetParam().out);
}

// One cell from every row, the exceptions that keep their value, and the
// Polish letters the board shows most.
INSTANTIATE_TEST_SUITE_P(
    Cells, BoardCharTable,
    testing::Values(CharCase{0x8A, 0xE6}, CharCase{0x8C, 0x97}, CharCase{0x9F, 0xAB},
                    CharCase{0xA0, 0xA0}, CharCase{0xA5, 0xA4}, CharCase{0xAC, 0xAC},
                    CharCase{0xAD, 0xAD}, CharCase{0xB2, 0xB2}, CharCase{0xB4, 0xB4},
                    CharCase{0xB7, 0xFA}, CharCase{0xB9, 0xA5}, CharCase{0xBD, 0xBD},
                    CharCase{0xBF, 0xBE}, CharCase{0xC6, 0x8F}, CharCase{0xCA, 0xA8},
                    CharCase{0xD1, 0xE3}, CharCase{0xD3, 0xE0}, CharCase{0xE6, 0x86},
                    CharCase{0xEA, 0xA9}, CharCase{0xF1, 0xE4}, CharCase{0xF3, 0xA2},
                    CharCase{0xFF, 0xFF}, CharCase{0x7F, 0x7F}, CharCase{0x00, 0x00}));

TEST(ByteSum, Examples) {
    // The sum keeps its low byte: 0x61 + 0x62 + 0x63 = 0x126 gives 0x26. For the same reason 256
    // ones below wrap to 0, and a null pointer is accepted when the length is 0.
    EXPECT_EQ(ByteSum("abc"), 0x26);
    const std::vector<uint8_t> ones(256, 1);
    EXPECT_EQ(ByteSum(ones.data(), ones.size()), 0);
    EXPECT_EQ(ByteSum(nullptr, 0), 0);
}

TEST(ByteOrder, SwapWordsAndSwapLong) {
    uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
    // The count is in 16-bit words, not bytes: 2 swaps the first four bytes, and the fifth, 0x9A,
    // must stay untouched. A count of 0 changes nothing.
    SwapWords(bytes, 2);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 5),
              (std::vector<uint8_t>{0x34, 0x12, 0x78, 0x56, 0x9A}));
    SwapWords(bytes, 0);
    EXPECT_EQ(bytes[0], 0x34);

    const uint8_t in[4] = {0x12, 0x34, 0x56, 0x78};
    uint32_t value;
    // Copying through memory keeps the check independent of the host's byte order: whichever way
    // the number is stored, its four bytes must come out reversed.
    std::memcpy(&value, in, 4);
    const uint32_t swapped = SwapLong(value);
    uint8_t out[4];
    std::memcpy(out, &swapped, 4);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
}

struct FieldCountCase {
    const char* text;
    int count;
};

class FieldCountTable : public testing::TestWithParam<FieldCountCase> {};

TEST_P(FieldCountTable, Counts) {
    EXPECT_EQ(FieldCount(GetParam().text), GetParam().count) << GetParam().text;
}

// Counting stops at the first empty field, so "7;;5" gives 1 and ";7" gives 0. A trailing
// semicolon adds no field, while a field holding just a blank counts.
INSTANTIATE_TEST_SUITE_P(Texts, FieldCountTable,
                         testing::Values(FieldCountCase{"", 0}, FieldCountCase{"7", 1},
                                         FieldCountCase{"7;12;5", 3}, FieldCountCase{"7;;5", 1},
                                         FieldCountCase{"7;12;", 2}, FieldCountCase{";7", 0},
                                         FieldCountCase{" ; ", 2}));

TEST(ListFields, TakeFieldAndGetField) {
    std::string text = "a;b c;;d";
    // Each call removes the field together with its semicolon. An empty field and an exhausted
    // list both return an empty string, so the return value alone doesn't tell them apart.
    EXPECT_EQ(TakeField(text), "a");
    EXPECT_EQ(text, "b c;;d");
    EXPECT_EQ(TakeField(text), "b c");
    EXPECT_EQ(TakeField(text), "");
    EXPECT_EQ(TakeField(text), "d");
    EXPECT_EQ(text, "");
    EXPECT_EQ(TakeField(text), "");

    // Positions start at 1, and one past the last field yields an empty string, not an error.
    EXPECT_EQ(GetField("x;y;z", 1), "x");
    EXPECT_EQ(GetField("x;y;z", 3), "z");
    EXPECT_EQ(GetField("x;y;z", 4), "");
}

TEST(ListFields, TakeInteger) {
    std::string text = "  42\t;17;x";
    // Blanks and the tab around the number are dropped before conversion, although the integer
    // parser itself refuses a trailing blank, as in "12 " in the table below.
    EXPECT_EQ(TakeInteger(text), 42);
    EXPECT_EQ(text, "17;x");
    EXPECT_EQ(TakeInteger(text), 17);
    // The field is consumed before it is converted, so the bad "x" is gone even though the call
    // throws. A caller that catches the error carries on with the next field.
    EXPECT_THROW(TakeInteger(text), ConvertError);
    EXPECT_EQ(text, "");

    std::string empty = ";5";
    // An empty field raises BoardError with its own message, not a conversion error. The
    // ConvertError handler stands first so that a failed conversion is reported as the wrong
    // exception.
    try {
        TakeInteger(empty);
        FAIL() << "no exception";
    } catch (const ConvertError&) {
        FAIL() << "wrong exception";
    } catch (const BoardError& e) {
        EXPECT_STREQ(e.what(), "Lista liczb jest pusta");
    }
    EXPECT_EQ(empty, "5"); // the empty field is gone
}

struct IntCase {
    const char* text;
    bool ok;
    int32_t value;
};

class StrToIntTable : public testing::TestWithParam<IntCase> {};

TEST_P(StrToIntTable, Converts) {
    int32_t value = -12345;
    EXPECT_EQ(TryStrToInt(GetParam().text, value), GetParam().ok) << GetParam().text;
    // The output is compared only after a success; the table promises nothing about its value when
    // the conversion fails.
    if (GetParam().ok) {
        EXPECT_EQ(value, GetParam().value) << GetParam().text;
    }
    EXPECT_EQ(StrToIntDef(GetParam().text, 99), GetParam().ok ? GetParam().value : 99);
}

// Hex is accepted after $, 0x or X and may fill 32 bits, so $FFFFFFFF wraps to -1, while decimal
// 2147483648 is out of range. Leading white space is allowed; a trailing blank or other leftover
// text is refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, StrToIntTable,
    testing::Values(IntCase{"0", true, 0}, IntCase{"-17", true, -17}, IntCase{"+8", true, 8},
                    IntCase{"  12", true, 12}, IntCase{"12 ", false, 0}, IntCase{"\t-3", true, -3},
                    IntCase{"$1F", true, 31}, IntCase{"0x10", true, 16}, IntCase{"X10", true, 16},
                    IntCase{"$FFFFFFFF", true, -1}, IntCase{"2147483647", true, 2147483647},
                    IntCase{"-2147483648", true, INT32_MIN}, IntCase{"2147483648", false, 0},
                    IntCase{"", false, 0}, IntCase{"-", false, 0}, IntCase{"$", false, 0},
                    IntCase{"1 2", false, 0}, IntCase{"12a", false, 0},
                    IntCase{"99999999999999999999", false, 0}, IntCase{"$100000000", false, 0}));

TEST(StrToInt, ErrorMessageNamesTheText) {
    try {
        StrToInt("abc");
        FAIL();
    } catch (const ConvertError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
    }
}

TEST(ExecutableFiles, IniNameAppendsExtension) {
    const std::string exe = ExecutablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_NE(exe.find("test_layout"), std::string::npos);
    // The extension is appended to the whole executable path; it doesn't replace an existing one.
    EXPECT_EQ(IniFileName(), exe + ".INI");
    EXPECT_EQ(ExecutablePathWithExtension(".log"), exe + ".log");
}

TEST(Information, GoesToTheHook) {
    std::string title, message;
    // The hook captures two locals by reference, so it has to be cleared before this test returns.
    // It receives the message with its carriage returns unchanged.
    SetInformationHook([&](const std::string& t, const std::string& m) {
        title = t;
        message = m;
    });
    ShowInformation("Informacja", "Plik\r  x\rnie istnieje");
    SetInformationHook(nullptr);
    EXPECT_EQ(title, "Informacja");
    EXPECT_EQ(message, "Plik\r  x\rnie istnieje");

    testing::internal::CaptureStderr();
    // Without a hook the message goes to stderr as title, colon and text, and the carriage return
    // is turned into a newline.
    ShowInformation("Title", "a\rb");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Title: a\nb\n");
}

} // namespace

TEST(DefaultLayoutFile, IsTheBundledLayoutFoundRelativeToTheExecutable) {
    // The build tree has the installed shape: bin/ beside share/ledboard/.
    const std::string found = DefaultLayoutFile();
    ASSERT_FALSE(found.empty());
    EXPECT_NE(found.find("share/ledboard/layouts/default.ini"), std::string::npos) << found;
    // Binary mode leaves line endings as stored, which makes the comparison below byte for byte.
    auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(bytes(found), bytes(LEDBOARD_DATA_DIR "/layouts/default.ini"));
}

/*
 * Checks the conversion between QString and Windows-1250 bytes in both directions. A table of
 * cases encodes text and compares the bytes as well as the count of characters that had to be
 * replaced. A loop then sends each of the 256 byte values through decoding and back, and the last
 * test pins down decoded letters and an embedded zero byte.
 */
#include "Windows1250.h"

#include <gtest/gtest.h>

#include <string>

using namespace ledboard;

namespace {

struct EncodeCase {
    // Becomes the end of the test's name, where GoogleTest takes letters, digits and underscores
    // but no blanks.
    const char* Name;
    QString Text;
    std::string Bytes;
    std::size_t Unmapped;
};

class Encode : public testing::TestWithParam<EncodeCase> {};

TEST_P(Encode, GivesTheBytesAndCountsWhatWindows1250Lacks) {
    const EncodeCase& c = GetParam();
    // Starts at a value no case expects, so a count that is never written shows up even where 0 is
    // right.
    std::size_t unmapped = 99;
    EXPECT_EQ(ToWindows1250(c.Text, &unmapped), c.Bytes);
    EXPECT_EQ(unmapped, c.Unmapped);
}

INSTANTIATE_TEST_SUITE_P(
    Windows1250, Encode,
    testing::Values(EncodeCase{"Ascii", QStringLiteral("Linia 5;Peron 3"), "Linia 5;Peron 3", 0},
                    EncodeCase{"PolishLetters", QStringLiteral("Łódź Śląsk żółć"),
                               "\xA3\xF3\x64\x9F \x8C\x6C\xB9sk \xBF\xF3\xB3\xE6", 0},
                    EncodeCase{"ControlBytesPassThrough", QStringLiteral("a\r\nb"), "a\r\nb", 0},
                    EncodeCase{"MissingCharacterIsAQuestionMark", QStringLiteral("Kraków 日"),
                               "Krak\xF3w ?", 1},
                    // One character beyond U+FFFF is two UTF-16 units but one '?'.
                    EncodeCase{"CharacterBeyondTheBasicPlaneIsOneQuestionMark",
                               QString::fromUtf8("a\xF0\x9F\x9A\x8C"
                                                 "b"),
                               "a?b", 1},
                    EncodeCase{"Empty", QString(), "", 0}),
    [](const testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.Name); });

TEST(Windows1250, EveryDefinedByteComesBackUnchanged) {
    for (int byte = 0; byte < 256; ++byte) {
        const std::string one(1, static_cast<char>(byte));
        const QString text = FromWindows1250(one);
        ASSERT_EQ(text.size(), 1) << byte;
        std::size_t unmapped = 0;
        const std::string back = ToWindows1250(text, &unmapped);
        // Five bytes have no character in the code page; they read as their
        // Latin-1 twins and cannot be written back.
        if (unmapped == 0)
            EXPECT_EQ(back, one) << byte;
        else
            EXPECT_EQ(back, "?") << byte;
    }
}

TEST(Windows1250, DecodesThePolishLetters) {
    EXPECT_EQ(FromWindows1250("\xA3\xF3\x64\x9F"), QStringLiteral("Łódź"));
    // The explicit lengths matter: without them both literals would end at the zero byte.
    EXPECT_EQ(FromWindows1250(std::string("a\0b", 3)), QString::fromUtf16(u"a\0b", 3));
}

} // namespace

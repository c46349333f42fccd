// bdf2fnt, run as built on small BDF fonts written here; its output is read
// back with the program's own font loader.

#include "ContentTestKit.h"
#include "RasterFont.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace ledboard;

namespace {

const QString Tool = QStringLiteral(LEDBOARD_BIN_DIR "/bdf2fnt");

// A Unicode BDF font with 'A' (4 dots of ink in a 6-dot cell), '1' (1 dot
// of ink) and 'Ł' (U+0141), 4 rows above the baseline and 1 below.
const char* SmallBdf = R"(STARTFONT 2.1
FONT -Test-Small-Medium-R-Normal--5-50-75-75-C-60-ISO10646-1
SIZE 5 75 75
FONTBOUNDINGBOX 6 5 0 -1
STARTPROPERTIES 4
FAMILY_NAME "Small"
CHARSET_REGISTRY "ISO10646"
FONT_ASCENT 4
FONT_DESCENT 1
ENDPROPERTIES
CHARS 3
STARTCHAR A
ENCODING 65
DWIDTH 6 0
BBX 4 4 1 0
BITMAP
60
90
F0
90
ENDCHAR
STARTCHAR one
ENCODING 49
DWIDTH 6 0
BBX 1 4 2 0
BITMAP
80
80
80
80
ENDCHAR
STARTCHAR Lslash
ENCODING 321
DWIDTH 6 0
BBX 3 5 0 -1
BITMAP
80
C0
80
E0
20
ENDCHAR
ENDFONT
)";

struct ToolRun {
    // Stays -1 when the tool cannot start, times out or crashes, so it matches none of the exit
    // codes the tests expect.
    int ExitCode = -1;
    std::string Errors;
};

class FontConverter : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so a build without the tool
        // does not count as a failure.
        if (!std::filesystem::exists(Tool.toStdString()))
            GTEST_SKIP() << "bdf2fnt is not built";
        Bdf = Dir.Write("small.bdf", std::vector<uint8_t>(SmallBdf, SmallBdf + strlen(SmallBdf)));
        // Only the path is formed here; the tool creates the file.
        Fnt = (Dir.Path() / "small.fnt").string();
    }

    // Options come first, then input and output path. Bdf is read at the time of the call, so a
    // test can point it at another font before converting.
    ToolRun Convert(QStringList args) {
        args << QString::fromStdString(Bdf) << QString::fromStdString(Fnt);
        QProcess process;
        process.start(Tool, args);
        ToolRun run;
        if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit)
            run.ExitCode = process.exitCode();
        run.Errors = process.readAllStandardError().toStdString();
        return run;
    }

    // Draws a loaded glyph as text by reading its bands: column 9 of a 5-row font lies in byte 5 +
    // row under mask 0x40.
    std::string Glyph(const RasterFont& font, uint8_t ch) {
        std::string text;
        const uint8_t* bits = font.GlyphBits(ch);
        for (int row = 0; row < font.Height(); ++row) {
            for (int col = 0; col < font.CharWidth(ch); ++col)
                text += bits[(col / 8) * font.Height() + row] & (0x80 >> (col % 8)) ? '#' : '.';
            text += '\n';
        }
        return text;
    }

    TempFolder Dir;
    std::string Bdf, Fnt;
};

TEST_F(FontConverter, FixedWidthKeepsTheCellAndTheBaseline) {
    ASSERT_EQ(Convert({"--codepage", "ascii"}).ExitCode, 0);
    RasterFont font;
    font.LoadFromFile(Fnt);
    EXPECT_EQ(font.Height(), 5);
    EXPECT_EQ(font.FirstChar(), 0x20);
    EXPECT_EQ(font.LastChar(), 0x7E);
    EXPECT_EQ(font.CharWidth('A'), 6);
    EXPECT_EQ(font.CharWidth('B'), 0); // not in the BDF font
    // The box of A starts one dot right of the cell's origin, so its first row 60 (.##.) lands on
    // columns 2 and 3. It stands on the baseline, which leaves the descent row blank.
    EXPECT_EQ(Glyph(font, 'A'), "..##..\n"
                                ".#..#.\n"
                                ".####.\n"
                                ".#..#.\n"
                                "......\n");
    EXPECT_EQ(font.FaceName(), "Small");
}

TEST_F(FontConverter, CodePage852PutsPolishLettersAtTheirCodesAndListsTheMissingOnes) {
    const ToolRun run = Convert({"--codepage", "852"});
    // Missing characters are only listed and the run still succeeds; with --strict, at the end of
    // this test, the same gaps give exit code 1.
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_NE(run.Errors.find("missing 0xA4 U+0104"), std::string::npos) << run.Errors; // Ą
    EXPECT_EQ(run.Errors.find("0x9D"), std::string::npos) << run.Errors; // Ł is there
    RasterFont font;
    font.LoadFromFile(Fnt);
    // This box reaches one row below the baseline, so its five rows fill the whole cell and the
    // last one, 20 (..#), uses the descent row.
    EXPECT_EQ(Glyph(font, 0x9D), "#.....\n"
                                 "##....\n"
                                 "#.....\n"
                                 "###...\n"
                                 "..#...\n");
    EXPECT_EQ(Convert({"--codepage", "852", "--strict"}).ExitCode, 1);
}

TEST_F(FontConverter, CodePage1250PutsTheLetterAtItsOwnCode) {
    ASSERT_EQ(Convert({"--codepage", "1250"}).ExitCode, 0);
    RasterFont font;
    font.LoadFromFile(Fnt);
    EXPECT_EQ(font.CharWidth(0xA3), 6); // Ł in Windows-1250
    // In this code page 0x9D is another letter, which the small font does not hold.
    EXPECT_EQ(font.CharWidth(0x9D), 0);
}

TEST_F(FontConverter, TightAndProportionalWidthsAndTrimmedRows) {
    // With --chars the font is measured on A and 1 alone, and the tight width is common to both.
    ASSERT_EQ(Convert({"--codepage", "ascii", "--chars", "A1", "--width", "tight", "--trim-rows"})
                  .ExitCode,
              0);
    RasterFont tight;
    tight.LoadFromFile(Fnt);
    EXPECT_EQ(tight.Height(), 4);       // the descent row holds no dot of A or 1
    EXPECT_EQ(tight.CharWidth('A'), 5); // columns 1..4 and one blank
    EXPECT_EQ(tight.CharWidth('1'), 5);
    // The ink of 1 is in cell column 2. Cutting the shared left margin of one column moves it to
    // column 1, so the digits keep their places relative to each other.
    EXPECT_EQ(Glyph(tight, '1'), ".#...\n.#...\n.#...\n.#...\n");

    // The second run writes to the same path, so the first font had to be loaded before it.
    ASSERT_EQ(
        Convert({"--codepage", "ascii", "--width", "proportional", "--spacing", "2"}).ExitCode, 0);
    RasterFont proportional;
    proportional.LoadFromFile(Fnt);
    EXPECT_EQ(proportional.CharWidth('A'), 6); // 4 + 2
    EXPECT_EQ(proportional.CharWidth('1'), 3); // 1 + 2
    // Proportional width moves each glyph's ink to column 0, and without --trim-rows the empty
    // descent row stays.
    EXPECT_EQ(Glyph(proportional, '1'), "#..\n#..\n#..\n#..\n...\n");
}

TEST_F(FontConverter, BadInputFailsWithAMessageAndWritesNothing) {
    struct Case {
        std::string Bdf;
        const char* Says;
    };
    // The second case cuts the good font before its ENDFONT line. In the last one a row 16 dots
    // wide needs four hex digits but has two.
    for (const Case& c :
         {Case{"hello", "not a BDF file"}, Case{std::string(SmallBdf).substr(0, 400), "file ends"},
          Case{std::string("STARTFONT 2.1\nFONT_ASCENT 4\nFONT_DESCENT 1\nSTARTCHAR x\n"
                           "ENCODING 65\nBBX 8 2 0 0\nBITMAP\nZZ\nFF\nENDCHAR\nENDFONT\n"),
               "bad hex digit"},
          Case{std::string("STARTFONT 2.1\nFONT_ASCENT 4\nFONT_DESCENT 1\nSTARTCHAR x\n"
                           "ENCODING 65\nBBX 16 1 0 0\nBITMAP\nFF\nENDCHAR\nENDFONT\n"),
               "too short"}}) {
        // Clears what an earlier round may have left, so the check for a missing file speaks about
        // this run only.
        std::filesystem::remove(Fnt);
        Bdf = Dir.Write("bad.bdf", std::vector<uint8_t>(c.Bdf.begin(), c.Bdf.end()));
        const ToolRun run = Convert({"--codepage", "ascii"});
        EXPECT_EQ(run.ExitCode, 2) << c.Says;
        EXPECT_NE(run.Errors.find(c.Says), std::string::npos) << run.Errors;
        EXPECT_FALSE(std::filesystem::exists(Fnt));
    }
    // Back to the good font, so that the refusal can only be due to the code page.
    Bdf = Dir.Write("ok.bdf", std::vector<uint8_t>(SmallBdf, SmallBdf + strlen(SmallBdf)));
    EXPECT_EQ(Convert({"--codepage", "437"}).ExitCode, 2);
}

} // namespace

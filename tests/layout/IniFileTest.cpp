/*
 * Checks that an INI file can be read leniently and edited without disturbing what was not asked
 * for. Read tests parse bytes held in memory. Write tests mostly open a file in a temporary
 * folder, make one change and compare the complete text afterwards, so a lost comment, blank or
 * line end shows up. A write reaches the disk at once unless it falls between BeginUpdate and
 * EndUpdate.
 */
#include "IniFile.h"
#include "TempDir.h"
#include "TestFiles.h"
#include "Utils.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace ledboard;

namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

// A layout file as Windows tools write it: Windows-1250 names, CR LF,
// comments, an unknown section and odd spacing.
const std::string WindowsFile = "; Tablica 128 x 16\r\n"
                                "[Rozdzielczo\x9C\xE6]\r\n"
                                "X = 128\r\n"
                                "Y=16\r\n"
                                "Typ=\r\n"
                                "\r\n"
                                "[Inne ustawienia]\r\n"
                                "; zostaw\r\n"
                                "Klucz=Warto\x9C\xE6 \"z\" cudzys\xB3owem\r\n"
                                "\r\n"
                                "[Pliki font\xF3w]\r\n"
                                "; pierwszy\r\n"
                                "PlikFnt1=a.fnt\r\n"
                                "PlikFnt2=b.fnt\r\n"
                                "; koniec\r\n"
                                "\r\n"
                                "[Ostatnia]\r\n"
                                "k=v\r\n";

// Blanks around names and values are dropped in lookups, and ASCII case is ignored.
TEST(IniFileRead, NamesIgnoreAsciiCaseAndLineEnds) {
    for (const std::string end : {"\r\n", "\n"}) {
        const auto ini = IniFile::FromBytes("[General]" + end + "Port=5000" + end +
                                            "  Name  =  a b  " + end + "[tables]" + end + "Use=3");
        EXPECT_EQ(ini.ReadInteger("GENERAL", "port", 0), 5000);
        EXPECT_EQ(ini.ReadString("general", "NAME", "?"), "a b");
        EXPECT_EQ(ini.ReadInteger("Tables", "use", 0), 3);
        EXPECT_EQ(ini.ReadString("Tables", "missing", "def"), "def");
        EXPECT_EQ(ini.ReadString("Missing", "use", "def"), "def");
        // Section names are listed in file order and with the file's own spelling, not folded.
        EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"General", "tables"}));
    }
}

// Names match whether the caller and the file use UTF-8 or Windows-1250, so two spellings of the
// same name find one section.
TEST(IniFileRead, Utf8SectionNameFindsWindows1250Section) {
    const auto ini = IniFile::FromBytes(WindowsFile);
    EXPECT_EQ(ini.ReadInteger("Rozdzielczość", "X", 0), 128); // UTF-8 in this source
    EXPECT_EQ(ini.ReadInteger("Rozdzielczo\x9C\xE6", "Y", 0), 16);
    EXPECT_TRUE(ini.SectionExists("ROZDZIELCZOŚĆ") == false); // only ASCII case is folded
    // The ASCII letters differ in case and still match; the two accented ones must be exactly as
    // in the file.
    EXPECT_TRUE(ini.SectionExists("ROZDZIELCZOść"));
    EXPECT_EQ(ini.ReadSectionValues("Pliki fontów"),
              (Values{{"PlikFnt1", "a.fnt"}, {"PlikFnt2", "b.fnt"}}));

    // And the other way round: a file edited on Linux in UTF-8.
    const auto utf8 = IniFile::FromBytes("[Pliki fontów]\nPlikFnt1=x\n");
    EXPECT_EQ(utf8.ReadString("Pliki font\xF3w", "plikfnt1", ""), "x");
}

// Sections whose names differ only in case are read as one, so c follows e. Keys before the first
// section, comment lines and lines without an equals sign are left out. One pair of outer quotes
// is removed and the blanks inside are kept. Duplicates stay in the list, but a lookup returns the
// first.
TEST(IniFileRead, FileOrderDuplicatesQuotesAndOddLines) {
    const auto ini = IniFile::FromBytes("k=before any section\n"
                                        "[S]\n"
                                        "b=2\n"
                                        "a=1\n"
                                        "no equals sign\n"
                                        "; a=comment\n"
                                        "a=second\n"
                                        "q=\"  quoted  \"\n"
                                        "e=\n"
                                        "[s]\n"
                                        "c=3\n");
    EXPECT_EQ(
        ini.ReadSectionValues("S"),
        (Values{
            {"b", "2"}, {"a", "1"}, {"a", "second"}, {"q", "  quoted  "}, {"e", ""}, {"c", "3"}}));
    EXPECT_EQ(ini.ReadString("S", "A", ""), "1"); // the first of duplicates
    EXPECT_TRUE(ini.ValueExists("S", "e"));
    EXPECT_FALSE(ini.ValueExists("S", "k"));
    // An existing but empty value is no integer, so the default is returned, just as for text.
    EXPECT_EQ(ini.ReadInteger("S", "e", 7), 7);
    EXPECT_EQ(ini.ReadInteger("S", "q", 7), 7);
}

// A dollar sign marks hexadecimal, so $10 is 16. "12x" is rejected as a whole, not read as 12. For
// booleans a number other than zero, such as 5, is true, and an unreadable value gives the
// default.
TEST(IniFileRead, IntegersAndBooleans) {
    const auto ini = IniFile::FromBytes("[S]\nn=-12\nh=$10\nbad=12x\nt=5\nf=0\n");
    EXPECT_EQ(ini.ReadInteger("S", "n", 0), -12);
    EXPECT_EQ(ini.ReadInteger("S", "h", 0), 16);
    EXPECT_EQ(ini.ReadInteger("S", "bad", 9), 9);
    EXPECT_TRUE(ini.ReadBool("S", "t", false));
    EXPECT_FALSE(ini.ReadBool("S", "f", true));
    EXPECT_TRUE(ini.ReadBool("S", "missing", true));
    EXPECT_FALSE(ini.ReadBool("S", "bad", false));
}

// The mark must not hide the first section header, and it has to stay in the bytes so that saving
// keeps it.
TEST(IniFileRead, ByteOrderMarkBeforeFirstSection) {
    const auto ini = IniFile::FromBytes("\xEF\xBB\xBF[A]\nx=1\n");
    EXPECT_EQ(ini.ReadInteger("A", "x", 0), 1);
    EXPECT_EQ(ini.Bytes(), "\xEF\xBB\xBF[A]\nx=1\n");
}

// Each write and the whole file expected afterwards.
struct WriteCase {
    const char* name;
    void (*write)(IniFile&);
    std::string expected;
};

// Builds an expected file from the original by changing the first match only. The text to replace
// must occur: for a missing one, replace throws std::out_of_range.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const auto pos = text.find(from);
    EXPECT_NE(pos, std::string::npos) << from;
    return text.replace(pos, from.size(), to);
}

class IniFileWrite : public testing::TestWithParam<WriteCase> {};

// Compares the bytes in memory, the file on disk and the file opened afresh, so a change that was
// not saved or does not survive reloading is caught.
TEST_P(IniFileWrite, ChangesOnlyWhatItWrites) {
    TempDir dir;
    const std::string path = dir.Write("layout.ini", WindowsFile);
    IniFile ini(path);
    GetParam().write(ini);
    EXPECT_EQ(ini.Bytes(), GetParam().expected);
    EXPECT_EQ(ReadWholeFile(path), GetParam().expected); // on disk at once
    EXPECT_EQ(IniFile(path).Bytes(), GetParam().expected);
}

// Expected texts are derived from WindowsFile, so whatever is not named in a case must stay byte
// for byte. A new key goes right after the section's last key, before the "; koniec" comment.
// Erasing removes everything from the header to the last key, with the comment between them, but
// keeps the comment that follows. A new section is set off by a blank line.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniFileWrite,
    testing::Values(
        WriteCase{"ExistingKeyKeepsSpacing",
                  [](IniFile& ini) { ini.WriteInteger("rozdzielczość", "x", 192); },
                  Replace(WindowsFile, "X = 128\r\n", "X = 192\r\n")},
        WriteCase{"SameValueChangesNothing",
                  [](IniFile& ini) { ini.WriteString("Rozdzielczo\x9C\xE6", "Y", "16"); },
                  WindowsFile},
        WriteCase{
            "NewKeyAfterLastKeyOfSection",
            [](IniFile& ini) { ini.WriteString("Pliki font\xF3w", "PlikFnt3", "c.fnt"); },
            Replace(WindowsFile, "PlikFnt2=b.fnt\r\n", "PlikFnt2=b.fnt\r\nPlikFnt3=c.fnt\r\n")},
        WriteCase{"NewSectionAtTheEnd",
                  [](IniFile& ini) { ini.WriteBool("Tablica LED", "Zoom", true); },
                  WindowsFile + "\r\n[Tablica LED]\r\nZoom=1\r\n"},
        WriteCase{"ValueWithOuterBlanksIsQuoted",
                  [](IniFile& ini) { ini.WriteString("Ostatnia", "k", " v "); },
                  Replace(WindowsFile, "k=v\r\n", "k=\" v \"\r\n")},
        WriteCase{
            "EraseKeepsCommentsAroundIt", [](IniFile& ini) { ini.EraseSection("pliki font\xF3w"); },
            Replace(WindowsFile,
                    "[Pliki font\xF3w]\r\n; pierwszy\r\nPlikFnt1=a.fnt\r\nPlikFnt2=b.fnt\r\n", "")},
        WriteCase{
            "ReplaceSectionInPlace",
            [](IniFile& ini) {
                // The comments before and after the keys stay; the new list takes the place of the
                // old keys.
                ini.ReplaceSection("Pliki fontów", {{"PlikFnt1", "/x/c.fnt"}});
            },
            Replace(WindowsFile, "PlikFnt1=a.fnt\r\nPlikFnt2=b.fnt\r\n", "PlikFnt1=/x/c.fnt\r\n")},
        WriteCase{"ReplaceMissingSectionAppends",
                  [](IniFile& ini) {
                      // Duplicate keys are written as given, not merged.
                      ini.ReplaceSection("Nowa", {{"a", "1"}, {"a", "2"}});
                  },
                  WindowsFile + "\r\n[Nowa]\r\na=1\r\na=2\r\n"}),
    [](const testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

// New lines take the file's own LF, and a file without a final line end stays that way while an
// existing section is edited. Adding a section is different: the last line is completed, a blank
// line follows, and the new key ends with a line end.
TEST(IniFileWrite, KeepsLfAndMissingFinalLineEnd) {
    TempDir dir;
    const std::string path = dir.Write("s.ini", "[A]\nx=1");
    IniFile ini(path);
    ini.WriteString("A", "y", "2");
    EXPECT_EQ(ReadWholeFile(path), "[A]\nx=1\ny=2");
    ini.WriteString("A", "y", "3");
    EXPECT_EQ(ReadWholeFile(path), "[A]\nx=1\ny=3");
    ini.ReplaceSection("A", {{"z", "9"}});
    EXPECT_EQ(ReadWholeFile(path), "[A]\nz=9");
    ini.WriteString("B", "k", "v");
    EXPECT_EQ(ReadWholeFile(path), "[A]\nz=9\n\n[B]\nk=v\n");
}

// Opening a missing file gives an empty one in memory and leaves the disk alone. With no existing
// lines to follow, the first write uses CR LF.
TEST(IniFileWrite, MissingFileIsCreatedOnFirstWrite) {
    TempDir dir;
    const std::string path = dir.File("new.ini");
    IniFile ini(path);
    EXPECT_TRUE(ini.ReadSections().empty());
    EXPECT_FALSE(std::filesystem::exists(path));
    ini.WriteInteger("General", "Port", 5000);
    EXPECT_EQ(ReadWholeFile(path), "[General]\r\nPort=5000\r\n");
}

// Until EndUpdate the old text stays on disk; then both changes appear together.
TEST(IniFileWrite, BatchedUpdateWritesOnceAtTheEnd) {
    TempDir dir;
    const std::string path = dir.Write("s.ini", "[A]\r\nx=1\r\n");
    IniFile ini(path);
    ini.BeginUpdate();
    ini.WriteString("A", "x", "2");
    ini.WriteString("A", "y", "3");
    EXPECT_EQ(ReadWholeFile(path), "[A]\r\nx=1\r\n");
    ini.EndUpdate();
    EXPECT_EQ(ReadWholeFile(path), "[A]\r\nx=2\r\ny=3\r\n");
}

// The folder does not exist and is not created, so the write fails. The message must contain the
// path for the user to know which file it was.
TEST(IniFileWrite, FailedWriteNamesTheFile) {
    TempDir dir;
    const std::string path = dir.File("no/such/folder/s.ini");
    IniFile ini(path);
    try {
        ini.WriteString("A", "x", "1");
        FAIL() << "no exception";
    } catch (const BoardError& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
}

// CR and LF in a value each become a blank, which is why two blanks stand before [B]. Names are
// refused instead: an equals sign in a key or a bracket in a section name would be read back as
// something else.
TEST(IniFileWrite, LineBreaksCannotInjectLines) {
    auto ini = IniFile::FromBytes("[A]\n");
    ini.WriteString("A", "x", "1\r\n[B]\r\ny=2");
    EXPECT_FALSE(ini.SectionExists("B"));
    EXPECT_EQ(ini.ReadString("A", "x", ""), "1  [B]  y=2");
    EXPECT_THROW(ini.WriteString("A", "k=v", "1"), BoardError);
    EXPECT_THROW(ini.WriteString("A]", "k", "1"), BoardError);
}

// Values that reading would trim or unquote have to be quoted when written: "q" with its quotes
// needs a second pair. An equals sign or semicolon inside a value needs to come back unchanged.
// Each turn overwrites the same key, and the default "?" tells an empty value from a missing one.
TEST(IniFileWrite, ValuesReadBackAsWritten) {
    auto ini = IniFile::FromBytes("");
    for (const std::string value : {"plain", " lead", "trail ", "\"q\"", "'", "a=b;c", ""}) {
        ini.WriteString("S", "k", value);
        EXPECT_EQ(ini.ReadString("S", "k", "?"), value);
    }
}

} // namespace

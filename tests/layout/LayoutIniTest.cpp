/*
 * Checks that a Layout survives the trip from INI text to memory and back. The layout tests write
 * or name a file in a temporary folder, load it into a Layout and compare the resolution, region
 * list and bitmap and font names with what the text should give. The saving tests go the other
 * way, comparing the written file byte for byte or loading it into a second Layout. The last test
 * covers the path helpers by themselves. The information hook and the current directory belong to
 * the whole process, so a test that changes one must put it back before it ends.
 */
#include "IniFile.h"
#include "Layout.h"
#include "TempDir.h"
#include "TestFiles.h"
#include "Utils.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace ledboard;

namespace {

namespace fs = std::filesystem;

// A layout file as made on Windows: Windows-1250, CR LF, comments and a
// section this program does not know.
const std::string WindowsLayout = "; Uklad tablicy\r\n"
                                  "[Rozdzielczo\x9C\xE6]\r\n"
                                  "X=192\r\n"
                                  "Y=32\r\n"
                                  "Typ=Tablica 192\r\n"
                                  "\r\n"
                                  "[Identyfikatory]\r\n"
                                  "; numer linii\r\n"
                                  "BusNo=20,0,0,0,39,31,1,1,2,0,%s\r\n"
                                  "Job1=40,0,40,0,191,15,1,0,2,1,\\u%s\r\n"
                                  "Bad=1,2,3\r\n"
                                  "Time=191,16,150,16,191,31,0,2,2,2,%s\r\n"
                                  "\r\n"
                                  "[Inne]\r\n"
                                  "Autor=\xA3ukasz\r\n"
                                  "\r\n"
                                  "[Pliki bitmap]\r\n"
                                  "PlikBmp7=piktogramy.tbl\r\n"
                                  "PlikBmp2=fonts\\maly.fnt\r\n"
                                  "\r\n"
                                  "[Pliki font\xF3w]\r\n"
                                  "PlikFnt1=maly.fnt\r\n"
                                  "PlikFnt5=sub/duzy.fnt\r\n"
                                  "PlikFnt9=/abs/x.fnt\r\n"
                                  "; koniec\r\n";

// GoogleTest builds a new fixture object for each test, so a file written by one test is not met
// by another. Folder() is the prefix that expected font paths are built from, because loaded font
// names come back as full paths.
struct LayoutFixture : testing::Test {
    TempDir dir;
    std::string Folder() const { return dir.Path().string(); }
};

// Joins the list's own key, not the region's identifier, to the region's text. The two can differ
// in what they show: with a repeated name the key keeps its own spelling while the values come
// from another line.
std::vector<std::string> RegionTexts(const Layout& config) {
    std::vector<std::string> texts;
    for (int i = 0; i < config.Regions.Count(); ++i)
        texts.push_back(config.Regions.Strings(i) + "=" + config.Regions.Objects(i)->AsText());
    return texts;
}

TEST_F(LayoutFixture, LoadsResolutionRegionsAndFiles) {
    const std::string path = dir.Write("uklad.ini", WindowsLayout);
    Layout config;
    int changes = 0;
    config.OnChange = [&](Layout*) { ++changes; };
    config.LoadFromIniFile(path);

    EXPECT_EQ(config.ResolutionX, 192);
    EXPECT_EQ(config.ResolutionY, 32);
    EXPECT_EQ(config.DisplayType, "Tablica 192");
    // "Bad=1,2,3" has three fields, too few for a region. It is skipped without ending the load,
    // so "Time" after it still arrives.
    EXPECT_EQ(RegionTexts(config), (std::vector<std::string>{
                                       "BusNo=20,0,0,0,39,31,1,1,2,0,%s",
                                       "Job1=40,0,40,0,191,15,1,0,2,1,\\u%s",
                                       "Time=191,16,150,16,191,31,0,2,2,2,%s",
                                   }));
    // Entries follow their order in the file, not their numbers: PlikBmp7 stands before PlikBmp2
    // and stays first. Bitmap names keep their text, backslash included, whereas the relative font
    // names below gain the layout's folder and "/abs/x.fnt" stays as it is.
    EXPECT_EQ(config.BitmapFiles, (std::vector<std::string>{"piktogramy.tbl", "fonts\\maly.fnt"}));
    EXPECT_EQ(config.FontFiles,
              (std::vector<std::string>{Folder() + "/maly.fnt", Folder() + "/sub/duzy.fnt",
                                        "/abs/x.fnt"}));
    EXPECT_EQ(config.FileName, path);
    EXPECT_FALSE(config.Modified);
    // Only "more than zero" is asked here, so the number of notifications during a load may change
    // without breaking the test.
    EXPECT_GT(changes, 0); // the change chain ran while entries were added

    // Region changes travel up the chain and rename the entry.
    changes = 0;
    config.Regions.Objects(1)->SetIdentifier("Job2");
    EXPECT_EQ(config.Regions.Strings(1), "Job2");
    EXPECT_TRUE(config.Modified);
    // Renaming updates the list key and sets Modified, yet the layout reports it once.
    EXPECT_EQ(changes, 1);
}

TEST_F(LayoutFixture, FontNamesResolveAgainstTheLayoutFolderWhateverTheCurrentDir) {
    // The second name mixes both rules: backslashes become slashes, then "layouts/../f/b.fnt"
    // folds to "f/b.fnt". No font file is created, so resolving a name does not depend on the font
    // being there.
    dir.Write("layouts/uklad.ini", "[Pliki font\xF3w]\nPlikFnt1=a.fnt\nPlikFnt2=..\\f\\b.fnt\n");
    // The guard has to exist before the directory is changed. As a local it also ends before the
    // fixture's temporary folder does.
    CurrentDirGuard guard;
    fs::create_directories(dir.Path() / "elsewhere");
    fs::current_path(dir.Path() / "elsewhere");
    Layout config;
    config.LoadFromIniFile("../layouts/uklad.ini");
    EXPECT_EQ(fs::current_path(), dir.Path() / "elsewhere");
    EXPECT_EQ(config.FontFiles,
              (std::vector<std::string>{Folder() + "/layouts/a.fnt", Folder() + "/f/b.fnt"}));
    // FileName keeps the relative spelling that was passed in, although the font paths taken from
    // the same file are absolute.
    EXPECT_EQ(config.FileName, "../layouts/uklad.ini");
}

TEST_F(LayoutFixture, MissingFileIsReportedAndChangesNothing) {
    std::string title, message;
    // The hook writes to two locals by reference, so it must be cleared before this test returns;
    // otherwise a later message would write to strings that are gone.
    SetInformationHook([&](const std::string& t, const std::string& m) {
        title = t;
        message = m;
    });
    Layout config;
    // Values that a successful load would overwrite are set first, so that an early return can be
    // told from a load that found nothing.
    config.FileName = "before";
    config.Modified = true;
    const std::string path = dir.File("brak.ini");
    config.LoadFromIniFile(path);
    SetInformationHook(nullptr);
    EXPECT_EQ(title, "Informacja");
    EXPECT_EQ(message, "Plik\r  " + path + "\rnie istnieje");
    EXPECT_EQ(config.FileName, "before");
    EXPECT_TRUE(config.Modified);
    EXPECT_EQ(config.ResolutionX, 128);
    EXPECT_EQ(config.Regions.Count(), 0);
}

TEST_F(LayoutFixture, DefaultsWithoutResolutionSection) {
    Layout config;
    config.DisplayType = "x";
    // With no resolution section the size falls back to 128 x 16, and the display type is
    // overwritten with an empty string instead of keeping "x". The region section is still read.
    config.LoadFromIniFile(dir.Write("a.ini", "[Identyfikatory]\nA=0,0,0,0,1,1,1,0,2,0,%s\n"));
    EXPECT_EQ(config.ResolutionX, 128);
    EXPECT_EQ(config.ResolutionY, 16);
    EXPECT_EQ(config.DisplayType, "");
    EXPECT_EQ(config.Regions.Count(), 1);
}

// Each key gives an entry, but its value is looked up by name without regard to case, and the
// first match wins. So "a" is listed under its own spelling with the values of "A", and the line
// ending in "three" is never used.
TEST_F(LayoutFixture, SameRegionNameTwiceTakesTheFirstLine) {
    Layout config;
    config.LoadFromIniFile(dir.Write("a.ini", "[Identyfikatory]\n"
                                              "A=1,1,1,1,1,1,1,1,1,1,one\n"
                                              "B=2,2,2,2,2,2,0,0,0,0,two\n"
                                              "a=3,3,3,3,3,3,0,0,0,0,three\n"));
    EXPECT_EQ(RegionTexts(config),
              (std::vector<std::string>{"A=1,1,1,1,1,1,1,1,1,1,one", "B=2,2,2,2,2,2,0,0,0,0,two",
                                        "a=1,1,1,1,1,1,1,1,1,1,one"}));
}

// A load does not empty the lists first. One load gives 3 regions, 2 bitmaps and 3 fonts, so two
// give 6, 4 and 6.
TEST_F(LayoutFixture, LoadingTwiceAppends) {
    const std::string path = dir.Write("uklad.ini", WindowsLayout);
    Layout config;
    config.LoadFromIniFile(path);
    config.LoadFromIniFile(path);
    EXPECT_EQ(config.Regions.Count(), 6);
    EXPECT_EQ(config.BitmapFiles.size(), 4u);
    EXPECT_EQ(config.FontFiles.size(), 6u);
}

TEST_F(LayoutFixture, SaveKeepsEveryByteItDoesNotWrite) {
    const std::string path = dir.Write("uklad.ini", WindowsLayout);
    Layout config;
    config.LoadFromIniFile(path);
    // Loading leaves the flag false, so it is raised here to show that saving clears it.
    config.Modified = true;
    config.SaveToIniFile(path);
    EXPECT_FALSE(config.Modified);
    EXPECT_EQ(config.FileName, path);

    // Only the region section loses its unparsable line and the file
    // sections are renumbered with full font paths; all else is as it was.
    std::string expected = WindowsLayout;
    // ASSERT_NE returns from the function it stands in, which is why the lambda returns nothing. A
    // text that is not found fails the test and leaves the expected bytes alone.
    auto replace = [&](const std::string& from, const std::string& to) {
        const auto pos = expected.find(from);
        ASSERT_NE(pos, std::string::npos) << from;
        expected.replace(pos, from.size(), to);
    };
    replace("Bad=1,2,3\r\n", "");
    // Numbers are given again from 1 in list order, so 7 and 2 become 1 and 2, and only the first
    // key changes.
    replace("PlikBmp7=piktogramy.tbl\r\nPlikBmp2=", "PlikBmp1=piktogramy.tbl\r\nPlikBmp2=");
    replace("PlikFnt1=maly.fnt\r\nPlikFnt5=sub/duzy.fnt\r\nPlikFnt9=/abs/x.fnt\r\n",
            "PlikFnt1=" + Folder() + "/maly.fnt\r\nPlikFnt2=" + Folder() +
                "/sub/duzy.fnt\r\nPlikFnt3=/abs/x.fnt\r\n");
    EXPECT_EQ(ReadWholeFile(path), expected);
}

// The values are picked to be easy to lose: spaces at both ends, commas inside a pattern, a
// negative coordinate, a trailing space and a drive path. The resolution differs from the 128 x 16
// defaults, so a value that was not saved would show.
TEST_F(LayoutFixture, SavedLayoutLoadsBackEqual) {
    Layout config;
    config.ResolutionX = 192;
    config.ResolutionY = 32;
    config.DisplayType = " spaced type ";
    for (const auto& [name, line] : {std::pair{"BusNo", "20,-1,0,0,39,31,1,1,2,0,%s"},
                                     std::pair{"QList", "0,16,0,16,167,31,0,0,2,3,a,b %s"},
                                     std::pair{"Time", "191,16,150,16,191,31,0,2,0,2,\\u%s "}})
        config.AddRegion(name, ParseRegionLine(name, line));
    config.BitmapFiles = {"tabela.tbl", "C:\\Fonty\\maly.fnt", "with space .fnt"};
    config.FontFiles = {"/data/fonts/a.fnt", "/data/fonts/b c.fnt"};
    const std::string path = dir.File("new/../saved.ini");
    // The system walks the path part by part, so "new" must exist before "new/.." can be opened.
    fs::create_directories(dir.Path() / "new");
    config.SaveToIniFile(path);

    Layout loaded;
    loaded.LoadFromIniFile(path);
    EXPECT_EQ(loaded.ResolutionX, 192);
    EXPECT_EQ(loaded.ResolutionY, 32);
    EXPECT_EQ(loaded.DisplayType, " spaced type ");
    EXPECT_EQ(RegionTexts(loaded), RegionTexts(config));
    EXPECT_EQ(loaded.BitmapFiles, config.BitmapFiles);
    EXPECT_EQ(loaded.FontFiles, config.FontFiles);

    // The file is readable as the Windows profile functions would read it.
    const IniFile ini(path);
    EXPECT_EQ(ini.ReadString("Pliki bitmap", "PlikBmp2", ""), "C:\\Fonty\\maly.fnt");
    EXPECT_EQ(ini.ReadString("Identyfikatory", "QList", ""), "0,16,0,16,167,31,0,0,2,3,a,b %s");
}

// The first "=" ends a key in an INI line, so "a=b" could not be read back under its own name. The
// save throws before it touches the file already on disk.
TEST_F(LayoutFixture, RegionNameThatCannotBeAKeyFailsClearly) {
    Layout config;
    config.AddRegion("a=b", ParseRegionLine("a=b", "0,0,0,0,0,0,0,0,0,0,%s"));
    const std::string path = dir.Write("keep.ini", "[Inne]\r\nx=1\r\n");
    EXPECT_THROW(config.SaveToIniFile(path), BoardError);
    EXPECT_EQ(ReadWholeFile(path), "[Inne]\r\nx=1\r\n"); // nothing half-written
}

// Relative names gain the current directory and "." and ".." are folded away, so "/p/./q/../r"
// gives "/p/r". An empty name stays empty instead of turning into the directory itself.
// NativeFileName only swaps the separators.
TEST(ExpandPath, ResolvesAgainstTheCurrentDirectory) {
    const std::string cwd = fs::current_path().string();
    EXPECT_EQ(ExpandPath("a.fnt"), cwd + "/a.fnt");
    EXPECT_EQ(ExpandPath("x/../b.fnt"), cwd + "/b.fnt");
    EXPECT_EQ(ExpandPath("/p/./q/../r"), "/p/r");
    EXPECT_EQ(ExpandPath(""), "");
    EXPECT_EQ(NativeFileName("a\\b\\c.fnt"), "a/b/c.fnt");
}

} // namespace

// Which files a run uses when the command line names none, and the
// arguments it ignores.
#include "ProgramFiles.h"
#include "ProgramOptions.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>

using namespace ledboard;
namespace fs = std::filesystem;

// Only folders and a link are created under the temporary root, never the executables, so the
// answer has to come from the folder a program path lies in.
TEST(ProgramFiles, InstalledUsesTheSystemsPlacesACopyItsOwnFolder) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    fs::create_directories(root / "usr/bin");
    fs::create_directories(root / "opt/board");
    // The installation's bin folder reached through a link is still it.
    fs::create_directory_symlink(root / "usr/bin", root / "bin");
    // The settings and log paths serve as plain text to compare; the test creates neither file.
    const std::vector<Installation> installations = {{(root / "usr/bin").string(),
                                                      "/etc/ledboard/ledboard.INI",
                                                      "/var/log/ledboard/ledboard.log"}};
    struct Case {
        fs::path Executable;
        bool Installed;
    };
    for (const Case& c :
         {Case{root / "usr/bin/ledboard", true}, Case{root / "bin/ledboard", true},
          Case{root / "opt/board/ledboard", false}, Case{root / "opt/board/tablica", false}}) {
        const ProgramFiles files = DefaultProgramFiles(c.Executable.string(), installations);
        EXPECT_EQ(files.Installed, c.Installed) << c.Executable;
        if (c.Installed) {
            EXPECT_EQ(files.Settings, "/etc/ledboard/ledboard.INI");
            EXPECT_EQ(files.Log, "/var/log/ledboard/ledboard.log");
        } else {
            // The endings are added to the full program path, so opt/board/tablica expects
            // tablica.INI and tablica.log beside it. The second name shows that the files follow
            // the executable's name, not a fixed one.
            EXPECT_EQ(files.Settings, c.Executable.string() + ".INI");
            EXPECT_EQ(files.Log, c.Executable.string() + ".log");
        }
    }
    // An installation folder that does not exist matches nothing.
    EXPECT_FALSE(DefaultProgramFiles((root / "opt/board/ledboard").string(),
                                     {{(root / "nowhere").string(), "a", "b"}})
                     .Installed);
}

// An ignored argument alone is no error: the same settings path is merely listed with --headless,
// but sets Error with --check-config.
TEST(ProgramOptions, ArgumentsThatMeanNothingAreNamedAndTheCheckRefusesThem) {
    struct Case {
        std::vector<std::string> Args;
        bool Quiet;
        std::vector<std::string> Ignored;
        bool Error;
    };
    // PC counts as the quiet switch only in first place. After --headless it ends up in Ignored
    // and Quiet stays false, while an extra word after a leading PC is listed without undoing
    // Quiet.
    const Case cases[] = {
        {{"ledboard", "PC"}, true, {}, false},
        {{"ledboard", "PC", "extra"}, true, {"extra"}, false},
        {{"ledboard", "/etc/ledboard/ledboard.INI", "--headless"},
         false,
         {"/etc/ledboard/ledboard.INI"},
         false},
        {{"ledboard", "/etc/ledboard/ledboard.INI", "--check-config"},
         false,
         {"/etc/ledboard/ledboard.INI"},
         true},
        {{"ledboard", "PC", "--check-config"}, true, {}, false},
        {{"ledboard", "--headless", "PC"}, false, {"PC"}, false},
    };
    for (const Case& c : cases) {
        const ProgramOptions options = ParseProgramOptions(c.Args);
        // Labels a failure with the case's first argument; the size check keeps Args[1] within
        // bounds.
        const std::string line = c.Args.size() > 1 ? c.Args[1] + " ..." : "";
        EXPECT_EQ(options.Quiet, c.Quiet) << line;
        EXPECT_EQ(options.Ignored, c.Ignored) << line;
        // Only the presence of an error is compared, so its wording may change freely.
        EXPECT_EQ(!options.Error.empty(), c.Error) << line << ": " << options.Error;
    }
}

// The layout and fonts shipped in data/ load with these readers unchanged.
#include "Layout.h"
#include "RasterFont.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace ledboard;

namespace {

namespace fs = std::filesystem;

// Reads real shipped data, so a change to the default layout's resolution or font folder must be
// matched here.
TEST(BundledData, DefaultLayoutAndItsFontsLoad) {
    const std::string path = LEDBOARD_DATA_DIR "/layouts/default.ini";
    if (!fs::exists(path))
        GTEST_SKIP() << "no bundled layout";
    Layout config;
    config.LoadFromIniFile(path);
    EXPECT_EQ(config.ResolutionX, 192);
    EXPECT_EQ(config.ResolutionY, 32);
    EXPECT_GE(config.Regions.Count(), 1);
    // An empty list would let the loop below pass without loading a font.
    ASSERT_FALSE(config.FontFiles.empty());
    for (const auto& file : config.FontFiles) {
        EXPECT_TRUE(fs::path(file).is_absolute()) << file;
        // The expected folder is normalised because the macro's path may contain parts such as
        // "..", and paths are compared part by part.
        EXPECT_EQ(fs::path(file).parent_path(),
                  fs::path(LEDBOARD_DATA_DIR "/fonts").lexically_normal());
        RasterFont font;
        font.LoadFromFile(file);
        EXPECT_GT(font.Height(), 0) << file;
        EXPECT_GT(font.TextWidth("0123456789"), 0) << file;
    }

    // A copy saved and loaded again is the same layout.
    TempDir dir;
    // Saving goes to a copy, so the test does not alter the shipped file.
    const std::string copy = dir.File("copy.ini");
    fs::copy_file(path, copy);
    config.SaveToIniFile(copy);
    Layout again;
    again.LoadFromIniFile(copy);
    EXPECT_EQ(again.FontFiles, config.FontFiles);
    // Checked first, because the loop uses one index for both lists.
    ASSERT_EQ(again.Regions.Count(), config.Regions.Count());
    for (int i = 0; i < config.Regions.Count(); ++i)
        EXPECT_EQ(again.Regions.Objects(i)->AsText(), config.Regions.Objects(i)->AsText());
}

} // namespace

// The settings file replaced as a whole, or left as it is.
#include "SettingsFile.h"
#include "IniFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ledboard;
namespace fs = std::filesystem;

namespace {

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        Folder = fs::temp_directory_path() /
                 ("settingsfile-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Folder);
        fs::create_directories(Folder);
        File = (Folder / "board.INI").string();
    }
    void TearDown() override {
        fs::permissions(Folder, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(Folder);
    }
    void Write(const std::string& bytes) const { std::ofstream(File, std::ios::binary) << bytes; }
    std::string Read() const {
        std::ifstream in(File, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    ino_t Inode() const {
        struct stat info {};
        ::stat(File.c_str(), &info);
        return info.st_ino;
    }
    std::string SetUseTable(int32_t table) const {
        return SettingsFile(File).Update(
            [&](IniFile& ini) { ini.WriteInteger("Tables", "UseTable", table); });
    }
    int FilesInFolder() const {
        return static_cast<int>(std::distance(fs::directory_iterator(Folder), {}));
    }

    fs::path Folder;
    std::string File;
};

const std::string Old = "; kept by hand\r\n[General]\r\nPort=5000\r\n[Tables]\r\nUseTable=12\r\n";

} // namespace

TEST_F(SettingsFileTest, ReplacesTheWholeFileKeepingEveryOtherByteAndItsPermissions) {
    Write(Old);
    ::chmod(File.c_str(), 0640);
    const ino_t before = Inode();
    EXPECT_EQ(SetUseTable(8), "");
    EXPECT_EQ(Read(), "; kept by hand\r\n[General]\r\nPort=5000\r\n[Tables]\r\nUseTable=8\r\n");
    // A new file renamed over the old one, nothing left beside it.
    EXPECT_NE(Inode(), before);
    EXPECT_EQ(FilesInFolder(), 1);
    struct stat info {};
    ASSERT_EQ(::stat(File.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(SettingsFileTest, NothingChangedWritesNothingAndAMissingFileIsCreated) {
    Write(Old);
    const ino_t before = Inode();
    EXPECT_EQ(SetUseTable(12), "");
    EXPECT_EQ(Inode(), before);

    fs::remove(File);
    EXPECT_EQ(SetUseTable(3), "");
    EXPECT_EQ(Read(), "[Tables]\r\nUseTable=3\r\n");
}

// Whatever cannot be written leaves the old file as it is and says why.
TEST_F(SettingsFileTest, WhatCannotBeWrittenIsLeftAsItIsAndSaysWhy) {
    Write(Old);
    ::chmod(File.c_str(), 0444); // read-only, also for root
    std::string problem = SetUseTable(8);
    EXPECT_NE(problem.find("read-only"), std::string::npos) << problem;
    EXPECT_EQ(Read(), Old);

    ::chmod(File.c_str(), 0644);
    if (::geteuid() != 0) { // root may write into any folder
        ::chmod(Folder.c_str(), 0555);
        problem = SetUseTable(8);
        EXPECT_NE(problem.find("left as it is"), std::string::npos) << problem;
        EXPECT_EQ(Read(), Old);
        ::chmod(Folder.c_str(), 0755);
    }

    // A folder where the file should be.
    fs::remove(File);
    fs::create_directories(File);
    problem = SettingsFile(File).Update([](IniFile& ini) { ini.WriteInteger("A", "B", 1); });
    EXPECT_NE(problem.find("not a regular file"), std::string::npos) << problem;
    EXPECT_TRUE(fs::is_directory(File));
}

// What the program wrote at start and what it would write now: only the
// difference reaches the file, as the file is on disk at the save.
TEST_F(SettingsFileTest, OnlyWhatTheRunChangedIsWrittenOverHandEdits) {
    const auto writer = [](int32_t table, const std::string& port) {
        return [=](IniFile& ini) {
            ini.WriteInteger("Tables", "UseTable", table);
            ini.WriteString("Tablica LED", "TLEDPortCOM", port);
        };
    };
    struct Case {
        const char* Name;
        std::string OnDisk; // the file at the save, edited meanwhile
        int32_t Table;      // the run's table now (it read 1)
        std::string Port;   // the run's port now (it read COM2)
        std::string Saved;  // the file after the save
    };
    const Case cases[] = {
        {"nothing changed, file edited", "[Tables]\r\nUseTable=5\r\n", 1, "COM2",
         "[Tables]\r\nUseTable=5\r\n"},
        {"table changed, port edited by hand",
         "[Tables]\r\nUseTable=1\r\n[Tablica LED]\r\nTLEDPortCOM=/dev/ttyUSB0\r\n", 3, "COM2",
         "[Tables]\r\nUseTable=3\r\n[Tablica LED]\r\nTLEDPortCOM=/dev/ttyUSB0\r\n"},
        {"key new to the file, in the names' case", "; only a comment\r\n", 1, "COM4",
         "; only a comment\r\n\r\n[Tablica LED]\r\nTLEDPortCOM=COM4\r\n"},
        {"name in another case", "[TABLES]\r\nusetable=1\r\n", 2, "COM2",
         "[TABLES]\r\nusetable=2\r\n"},
    };
    for (const Case& c : cases) {
        Write(c.OnDisk);
        const ino_t before = Inode();
        EXPECT_EQ(SettingsFile(File).SaveChanges(writer(1, "COM2"), writer(c.Table, c.Port)), "")
            << c.Name;
        EXPECT_EQ(Read(), c.Saved) << c.Name;
        if (c.Saved == c.OnDisk) {
            EXPECT_EQ(Inode(), before) << c.Name << ": replaced for nothing";
        }
    }
}

TEST_F(SettingsFileTest, ALinkStaysALinkAndItsTargetIsReplaced) {
    fs::create_directories(Folder / "real");
    const fs::path target = Folder / "real" / "board.INI";
    std::ofstream(target, std::ios::binary) << Old;
    fs::create_symlink("real/board.INI", File);
    EXPECT_EQ(SetUseTable(4), "");
    EXPECT_TRUE(fs::is_symlink(File));
    EXPECT_EQ(Read(), "; kept by hand\r\n[General]\r\nPort=5000\r\n[Tables]\r\nUseTable=4\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(Folder / "real"), {}), 1);
}

TEST_F(SettingsFileTest, StaleTemporaryFilesOfThisFileAreRemoved) {
    Write(Old);
    for (const char* name : {".board.INI.a1B2c3", ".board.INI.zzzzzz", ".board.INI.bak",
                             ".other.INI.a1B2c3", "board.INI.a1B2c3"})
        std::ofstream(Folder / name) << "x";
    fs::create_directories(Folder / ".board.INI.dir123");
    const std::vector<std::string> removed = SettingsFile(File).RemoveStaleTemporaries();
    EXPECT_EQ(removed.size(), 2u);
    for (const char* gone : {".board.INI.a1B2c3", ".board.INI.zzzzzz"})
        EXPECT_FALSE(fs::exists(Folder / gone)) << gone;
    for (const char* kept : {".board.INI.bak", ".other.INI.a1B2c3", "board.INI.a1B2c3",
                             ".board.INI.dir123", "board.INI"})
        EXPECT_TRUE(fs::exists(Folder / kept)) << kept;
}

// A save killed at any moment, again and again: the file is always the old
// one or the new one, whole, and the next start clears what was left.
TEST_F(SettingsFileTest, KillNineDuringTheSaveLeavesTheOldOrTheNewFile) {
    const std::string old =
        "; kept by hand\r\n[Tables]\r\nUseTable=1\r\n" + std::string(200000, ';') + "\r\n";
    Write(old);
    std::string saved;
    int replaced = 0;
    for (int round = 0; round < 40; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child saves a change over and over until it is killed.
            for (int32_t table = 2;; table = table % 8 + 1)
                SettingsFile(File).SaveChanges(
                    [](IniFile& ini) { ini.WriteInteger("Tables", "UseTable", 1); },
                    [table](IniFile& ini) { ini.WriteInteger("Tables", "UseTable", table); });
        }
        ::usleep(static_cast<useconds_t>(1000 + round * 700));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        const std::string now = Read();
        ASSERT_EQ(now.size(), old.size()) << "round " << round;
        ASSERT_EQ(now.rfind("; kept by hand\r\n[Tables]\r\nUseTable=", 0), 0u) << "round " << round;
        ASSERT_EQ(now.substr(now.size() - 3), ";\r\n") << "round " << round;
        replaced += now != old ? 1 : 0;
    }
    EXPECT_GT(replaced, 0) << "no round got to a save";
    SettingsFile(File).RemoveStaleTemporaries();
    EXPECT_EQ(FilesInFolder(), 1);
}

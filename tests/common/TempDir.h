/*
 * Gives each test a directory of its own under the system's temporary folder and puts the working
 * directory back. The objects work through their lifetimes, so order counts: a CurrentDirGuard
 * declared after a TempDir is destroyed first, which leaves the folder before it is deleted.
 */
#pragma once
// A fresh folder per test, removed afterwards, with small file helpers.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

class TempDir {
public:
    TempDir() {
        static std::atomic<int> counter{0};
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "x";
        // Parameterised tests have slashes in their names, which would create nested folders:
        // "S/0.Run/1" becomes "S_0.Run_1".
        for (char& c : name)
            if (c == '/')
                c = '_';
        // The process id separates test programs running side by side, and the counter separates
        // folders within one.
        FPath = std::filesystem::temp_directory_path() /
                ("ledboard_layout_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) +
                 "_" + name);
        std::filesystem::remove_all(FPath);
        std::filesystem::create_directories(FPath);
    }
    ~TempDir() {
        std::error_code error;
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(FPath, error);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    std::string File(const std::string& name) const { return (FPath / name).string(); }

    // `name` may contain subfolders, which are created. The stream is closed by the time the
    // caller gets the path.
    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string path = File(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

private:
    std::filesystem::path FPath;
};

// Restores the current directory when a test has changed it.
class CurrentDirGuard {
public:
    CurrentDirGuard() : FSaved(std::filesystem::current_path()) {}
    ~CurrentDirGuard() { std::filesystem::current_path(FSaved); }
    CurrentDirGuard(const CurrentDirGuard&) = delete;
    CurrentDirGuard& operator=(const CurrentDirGuard&) = delete;

private:
    std::filesystem::path FSaved;
};

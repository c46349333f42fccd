#include "SettingsFile.h"

#include "Utils.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace ledboard {

namespace fs = std::filesystem;

namespace {

std::string SystemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// Closes a descriptor on every way out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : FFd(fd) {}
    ~FileDescriptor() {
        if (FFd >= 0)
            ::close(FFd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return FFd; }
    int Release() { return std::exchange(FFd, -1); }

private:
    int FFd;
};

void WriteAll(int fd, const std::string& bytes, const std::string& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw BoardError(SystemError("Cannot write", path));
        }
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

void SettingsFile::ReplaceAtomically(const std::string& fileName, const std::string& bytes) {
    const fs::path target(fileName);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    FileDescriptor fd(::mkstemp(temporary.data()));
    if (fd.Get() < 0)
        throw BoardError(SystemError("Cannot create a temporary file in", folder.string()));
    try {
        // The new file keeps the old one's permissions (mkstemp gives 0600).
        struct stat old {};
        const mode_t mode = ::stat(fileName.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
        ::fchmod(fd.Get(), mode);
        WriteAll(fd.Get(), bytes, temporary);
        if (::fsync(fd.Get()) != 0)
            throw BoardError(SystemError("Cannot flush", temporary));
        if (::close(fd.Release()) != 0)
            throw BoardError(SystemError("Cannot close", temporary));
        if (::rename(temporary.c_str(), fileName.c_str()) != 0)
            throw BoardError(SystemError("Cannot replace", fileName));
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // The rename itself reaches the disk with the folder's entry.
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0)
        ::fsync(dir.Get());
}

std::string SettingsFile::Update(const std::function<void(IniFile& ini)>& write) const {
    try {
        std::error_code ec;
        const bool exists = fs::exists(FFileName, ec);
        if (exists && !fs::is_regular_file(FFileName, ec))
            return "The settings file " + FFileName + " is not a regular file: left as it is";
        std::string old;
        if (exists) {
            // Marked read-only (no write bit for anyone) counts even for a
            // user the system would let write it anyway (root).
            struct stat info {};
            const bool noWriteBit =
                ::stat(FFileName.c_str(), &info) == 0 && (info.st_mode & 0222) == 0;
            if (noWriteBit || ::access(FFileName.c_str(), W_OK) != 0)
                return "The settings file " + FFileName + " is read-only: left as it is";
            std::ifstream in(FFileName, std::ios::binary);
            if (!in)
                return SystemError("Cannot read the settings file", FFileName) + ": left as it is";
            std::ostringstream text;
            text << in.rdbuf();
            old = text.str();
        }
        IniFile ini = IniFile::FromBytes(old);
        write(ini);
        const std::string bytes = ini.Bytes();
        if (exists && bytes == old)
            return {};
        ReplaceAtomically(FFileName, bytes);
        return {};
    } catch (const std::exception& e) {
        return std::string(e.what()) + ": the settings file is left as it is";
    }
}

} // namespace ledboard

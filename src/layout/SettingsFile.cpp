#include "SettingsFile.h"

#include "Utils.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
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

// The file the bytes really live in: a symlink (also a chain of them) is
// followed, so that the link stays a link.
fs::path RealFile(const std::string& fileName) {
    std::error_code ec;
    fs::path path(fileName);
    for (int hops = 0; hops < 40 && fs::is_symlink(path, ec); ++hops) {
        const fs::path target = fs::read_symlink(path, ec);
        if (ec)
            break;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

fs::path FolderOf(const fs::path& file) {
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// mkstemp's name for a temporary file beside `file`: "." name "." and six
// characters.
std::string TemporaryPrefix(const fs::path& file) {
    return "." + file.filename().string() + ".";
}

// (section, key) as IniFile matches names (folded), and the value written.
using NameKey = std::pair<std::string, std::string>;
using WrittenValues = std::map<NameKey, std::string>;
// The spelling the writers use, for keys new to the file.
using Spellings = std::map<NameKey, NameKey>;

// What `write` writes, recorded in an empty file of its own.
WrittenValues Record(const SettingsFile::Writer& write, Spellings& spellings) {
    IniFile ini = IniFile::FromBytes({});
    write(ini);
    WrittenValues values;
    for (const std::string& section : ini.ReadSections()) {
        for (const auto& [key, value] : ini.ReadSectionValues(section)) {
            const NameKey folded(IniFile::FoldName(section), IniFile::FoldName(key));
            spellings.emplace(folded, NameKey(section, key));
            values[folded] = value;
        }
    }
    return values;
}

} // namespace

void SettingsFile::ReplaceAtomically(const std::string& fileName, const std::string& bytes) {
    const fs::path target = RealFile(fileName);
    const fs::path folder = FolderOf(target);
    std::string temporary = (folder / (TemporaryPrefix(target) + "XXXXXX")).string();
    FileDescriptor fd(::mkstemp(temporary.data()));
    if (fd.Get() < 0)
        throw BoardError(SystemError("Cannot create a temporary file in", folder.string()));
    try {
        // The new file keeps the old one's permissions (mkstemp gives 0600).
        struct stat old {};
        const bool existed = ::stat(target.c_str(), &old) == 0;
        ::fchmod(fd.Get(), existed ? (old.st_mode & 07777) : 0644);
        // ... and its owner, where this user may give it (root saving a
        // file that belongs to the service's group).
        if (existed) [[maybe_unused]]
            const int kept = ::fchown(fd.Get(), old.st_uid, old.st_gid);
        WriteAll(fd.Get(), bytes, temporary);
        if (::fsync(fd.Get()) != 0)
            throw BoardError(SystemError("Cannot flush", temporary));
        if (::close(fd.Release()) != 0)
            throw BoardError(SystemError("Cannot close", temporary));
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            throw BoardError(SystemError("Cannot replace", target.string()));
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // The rename itself reaches the disk with the folder's entry.
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0)
        ::fsync(dir.Get());
}

std::string SettingsFile::SaveChanges(const Writer& writeLoaded, const Writer& writeNow) const {
    Spellings spellings;
    const WrittenValues loaded = Record(writeLoaded, spellings);
    const WrittenValues now = Record(writeNow, spellings);
    std::vector<std::pair<NameKey, std::string>> changed;
    for (const auto& [key, value] : now) {
        const auto before = loaded.find(key);
        if (before == loaded.end() || before->second != value)
            changed.emplace_back(spellings.at(key), value);
    }
    if (changed.empty())
        return {};
    return Update([&](IniFile& ini) {
        for (const auto& [name, value] : changed)
            ini.WriteString(name.first, name.second, value);
    });
}

std::vector<std::string> SettingsFile::RemoveStaleTemporaries() const {
    std::vector<std::string> removed;
    std::vector<fs::path> files{fs::path(FFileName)};
    const fs::path target = RealFile(FFileName);
    if (target != files.front())
        files.push_back(target);
    for (const fs::path& file : files) {
        const std::string prefix = TemporaryPrefix(file);
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(FolderOf(file), ec)) {
            const std::string name = entry.path().filename().string();
            // Only mkstemp's names for this very file, and only plain files.
            if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0 ||
                !entry.is_regular_file(ec) || entry.is_symlink(ec))
                continue;
            if (fs::remove(entry.path(), ec))
                removed.push_back(entry.path().string());
        }
    }
    return removed;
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

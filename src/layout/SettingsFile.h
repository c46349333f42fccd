#pragma once
// The settings file is written once, at exit, and never in place: the new
// bytes go to a temporary file beside it, which is flushed to the disk and
// renamed over the old one, so that a kill or a power cut at any moment
// leaves either the old file or the new one. When that cannot be done, the
// old file stays as it is. People and configuration tools edit the file
// while the program runs, so only the values the run itself changed are
// written, into the file as it is on disk at that moment; a symlink stays a
// link and its target gets the new bytes.

#include "IniFile.h"

#include <functional>
#include <string>
#include <vector>

namespace ledboard {

class SettingsFile {
public:
    explicit SettingsFile(std::string fileName) : FFileName(std::move(fileName)) {}
    const std::string& FileName() const { return FFileName; }

    // Reads the file as it is on disk now and lets `write` change the keys it
    // owns in memory; every other byte stays. Then saves when anything
    // changed. Returns an empty string on success (or when nothing changed),
    // else why the file was left alone.
    std::string Update(const std::function<void(IniFile& ini)>& write) const;

    using Writer = std::function<void(IniFile& ini)>;
    // Writes only what the run changed: `writeLoaded` writes the values as
    // they were read at start, `writeNow` as they are now (the same keys);
    // each value that differs is written into the file as it is on disk
    // now, every other byte stays. Nothing differs: the file is not even
    // read. Returns what Update returns.
    std::string SaveChanges(const Writer& writeLoaded, const Writer& writeNow) const;

    // Replaces the file's content with `bytes` (temporary file beside the
    // link's target, fsync, rename, fsync of the folder). Throws BoardError
    // with the reason.
    static void ReplaceAtomically(const std::string& fileName, const std::string& bytes);

    // Removes temporary files a killed save left beside the settings file
    // (and beside its target when it is a link); returns their names.
    std::vector<std::string> RemoveStaleTemporaries() const;

private:
    std::string FFileName;
};

} // namespace ledboard

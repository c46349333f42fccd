#pragma once
// The settings file is written once, at exit, and never in place: the new
// bytes go to a temporary file beside it, which is flushed to the disk and
// renamed over the old one, so that a kill or a power cut at any moment
// leaves either the old file or the new one. When that cannot be done, the
// old file stays as it is.

#include "IniFile.h"

#include <functional>
#include <string>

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

    // Replaces the file's content with `bytes` (temporary file, fsync,
    // rename, fsync of the folder). Throws BoardError with the reason.
    static void ReplaceAtomically(const std::string& fileName, const std::string& bytes);

private:
    std::string FFileName;
};

} // namespace ledboard

/*
 * Checks an installation's settings file and what it points to, without starting the board.
 * CheckSettingsFile first makes sure the file can be read, then collects the values in effect and
 * the problems with them, and lets CheckLayout and CheckSerialDevice add theirs to the same
 * report. Notes are information only; PrintConfigCheck prints everything and bases its return
 * value on the problems alone.
 */
#include "ConfigCheck.h"

#include "BoardLink.h"
#include "BoardSettings.h"
#include "IniFile.h"
#include "Layout.h"
#include "RasterFont.h"
#include "SerialDeviceCheck.h"
#include "SettingsKeys.h"
#include "Utils.h"

#include <QString>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace ledboard {

namespace fs = std::filesystem;
namespace B = BoardSettingsKeys;

namespace {

// The layout the board engine loads, and its fonts.
void CheckLayout(const BoardSettings& board, ConfigReport& report) {
    const std::string path = board.LayoutFilePath();
    // An empty path has two meanings: with the bundled layout chosen it is a fault of the
    // installation, otherwise it is a permitted setup and only noted.
    if (path.empty()) {
        if (board.UseDefaultLayout)
            report.Problems.push_back("The bundled layout is not installed beside the program");
        else
            report.Notes.push_back("Layout: none (" + std::string(B::LayoutFile) +
                                   " is empty): the board stays empty");
        return;
    }
    std::error_code error;
    // The error_code form does not throw on a file system error; it returns false, and the path is
    // reported like a missing file.
    if (!fs::is_regular_file(NativeFileName(path), error)) {
        report.Problems.push_back("The layout file " + path + " does not exist");
        return;
    }
    Layout layout;
    try {
        // Loaded into a local object just to see whether it parses and to learn its fonts, which
        // the loop below checks.
        layout.LoadFromIniFile(path);
    } catch (const std::exception& e) {
        report.Problems.push_back("The layout file " + path + " cannot be loaded: " + e.what());
        return;
    }
    report.Notes.push_back("Layout: " + path + " (" + std::to_string(layout.Regions.Count()) +
                           " regions, " + std::to_string(layout.FontFiles.size()) + " fonts)");
    // A bad font does not end the loop, so one run reports them all. Empty entries are passed
    // over.
    for (const std::string& font : layout.FontFiles) {
        if (font.empty())
            continue;
        if (!fs::is_regular_file(font, error)) {
            report.Problems.push_back("The font file " + font + " does not exist");
            continue;
        }
        try {
            // A file that exists may still be no usable font, so it is really loaded and then
            // thrown away.
            RasterFont loaded;
            loaded.LoadFromFile(font);
            report.Notes.push_back("Font: " + font);
        } catch (const std::exception& e) {
            report.Problems.push_back("The font file " + font + " cannot be loaded: " + e.what());
        }
    }
}

// Asks the system whether this user may open the device for reading and
// writing, without opening it: a running board program may hold it.
void CheckSerialDevice(const BoardSettings& board, ConfigReport& report) {
    // A board that is switched off needs no device, so the port name is not looked at.
    if (!board.LEDEnabled) {
        report.Notes.push_back("Serial device: not used (" + std::string(B::Enabled) + "=0)");
        return;
    }
    const std::string device = SerialDevicePath(board.LEDPortName);
    if (device.empty()) {
        report.Problems.push_back(std::string(B::PortName) + " names no serial device");
        return;
    }
    // An empty answer means no problem. Otherwise the text continues the sentence begun with the
    // device's name.
    const std::string problem = SerialDeviceProblem(device);
    if (!problem.empty()) {
        report.Problems.push_back("The serial device " + device + " " + problem);
        return;
    }
    report.Notes.push_back("Serial device: " + device);
}

} // namespace

ConfigReport CheckSettingsFile(const std::string& settingsFile, SettingsOrigin origin,
                               const MoreSettingsChecks& more) {
    ConfigReport report;
    report.SettingsFile = settingsFile;
    std::error_code error;
    // Follows symbolic links, so a link to a regular file is accepted.
    const fs::file_status status = fs::status(settingsFile, error);
    if (!fs::exists(status)) {
        // The program would run on defaults alone, which is never what an
        // installation means: likely a wrong name or a missing package file.
        report.Problems.push_back("The settings file " + settingsFile + " does not exist" +
                                  (origin == SettingsOrigin::Default
                                       ? " (the program would run on the defaults)"
                                       : std::string()));
        return report;
    } else if (!fs::is_regular_file(status)) {
        report.Problems.push_back("The settings file " + settingsFile + " is not a file");
        return report;
    } else if (::access(settingsFile.c_str(), R_OK) != 0) {
        // Saved at once, because building the message below may allocate memory and change errno.
        const int code = errno;
        report.Problems.push_back("The settings file " + settingsFile +
                                  " cannot be read: " + std::strerror(code));
        return report;
    }
    // Reached only with a readable regular file. The returns above leave Values empty, so their
    // reports hold a single problem and no settings.
    const IniFile ini(settingsFile);
    report.Values = SettingsInEffect(ini);
    // An assignment, not an append: it has to stay ahead of the checks below, whose problems it
    // would wipe out.
    report.Problems = UnreadableValues(ini);
    // The caller may pass an empty function to have no further checks.
    if (more)
        for (std::string& problem : more(ini))
            report.Problems.push_back(std::move(problem));
    BoardSettings board;
    board.ReadSettings(ini);
    CheckLayout(board, report);
    CheckSerialDevice(board, report);
    return report;
}

// Returns 0 without problems and 1 otherwise, whatever the notes say, which suits a process exit
// code.
int PrintConfigCheck(const std::string& settingsFile, std::FILE* out, SettingsOrigin origin,
                     const MoreSettingsChecks& more) {
    const ConfigReport report = CheckSettingsFile(settingsFile, origin, more);
    std::fprintf(out, "Settings file: %s\n", report.SettingsFile.c_str());
    // An empty value is printed as "(empty)", and the last word tells a value from the file apart
    // from a default.
    for (const SettingValue& value : report.Values)
        std::fprintf(out, "[%s] %s = %s (%s)\n", value.Section.c_str(), value.Key.c_str(),
                     value.Value.empty() ? "(empty)" : value.Value.c_str(),
                     value.FromFile ? "file" : "default");
    for (const std::string& note : report.Notes)
        std::fprintf(out, "%s\n", note.c_str());
    for (const std::string& problem : report.Problems)
        std::fprintf(out, "Problem: %s\n", problem.c_str());
    if (report.Problems.empty())
        std::fprintf(out, "No problems found.\n");
    else
        std::fprintf(out, "%zu problem(s) found.\n", report.Problems.size());
    std::fflush(out);
    return report.Problems.empty() ? 0 : 1;
}

} // namespace ledboard

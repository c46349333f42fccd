/*
 * Explains in words why a serial device cannot be opened. SerialOpenFailure asks
 * SerialDeviceProblem first, which checks existence, type, permissions and lock files in that
 * order, then searches the open files of other processes through SerialDeviceHolder, and falls
 * back on the library's own reason. The helpers return an empty string when they find nothing,
 * which sends the search on to the next step.
 */
#include "SerialDeviceCheck.h"

#include "BoardLink.h"

#include <QString>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ledboard {

namespace fs = std::filesystem;

std::string SerialDevicePath(const std::string& portName) {
    std::string device = BoardPortSystemName(QString::fromStdString(portName)).toStdString();
    // The serial library takes a bare name as one in /dev.
    if (!device.empty() && device.front() != '/')
        device = "/dev/" + device;
    return device;
}

namespace {

// The name is left out when it cannot be read, for instance because the process has ended
// meanwhile.
std::string ProcessText(const std::string& pid) {
    std::string name;
    std::getline(std::ifstream("/proc/" + pid + "/comm"), name);
    return "pid " + pid + (name.empty() ? std::string() : " (" + name + ")");
}

// The lock file Qt's serial port takes before it opens a device: "LCK.."
// and the name below /dev with '/' as '_', in the first of these folders it
// may write to; its first line is the holder's process id.
std::string LockFileHolder(const std::string& devicePath) {
    // For example, /dev/serial/a is looked up as LCK..serial_a.
    std::string name = devicePath.rfind("/dev/", 0) == 0 ? devicePath.substr(5) : devicePath;
    for (char& c : name)
        if (c == '/')
            c = '_';
    for (const char* folder : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
                               "/tmp", "/var/tmp", "/var/lock/lockdev", "/run/lock"}) {
        std::ifstream lock(std::string(folder) + "/LCK.." + name);
        std::string pid;
        if (!lock || !std::getline(lock, pid))
            continue;
        // The id may be padded with leading spaces; a line of nothing but spaces becomes empty and
        // is skipped below.
        pid.erase(0, pid.find_first_not_of(' '));
        // Only digits may reach the number conversion, and a lock held by this process is not
        // another's. In the check after this, signal 0 delivers nothing and just tests that the
        // process exists; EPERM means it does, under another user.
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos ||
            pid == std::to_string(::getpid()))
            continue;
        // A dead holder's lock is taken over by the next open.
        if (::kill(static_cast<pid_t>(std::stol(pid)), 0) == 0 || errno == EPERM)
            return ProcessText(pid);
    }
    return {};
}

} // namespace

std::string SerialDeviceHolder(const std::string& devicePath) {
    std::error_code ec;
    // Open files are listed under their real path, so a symbolic link to the device has to be
    // resolved before comparing.
    const fs::path device = fs::canonical(devicePath, ec);
    if (ec)
        return {};
    const std::string self = std::to_string(::getpid());
    for (const auto& process : fs::directory_iterator("/proc", ec)) {
        const std::string pid = process.path().filename().string();
        // Entries of /proc that are not plain numbers are not processes.
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self)
            continue;
        // Another user's fd folder is often unreadable; the error then ends the inner loop and the
        // process is passed over. An empty result therefore means that no holder was seen, not
        // that there is none.
        std::error_code fdError;
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
            std::error_code linkError;
            // A descriptor closed in the meantime gives an empty path, which does not match.
            if (fs::read_symlink(fd.path(), linkError) != device)
                continue;
            return ProcessText(pid);
        }
    }
    return {};
}

// Returns the rest of a sentence that begins with "the device", so new texts here must fit behind
// those words.
std::string SerialDeviceProblem(const std::string& devicePath) {
    struct stat info {};
    if (::stat(devicePath.c_str(), &info) != 0) {
        // Saved at once, because later library calls may overwrite errno.
        const int error = errno;
        return error == ENOENT ? "does not exist (is the adapter plugged in?)"
                               : std::string("cannot be found: ") + std::strerror(error);
    }
    if (!S_ISCHR(info.st_mode))
        return "is not a character device";
    // access tests with the real user id, not the effective one.
    if (::access(devicePath.c_str(), R_OK | W_OK) != 0) {
        const int error = errno;
        std::string problem =
            std::string("may not be opened by this user: ") + std::strerror(error);
        // Where the group may use the device, joining it is the cure (dialout).
        if (error == EACCES && (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP)) {
            // The hint needs both group bits: mode 0660 gets it, 0640 does not. A group without an
            // entry is shown by its number.
            const group* owner = ::getgrgid(info.st_gid);
            problem += " (it belongs to group " +
                       (owner ? std::string(owner->gr_name) : std::to_string(info.st_gid)) +
                       ": is this user in it?)";
        }
        return problem;
    }
    const std::string holder = LockFileHolder(devicePath);
    if (!holder.empty())
        return "is in use by another process, " + holder;
    return {};
}

std::string SerialOpenFailure(const std::string& devicePath, const std::string& libraryReason) {
    std::string problem = SerialDeviceProblem(devicePath);
    // The walk through /proc is made only when the direct checks found nothing; it also finds
    // holders that left no lock file.
    if (problem.empty()) {
        const std::string holder = SerialDeviceHolder(devicePath);
        if (!holder.empty())
            problem = "is in use by another process, " + holder;
    }
    return problem.empty() ? libraryReason : "the device " + problem;
}

} // namespace ledboard

#include "EventLog.h"

#include "Utils.h"
#include "Windows1250.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ledboard {

namespace fs = std::filesystem;

namespace {

std::string NumberedName(const std::string& fileName, int number) {
    return fileName + "." + std::to_string(number);
}

// "<name>.1" .. "<name>.N-1" move one up (the oldest goes), then the file
// itself becomes "<name>.1". False with errno when the file could not move.
bool ShiftFiles(const std::string& fileName) {
    ::unlink(NumberedName(fileName, EventLog::KeptFiles).c_str());
    for (int number = EventLog::KeptFiles - 1; number >= 1; --number)
        std::rename(NumberedName(fileName, number).c_str(),
                    NumberedName(fileName, number + 1).c_str());
    return std::rename(fileName.c_str(), NumberedName(fileName, 1).c_str()) == 0;
}

// One write of all bytes; false with errno when the file took fewer.
bool WriteWhole(int fd, const std::string& bytes) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written == static_cast<ssize_t>(bytes.size()))
        return true;
    if (written >= 0)
        errno = ENOSPC; // a short write: the disk took only part of it
    return false;
}

} // namespace

EventLog::~EventLog() {
    CloseFile();
}

void EventLog::SetEchoToStderr(bool value) {
    FEchoToStderr = value;
    FEchoToJournal = value && StderrIsJournal();
}

bool EventLog::StderrIsJournal() {
    // "device:inode" of the stream the journal gave us; a program started
    // from the service with its stderr redirected must not get prefixes.
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (!stream || !*stream)
        return false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2)
        return false;
    struct stat info {};
    if (::fstat(STDERR_FILENO, &info) != 0)
        return false;
    return info.st_dev == device && info.st_ino == inode;
}

void EventLog::SayOnStderr(LogPriority priority, const std::string& text) {
    static const bool journal = StderrIsJournal();
    const std::string line = (journal ? "<" + std::to_string(static_cast<int>(priority)) + ">"
                                      : std::string("ledboard: ")) +
                             text + "\n";
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

bool EventLog::OpenFile(bool createFolder) {
    if (createFolder) {
        const fs::path folder = fs::path(FFileName).parent_path();
        std::error_code ec;
        if (!folder.empty())
            fs::create_directories(folder, ec);
    }
    // Append only: whatever cuts the file from outside, our next line goes
    // to its end. The default permissions (umask) leave it readable by
    // others.
    FFd = ::open(FFileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (FFd < 0)
        return false;
    struct stat info {};
    FSize = ::fstat(FFd, &info) == 0 ? info.st_size : 0;
    return true;
}

void EventLog::CloseFile() {
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
}

void EventLog::Open(const std::string& fileName) {
    Close();
    FFileName = fileName;
    FStartLine.clear();
    FLostLines = 0;
    // The previous run's log is evidence (a crash, a watchdog restart): it
    // moves aside instead of being emptied. Where it cannot move, this run
    // goes on at its end.
    struct stat info {};
    std::string notMoved;
    if (::stat(fileName.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        !ShiftFiles(fileName))
        notMoved = std::strerror(errno);
    if (!OpenFile(true)) {
        const int error = errno;
        // The run goes on without a log: keep nothing for it from now on,
        // or every line a client sends would pile up in memory.
        FWasOpened = true;
        FKept.clear();
        throw BoardError("Cannot create the log file " + fileName + ": " + std::strerror(error));
    }
    FWasOpened = true;
    if (!notMoved.empty())
        FKept.push_back({DateTimeText(QDateTime::currentDateTime()) + " The previous log " +
                             fileName + " could not be renamed to " + NumberedName(fileName, 1) +
                             " (" + notMoved + "): this run continues it\r\n",
                         LogPriority::Warning});
}

void EventLog::Close() {
    ReportAllLeftOut();
    CloseFile();
}

std::string EventLog::DateTimeText(const QDateTime& when) {
    const QTime time = when.time();
    QString text = when.date().toString(QStringLiteral("yyyy-MM-dd"));
    if (time != QTime(0, 0))
        text += QLatin1Char(' ') + time.toString(QStringLiteral("HH:mm:ss"));
    return text.toStdString();
}

std::string EventLog::Escaped(const std::string& message) {
    std::string out;
    out.reserve(message.size());
    for (const char c : message) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", byte);
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

void EventLog::LogEvent(const std::string& message, LogPriority priority) {
    const std::string stamp = DateTimeText(QDateTime::currentDateTime());
    const std::string escaped = Escaped(message);
    if (FEchoToStderr)
        Echo(escaped, stamp, priority);
    const std::string line = stamp + " " + escaped + "\r\n";
    if (FFd >= 0)
        Write(line);
    else if (!FWasOpened)
        FKept.push_back({line, priority});
}

void EventLog::Echo(const std::string& message, const std::string& stamp, LogPriority priority) {
    // Standard error may be a pipe nobody reads (or a journal that lags):
    // the program never waits for it. A line goes out only when the
    // descriptor takes it at once; short lines (below PIPE_BUF) are never
    // written in part. What is left out is counted and said with the next
    // line that goes out; the log file has every line.
    pollfd stderrPoll{STDERR_FILENO, POLLOUT, 0};
    if (::poll(&stderrPoll, 1, 0) != 1 || (stderrPoll.revents & POLLOUT) == 0) {
        ++FEchoLeftOut;
        return;
    }
    // The journal keeps its own time and files lines by priority; a
    // terminal gets the time as the file has it.
    const std::string head =
        FEchoToJournal ? "<" + std::to_string(static_cast<int>(priority)) + ">" : stamp + " ";
    std::string echo;
    if (FEchoLeftOut > 0)
        echo = (FEchoToJournal ? "<4>" : stamp + " ") + "(" + std::to_string(FEchoLeftOut) +
               " lines left out of standard error)\n";
    FEchoLeftOut = 0;
    // Cut before converting, so that no character is split.
    const bool cut = message.size() > MaxEchoBytes;
    echo += head + FromWindows1250(cut ? std::string_view(message).substr(0, MaxEchoBytes)
                                       : std::string_view(message))
                       .toStdString();
    if (cut)
        echo += "...";
    echo += '\n';
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, echo.data(), echo.size());
}

void EventLog::LogLimited(const std::string& kind, const std::string& message, uint64_t,
                          LogPriority priority) {
    // A clock a test set here is the budget's too.
    if (NowMs && !FClientLines.NowMs)
        FClientLines.NowMs = NowMs;
    FClientPriority = priority;
    FClientLines.Log(kind, message);
    FClientPriority = LogPriority::Info;
}

void EventLog::ReportAllLeftOut() {
    FClientLines.Flush();
}

void EventLog::WriteKept() {
    if (FFd < 0)
        return;
    for (const KeptLine& kept : FKept)
        Write(kept.Line);
    FKept.clear();
}

bool EventLog::FileStillOurs() {
    // Removed, moved away or replaced (a rotation tool, a person): the name
    // no longer leads to the file we hold.
    struct stat byName {};
    struct stat held {};
    if (::stat(FFileName.c_str(), &byName) != 0 || ::fstat(FFd, &held) != 0 ||
        byName.st_dev != held.st_dev || byName.st_ino != held.st_ino)
        return false;
    // Cut from outside (copytruncate): appending goes on at its new end.
    if (held.st_size < FSize)
        FSize = held.st_size;
    return true;
}

void EventLog::Rotate() {
    CloseFile();
    ShiftFiles(FFileName);
    if (OpenFile(false) && !FStartLine.empty() && WriteWhole(FFd, FStartLine))
        FSize += static_cast<int64_t>(FStartLine.size());
}

void EventLog::WriteLostLines() {
    const std::string line = DateTimeText(QDateTime::currentDateTime()) + " " +
                             std::to_string(FLostLines) +
                             " log lines could not be written: " + FLostReason + "\r\n";
    if (WriteWhole(FFd, line)) {
        FSize += static_cast<int64_t>(line.size());
        FLostLines = 0;
        FLostReason.clear();
    }
}

void EventLog::Write(const std::string& line) {
    if (!FileStillOurs()) {
        // A new file under the name, its folder made again when it went.
        CloseFile();
        if (!OpenFile(true)) {
            FLostReason = FLostReason.empty() ? std::strerror(errno) : FLostReason;
            if (FLostLines++ == 0)
                SayOnStderr(LogPriority::Error,
                            "cannot write the log file " + FFileName + ": " + FLostReason);
            return;
        }
    }
    // A new file, or one cut to nothing from outside, begins with the run's
    // start line like a file the program itself starts.
    if (FSize == 0 && !FStartLine.empty() && WriteWhole(FFd, FStartLine))
        FSize += static_cast<int64_t>(FStartLine.size());
    if (FSizeLimit > 0 && FSize > 0 && FSize + static_cast<int64_t>(line.size()) > FSizeLimit) {
        Rotate();
        if (FFd < 0)
            return;
    }
    if (FLostLines > 0)
        WriteLostLines();
    // A full disk or a failing write must not take the program down; the
    // loss is said once now and counted in the file when it takes lines.
    if (!WriteWhole(FFd, line)) {
        if (FLostLines++ == 0) {
            FLostReason = std::strerror(errno);
            std::fprintf(stderr, "ledboard: cannot write the log file %s: %s\n", FFileName.c_str(),
                         FLostReason.c_str());
        }
        return;
    }
    FSize += static_cast<int64_t>(line.size());
    if (FStartLine.empty())
        FStartLine = line;
}

} // namespace ledboard

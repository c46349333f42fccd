/*
 * Reads the process's CPU time, memory and descriptor figures from the kernel and converts them to
 * seconds and bytes. On Linux one line of /proc/self/stat gives the times and sizes, while the
 * descriptor count and its limit come from separate calls. A stat line that is missing or too
 * short yields no result at all, but a failed descriptor count or limit still leaves the other
 * figures usable. On other systems the reader has nothing to offer and returns empty.
 */
#include "ProcessStats.h"

#if defined(__linux__)
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#endif

namespace ledboard {

#if defined(__linux__)
namespace {

// Counts by listing the directory the kernel keeps with one entry per open descriptor; -1 means
// the listing could not be opened.
int CountOpenFds() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int count = 0;
    // Skips "." and "..", which are not descriptors; the real entries are plain numbers.
    while (const dirent* entry = ::readdir(dir))
        count += entry->d_name[0] != '.' ? 1 : 0;
    ::closedir(dir);
    return count - 1; // the descriptor of the listing itself
}

} // namespace

std::optional<ProcessStats> ReadProcessStats() {
    std::ifstream statFile("/proc/self/stat");
    std::string stat;
    if (!std::getline(statFile, stat))
        return std::nullopt;
    // The command name in parentheses may hold blanks: fields are counted
    // after its closing parenthesis (field 3, the state, comes first).
    const std::size_t nameEnd = stat.rfind(')');
    // Searching from the right matters because the name may itself contain a closing parenthesis.
    if (nameEnd == std::string::npos)
        return std::nullopt;
    // Steps over the parenthesis and the blank after it: "12 (a b) S 1" has its last parenthesis
    // at index 7, so the text from index 9, "S 1", is split.
    std::istringstream fields(stat.substr(nameEnd + 2));
    std::string field;
    unsigned long long userTicks = 0, systemTicks = 0, virtualBytes = 0;
    long long residentPages = 0;
    // Numbers follow the kernel's own field count, starting at 3. The number is tested before the
    // read, so after field 24 the loop ends without touching the stream again.
    for (int number = 3; number <= 24 && fields >> field; ++number) {
        if (number == 14)
            userTicks = std::stoull(field);
        else if (number == 15)
            systemTicks = std::stoull(field);
        else if (number == 23)
            virtualBytes = std::stoull(field);
        else if (number == 24)
            residentPages = std::stoll(field);
    }
    // Only a line that ran out before field 24 leaves the stream failed, so partly filled figures
    // never get out.
    if (!fields)
        return std::nullopt;
    ProcessStats stats;
    const double ticksPerSecond = static_cast<double>(::sysconf(_SC_CLK_TCK));
    // The kernel counts in clock ticks: 250 ticks at 100 per second become 2.5 seconds.
    stats.CpuSeconds = static_cast<double>(userTicks + systemTicks) / ticksPerSecond;
    stats.VirtualBytes = static_cast<double>(virtualBytes);
    // Resident memory is given in pages, unlike the virtual size, which is already in bytes: 1000
    // pages of 4096 bytes are 4096000.
    stats.ResidentBytes =
        static_cast<double>(residentPages) * static_cast<double>(::sysconf(_SC_PAGESIZE));
    stats.OpenFds = CountOpenFds();
    rlimit limit{};
    // If the limit cannot be read, MaxFds keeps its default of 0.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0)
        stats.MaxFds = static_cast<double>(limit.rlim_cur);
    return stats;
}

#else

std::optional<ProcessStats> ReadProcessStats() {
    return std::nullopt;
}

#endif

} // namespace ledboard

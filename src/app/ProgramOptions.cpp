/*
 * Turns the argument list into a ProgramOptions value in one pass from left to right, and holds
 * the usage text and a test for a usable display. A wrong command line throws nothing: parsing
 * stops and leaves a message in Error, so a caller must look there before relying on the other
 * fields. Options are only recorded here; no file is opened and nothing is printed. The display
 * test reads the environment alone, so a -platform argument does not change its answer.
 */
#include "ProgramOptions.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace ledboard {

// The parser also accepts -h, -platform and -display, which this text does not list.
const char* UsageText() {
    return "Usage: ledboard [PC] [--headless] [--settings FILE] [--log FILE] [--status-port N]\n"
           "       ledboard --check-config [--settings FILE]\n\n"
           "Drives an LED information board for bus drivers: listens for command lines\n"
           "on TCP, shows the board in a preview window and sends it to the board.\n\n"
           "  PC               quiet mode (any first argument containing PC): errors go\n"
           "                   to the log, not to message boxes\n"
           "  --headless       no windows at all (also when no display can be opened);\n"
           "                   every log line also goes to standard error\n"
           "  --settings FILE  settings file (default: <executable>.INI; installed in\n"
           "                   /usr/bin: /etc/ledboard/ledboard.INI)\n"
           "  --log FILE       log file (default: <executable>.log; installed:\n"
           "                   /var/log/ledboard/ledboard.log); the previous run's\n"
           "                   log is kept as FILE.1\n"
           "  --status-port N  serve the status page on port N (0 = none), over the\n"
           "                   settings' [Status] Port\n"
           "  --check-config   print the settings in effect with their sources and each\n"
           "                   problem found; exit 0 when there is none, 1 otherwise\n"
           "  --help           show this help\n"
           "  --version        show the version\n\n"
           "SIGTERM, SIGINT and SIGHUP end the program within seconds. Exit status: 0\n"
           "after a signal or Close; 1 when a headless run cannot listen on its command\n"
           "port, or --check-config found a problem; 2 for a wrong command line.\n";
}

namespace {

// The quiet switch's test: "PC" anywhere in the argument, in any letter case.
bool ContainsPc(const std::string& arg) {
    std::string upper = arg;
    // The unsigned char parameter keeps bytes above 127 from reaching toupper as negative numbers,
    // for which its behaviour is undefined.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    return upper.find("PC") != std::string::npos;
}

} // namespace

// Expects the program's own name in args[0] and skips it. When an option is repeated, the later
// value replaces the earlier one.
ProgramOptions ParseProgramOptions(const std::vector<std::string>& args) {
    ProgramOptions options;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument as the value and moves i past it, so the loop does not read it
        // as an option. Whatever follows is taken, even with a leading dash: "--log --headless"
        // names a log file "--headless". A missing or empty value sets Error and leaves the target
        // unchanged.
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                options.Error = "option " + arg + " needs a value";
                return;
            }
            into = args[++i];
        };
        if (arg == "--help" || arg == "-h")
            options.Help = true;
        else if (arg == "--version")
            options.Version = true;
        else if (arg == "--headless")
            options.Headless = true;
        else if (arg == "--check-config")
            options.CheckConfig = true;
        else if (arg == "--settings")
            value(options.SettingsFile);
        else if (arg == "--log")
            value(options.LogFile);
        else if (arg == "--status-port") {
            std::string v;
            value(v);
            char* end = nullptr;
            // strtol stops at the first character that is not part of the number, so "80x" leaves
            // end at "x" and is refused, as is 70000 by the range test.
            const long port = v.empty() ? -1 : std::strtol(v.c_str(), &end, 10);
            // Testing Error first keeps the "needs a value" message when the value is missing; the
            // else branch then stores -1, the default.
            if (options.Error.empty() && (v.empty() || *end != '\0' || port < 0 || port > 65535))
                options.Error = "--status-port needs a port number 0..65535";
            else
                options.StatusPort = static_cast<int>(port);
        } else if (arg == "-platform" || arg == "-display") {
            std::string v;
            value(v);
            options.Qt.push_back(arg);
            options.Qt.push_back(v);
        } else if (i == 1 && ContainsPc(arg)) {
            // Checked after the own options: "-PC" and "/pc" of a shortcut
            // are the quiet switch, not unknown options.
            options.Quiet = true;
        } else if (!arg.empty() && arg[0] == '-')
            options.Error = "unknown option " + arg;
        else
            options.Ignored.push_back(arg);
        // Stopping here keeps the first message from being replaced by that of a later argument.
        if (!options.Error.empty())
            break;
    }
    // A file named without --settings is not read: say so rather than
    // check or run on another file.
    if (options.Error.empty() && options.CheckConfig && !options.Ignored.empty())
        options.Error = "--check-config takes no argument '" + options.Ignored.front() +
                        "' (name the settings file with --settings FILE)";
    return options;
}

bool NoDisplayAvailable() {
    // A variable that is set but empty counts as not set.
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return !set("QT_QPA_PLATFORM") && !set("DISPLAY") && !set("WAYLAND_DISPLAY");
}

} // namespace ledboard

// Process entry: one instance per executable file name, the tool window as
// the main window, and the termination signals closing it like "Close".
#include "ToolWindow.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

using namespace ledboard;

namespace {

int SignalPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(SignalPipe[0], &byte, 1);
    errno = savedErrno;
}

// SIGTERM, SIGINT and SIGHUP end up as one byte on a socket the event loop
// watches, so the program closes from the main thread.
bool InstallTerminationSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, SignalPipe) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    return true;
}

void PrintHelp() {
    std::printf("Usage: ledboard [PC]\n\n"
                "Drives an LED information board for bus drivers: listens for command lines\n"
                "on TCP, shows the board in a preview window and sends it to the board.\n\n"
                "  PC         quiet mode (any first argument containing PC): no message\n"
                "             boxes for connection, listener and serial port errors\n"
                "  --status-port N  serve the status page on port N (0 = none), over the\n"
                "             settings' [Status] Port\n"
                "  --help     show this help\n"
                "  --version  show the version\n\n"
                "Settings are read from <executable>.INI, events logged to <executable>.log.\n");
}

} // namespace

int main(int argc, char** argv) {
    int statusPort = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--status-port") == 0) {
            char* end = nullptr;
            const long port = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : -1;
            if (i + 1 >= argc || *end != '\0' || port < 0 || port > 65535) {
                std::fprintf(stderr, "ledboard: --status-port needs a port number 0..65535\n");
                return 2;
            }
            statusPort = static_cast<int>(port);
            ++i;
            continue;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("ledboard %s\n", LEDBOARD_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintHelp();
            return 0;
        }
    }

    QApplication app(argc, argv);
    // The lock file records the application name and is judged stale when the
    // process under its id has another name: both must be the file name.
    const QString exeName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QCoreApplication::setApplicationName(exeName);
    // The tool window may be hidden while the board window stays: the
    // program ends when the tool window closes, not with the last window.
    app.setQuitOnLastWindowClosed(false);

    // One instance per executable file name and user; a second start ends
    // silently. A dead holder's lock counts as released.
    QString runtimeDir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtimeDir.isEmpty())
        runtimeDir = QDir::tempPath();
    QLockFile instanceLock(runtimeDir + QLatin1Char('/') + exeName + QStringLiteral(".lock"));
    instanceLock.setStaleLockTime(0);
    if (!instanceLock.tryLock(0)) {
        if (instanceLock.error() == QLockFile::LockFailedError)
            return 0;
        std::fprintf(stderr, "ledboard: cannot create the instance lock in %s, running anyway\n",
                     qPrintable(runtimeDir));
    }

    const bool signalsWatched = InstallTerminationSignals();

    ToolWindowSetup setup = ToolWindowSetup::ForThisProgram();
    setup.StatusPort = statusPort;
    ToolWindow form(std::move(setup));
    // exit, not quit: a GUI quit first closes every window, and the board
    // window's close (which blanks the board) is not part of ending.
    QObject::connect(
        &form, &ToolWindow::Closed, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);

    std::unique_ptr<QSocketNotifier> signalNotifier;
    if (signalsWatched) {
        signalNotifier = std::make_unique<QSocketNotifier>(SignalPipe[1], QSocketNotifier::Read);
        QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, &form, [&form] {
            char bytes[16];
            [[maybe_unused]] const auto got = ::read(SignalPipe[1], bytes, sizeof bytes);
            form.mmiCloseClick();
        });
    }

    form.show();
    return app.exec();
}

// Process entry: the command line first, then the termination signals, one
// instance per settings file, and either the windows or a headless run.
#include "BoardService.h"
#include "ConfigCheck.h"
#include "EventLog.h"
#include "ProgramFiles.h"
#include "ProgramOptions.h"
#include "QuietMode.h"
#include "ServiceSettingsCheck.h"
#include "ToolWindow.h"
#include "Utils.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace ledboard;

namespace {

// Seconds an orderly end may take after a termination signal before the
// process ends anyway (the settings file is never left half written).
constexpr unsigned ShutdownGraceSeconds = 4;

int SignalPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(SignalPipe[0], &byte, 1);
    // Whatever the main thread is doing, the process ends within seconds.
    ::alarm(ShutdownGraceSeconds);
    errno = savedErrno;
}

// SIGTERM, SIGINT and SIGHUP end up as one byte on a socket the event loop
// watches, so the program closes from the main thread. Installed before
// anything that could block, so a signal is never lost or ignored.
bool InstallTerminationSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, SignalPipe) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    ::signal(SIGALRM, SIG_DFL);
    return true;
}

std::unique_ptr<QSocketNotifier> WatchSignals(QObject* context, std::function<void()> onSignal) {
    auto notifier = std::make_unique<QSocketNotifier>(SignalPipe[1], QSocketNotifier::Read);
    QObject::connect(
        notifier.get(), &QSocketNotifier::activated, context, [onSignal = std::move(onSignal)] {
            char bytes[16];
            [[maybe_unused]] const auto got = ::read(SignalPipe[1], bytes, sizeof bytes);
            onSignal();
        });
    return notifier;
}

// One instance per executable file name and user, or per settings file when
// one is named (two boards from one installed binary). A dead holder's lock
// counts as released.
std::unique_ptr<QLockFile> TakeInstanceLock(const QString& exeName, const std::string& settings,
                                            bool& another) {
    QString runtimeDir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtimeDir.isEmpty())
        runtimeDir = QDir::tempPath();
    QString key = exeName;
    if (!settings.empty()) {
        const QString canonical = QFileInfo(QString::fromStdString(settings)).absoluteFilePath();
        key += QLatin1Char('-') +
               QString::fromLatin1(
                   QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1)
                       .toHex()
                       .left(16));
    }
    auto lock =
        std::make_unique<QLockFile>(runtimeDir + QLatin1Char('/') + key + QStringLiteral(".lock"));
    lock->setStaleLockTime(0);
    another = false;
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError) {
            another = true;
            return nullptr;
        }
        EventLog::SayOnStderr(LogPriority::Warning, "cannot create the instance lock in " +
                                                        runtimeDir.toStdString() +
                                                        ", running anyway");
    }
    return lock;
}

// What the Qt libraries say on standard error, in the journal's form too.
void QtMessageToStderr(QtMsgType type, const QMessageLogContext&, const QString& message) {
    LogPriority priority = LogPriority::Info;
    if (type == QtWarningMsg)
        priority = LogPriority::Warning;
    else if (type == QtCriticalMsg || type == QtFatalMsg)
        priority = LogPriority::Error;
    else if (type == QtDebugMsg)
        return;
    EventLog::SayOnStderr(priority, message.toStdString());
}

std::vector<char*> QtArguments(char* program, const ProgramOptions& options,
                               std::vector<std::string>& storage) {
    storage = options.Qt;
    std::vector<char*> argv{program};
    for (std::string& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    return argv;
}

int RunHeadless(const ServiceSetup& setup) {
    BoardService service(setup);
    if (!service.Start().empty()) {
        // A service manager restarts a program that cannot serve; its
        // settings stay as they were.
        service.Shutdown(false);
        return 1;
    }
    std::unique_ptr<QSocketNotifier> signalWatch;
    if (SignalPipe[1] >= 0)
        signalWatch = WatchSignals(&service, [] { QCoreApplication::exit(0); });
    const int status = QCoreApplication::exec();
    service.Shutdown();
    return status;
}

int RunWithWindows(const ServiceSetup& setup) {
    auto* app = static_cast<QApplication*>(QCoreApplication::instance());
    // The tool window may be hidden while the board window stays: the
    // program ends when the tool window closes, not with the last window.
    app->setQuitOnLastWindowClosed(false);
    ToolWindowSetup windowSetup = ToolWindowSetup::ForThisProgram();
    windowSetup.Service = setup;
    ToolWindow form(windowSetup);
    // exit, not quit: a GUI quit first closes every window, and the board
    // window's close (which blanks the board) is not part of ending.
    QObject::connect(
        &form, &ToolWindow::Closed, app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    std::unique_ptr<QSocketNotifier> signalWatch;
    if (SignalPipe[1] >= 0)
        signalWatch = WatchSignals(&form, [&form] { form.mmiCloseClick(); });
    form.show();
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    const ProgramOptions options = ParseProgramOptions(std::vector<std::string>(argv, argv + argc));
    if (!options.Error.empty()) {
        std::fprintf(stderr, "ledboard: %s\n\n%s", options.Error.c_str(), UsageText());
        return 2;
    }
    if (options.Version) {
        std::printf("ledboard %s\n", LEDBOARD_VERSION);
        return 0;
    }
    if (options.Help) {
        std::printf("%s", UsageText());
        return 0;
    }

    ServiceSetup setup;
    const ProgramFiles defaults = DefaultProgramFiles();
    setup.SettingsFileName =
        options.SettingsFile.empty() ? defaults.Settings : options.SettingsFile;
    setup.LogFileName = options.LogFile.empty() ? defaults.Log : options.LogFile;
    setup.StatusPort = options.StatusPort;
    if (options.CheckConfig)
        return PrintConfigCheck(setup.SettingsFileName, stdout,
                                options.SettingsFile.empty() ? SettingsOrigin::Default
                                                             : SettingsOrigin::Given,
                                ServiceSettingsProblems);
    for (const std::string& ignored : options.Ignored) {
        const std::string warning = "Argument '" + ignored +
                                    "' is ignored: only a first argument containing PC means "
                                    "something; files are named with --settings and --log";
        setup.StartWarnings.push_back(warning);
    }

    if (EventLog::StderrIsJournal())
        qInstallMessageHandler(QtMessageToStderr);
    const bool signalsWatched = InstallTerminationSignals();
    if (!signalsWatched)
        EventLog::SayOnStderr(LogPriority::Error, "termination signals cannot be watched");
    const bool headless = options.Headless || NoDisplayAvailable();
    setup.LogToStderr = headless;
    // A headless run says them with its log lines on standard error.
    if (!headless)
        for (const std::string& warning : setup.StartWarnings)
            EventLog::SayOnStderr(LogPriority::Warning, warning);

    std::vector<std::string> qtStorage;
    std::vector<char*> qtArgv = QtArguments(argv[0], options, qtStorage);
    int qtArgc = static_cast<int>(qtArgv.size()) - 1;
    std::unique_ptr<QCoreApplication> app;
    if (headless)
        app = std::make_unique<QCoreApplication>(qtArgc, qtArgv.data());
    else
        app = std::make_unique<QApplication>(qtArgc, qtArgv.data());
    // The lock file records the application name and is judged stale when the
    // process under its id has another name: both must be the file name.
    const QString exeName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QCoreApplication::setApplicationName(exeName);
    SetQuietModeOverride(options.Quiet || headless);

    bool another = false;
    // Named or installed, the settings file is the instance's key: the
    // service and a manual run on its file are one instance.
    const auto lock = TakeInstanceLock(exeName,
                                       options.SettingsFile.empty() && !defaults.Installed
                                           ? std::string()
                                           : setup.SettingsFileName,
                                       another);
    if (another)
        return 0;
    return headless ? RunHeadless(setup) : RunWithWindows(setup);
}

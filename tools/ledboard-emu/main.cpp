// ledboard-emu: a virtual LED board for the bus drivers' information board.
// It opens a new pseudo-terminal and prints its path first thing (or opens a
// serial device it is given), reads the host's frames, checks each one
// strictly, answers as the board does and keeps the board's picture, which
// it shows in a window like the preview and can write as PNG or raw bytes.

#include "BoardLine.h"
#include "DotAppearance.h"
#include "DotPicture.h"
#include "VirtualBoard.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QLabel>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <unistd.h>

using namespace ledboard;

namespace {

// Read end first, write end second. Global because a signal handler gets no context pointer.
int SignalPipe[2] = {-1, -1};

// Runs in signal context, where Qt calls, allocation and stream output are not allowed; write()
// is. It therefore passes on just the signal number as one byte, and main acts on it from the
// event loop.
void OnSignal(int number) {
    const char code = static_cast<char>(number);
    [[maybe_unused]] const ssize_t ignored = write(SignalPipe[1], &code, 1);
}

// Returns null both when the resource cannot be opened and when its bytes are refused; the second
// case is also reported. The board copes with null: texts are skipped, and the clock falls back to
// the text font.
std::unique_ptr<RasterFont> LoadFont(const QString& resource) {
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray data = file.readAll();
    auto font = std::make_unique<RasterFont>();
    try {
        font->LoadFromBytes(reinterpret_cast<const uint8_t*>(data.constData()),
                            static_cast<std::size_t>(data.size()));
    } catch (const std::exception& error) {
        std::cerr << "ledboard-emu: font " << resource.toStdString() << ": " << error.what()
                  << "\n";
        return nullptr;
    }
    return font;
}

// The preview's look at the given zoom.
QImage RenderBoard(const DotBitmap& picture, int zoom) {
    LedDotAppearance params(6, 6);
    ApplyBoardDotLook(params);
    params.SetZoom(zoom);
    return RenderDotPicture(picture, params, 96, 96, clBlack);
}

bool WriteFileAtomically(const QString& path, const QByteArray& data) {
    QSaveFile file(path); // written beside and renamed over the old one
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(data);
    // The result of write() needs no check of its own: QSaveFile remembers a write error, and
    // commit() then returns false and leaves the old file in place.
    return file.commit();
}

} // namespace

int main(int argc, char** argv) {
    // Looks through the raw arguments because the platform plugin has to be chosen before
    // QApplication exists, while the parser runs after it. Only exact spellings match.
    auto given = [&](std::initializer_list<const char*> names) {
        for (int i = 1; i < argc; ++i)
            for (const char* name : names)
                if (std::string(argv[i]) == name)
                    return true;
        return false;
    };
    const bool headless = given({"--headless"});
    const bool noDisplay =
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // Without a window (or a display, or for --help) nothing needs a screen:
    // the PNG is drawn off screen.
    if ((headless || noDisplay || given({"--help", "-h", "--help-all", "-?"})) &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName("ledboard-emu");

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Virtual LED board (192 x 32 dots). Opens a new pseudo-terminal and prints its path on\n"
        "the first line of standard output (or opens the serial device given with --device),\n"
        "then reads the host's frames, checks each one, answers as the board does and shows\n"
        "the picture. Bad frames are reported on standard error. Ends cleanly on SIGTERM or\n"
        "SIGINT; SIGUSR1 writes the PNG. SIGUSR2 unplugs the pseudo-terminal (a USB adapter\n"
        "pulled out) and plugs a new one in after --replug-after; a second SIGUSR2 plugs it\n"
        "in at once. Each new pseudo-terminal's path is printed on a line of its own. SIGPWR\n"
        "switches the board off (it hears nothing and answers nothing) and on again.");
    parser.addHelpOption();
    const QCommandLineOption deviceOption(
        "device", "Serial device to use instead of a new pseudo-terminal.", "path");
    const QCommandLineOption baudOption(
        "baud",
        "Line speed of --device (default 9600); on a pseudo-terminal, read no faster than a "
        "line of this speed carries (default: at once).",
        "rate", "9600");
    const QCommandLineOption linkOption(
        "link", "Keep a symlink at this path to the current pseudo-terminal.", "path");
    const QCommandLineOption unplugAfterOption(
        "unplug-after", "Fault mode: unplug the pseudo-terminal n milliseconds after start.", "ms");
    const QCommandLineOption replugAfterOption(
        "replug-after", "Pause before an unplugged pseudo-terminal comes back (default 5000).",
        "ms", "5000");
    const QCommandLineOption addressOption("address", "Board address (default 29).", "n", "29");
    const QCommandLineOption headlessOption("headless", "Run without a window.");
    const QCommandLineOption pngOption(
        "png", "Write the picture as PNG to this file on exit, on SIGUSR1 and with --png-interval.",
        "file");
    const QCommandLineOption pngIntervalOption("png-interval",
                                               "Also write the PNG every n milliseconds.", "ms");
    const QCommandLineOption dumpOption("dump",
                                        "Write the raw 768 picture bytes (band layout) to this "
                                        "file after every change (replaced atomically).",
                                        "file");
    const QCommandLineOption logOption(
        "log", "Log every frame received, good or bad, to this file.", "file");
    const QCommandLineOption silentOption("silent", "Fault mode: never answer.");
    const QCommandLineOption badChecksumOption("bad-checksum",
                                               "Fault mode: answer with a wrong checksum.");
    const QCommandLineOption lateAckOption("late-ack", "Fault mode: answer n milliseconds late.",
                                           "ms");
    const QCommandLineOption dropEveryOption("drop-every",
                                             "Fault mode: leave out every n-th answer.", "n");
    const QCommandLineOption zoomOption(
        "zoom", "Size of the window and the PNG in percent, 10..1000 (default 30, as the preview).",
        "percent", "30");
    parser.addOptions({deviceOption, baudOption, linkOption, unplugAfterOption, replugAfterOption,
                       addressOption, headlessOption, pngOption, pngIntervalOption, dumpOption,
                       logOption, silentOption, badChecksumOption, lateAckOption, dropEveryOption,
                       zoomOption});
    parser.process(app);

    // Reads a whole number within low..high, or ends the program with status 2. An empty or
    // non-numeric value fails like one out of range: --zoom 5 reports that it needs 10..1000. An
    // option that was not given yields its declared default, so options without one are tested
    // with isSet first.
    auto number = [&](const QCommandLineOption& option, int low, int high) {
        bool ok = false;
        const int value = parser.value(option).toInt(&ok);
        if (!ok || value < low || value > high) {
            std::cerr << "ledboard-emu: --" << option.names().first().toStdString()
                      << " needs a number " << low << ".." << high << "\n";
            std::exit(2);
        }
        return value;
    };
    const int address = number(addressOption, 0, 255);
    const int lateAck = parser.isSet(lateAckOption) ? number(lateAckOption, 0, 600000) : 0;
    const int zoom = number(zoomOption, 10, 1000);

    VirtualBoard board(static_cast<uint8_t>(address));
    board.Faults.Silent = parser.isSet(silentOption);
    board.Faults.BadChecksum = parser.isSet(badChecksumOption);
    board.Faults.DropEvery =
        parser.isSet(dropEveryOption) ? number(dropEveryOption, 1, 1000000) : 0;
    board.TextFont = LoadFont(":/fonts/LEDText8.FNT");
    board.ClockFont = LoadFont(":/fonts/LEDDigits16.FNT");
    if (!board.TextFont)
        std::cerr << "ledboard-emu: no text font built in: text frames are not drawn\n";

    std::unique_ptr<BoardLine> line;
    try {
        // The range check admits rates the device cannot be set to: 9601 passes it, then the
        // constructor throws and the program ends with status 1. On a pseudo-terminal the rate is
        // just a pace, so there it would work.
        line = parser.isSet(deviceOption)
                   ? std::make_unique<BoardLine>(parser.value(deviceOption).toStdString(),
                                                 number(baudOption, 1, 115200))
                   : std::make_unique<BoardLine>(parser.value(linkOption).toStdString());
        // The option has a default of 9600, so isSet is what keeps an unpaced pseudo-terminal
        // unpaced. At 9600 a byte takes 1,041,666 ns, which allows about 9 bytes for each 10 ms
        // look. Nothing is read before this call, as the event loop is not running yet.
        if (!parser.isSet(deviceOption) && parser.isSet(baudOption))
            line->SetLineRate(number(baudOption, 1, 115200));
    } catch (const std::exception& error) {
        std::cerr << "ledboard-emu: " << error.what() << "\n";
        return 1;
    }
    const int replugAfter = number(replugAfterOption, 0, 3600000);
    // The path first, so that a script can read it and connect.
    std::cout << line->HostPath() << std::endl;

    std::unique_ptr<QFile> log;
    if (parser.isSet(logOption)) {
        log = std::make_unique<QFile>(parser.value(logOption));
        // Unbuffered, so each line reaches the file as it is logged and another program can follow
        // it during the run. An earlier log at this path is emptied.
        if (!log->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            std::cerr << "ledboard-emu: cannot write " << parser.value(logOption).toStdString()
                      << "\n";
            return 1;
        }
    }
    // Has to be set before the callbacks below run: they call board.OnLog without testing it, and
    // an empty std::function throws. The log file takes good and bad lines with a time stamp;
    // standard error gets the bad ones without it.
    board.OnLog = [&](const std::string& text, bool bad) {
        const std::string stamped =
            QDateTime::currentDateTime().toString("HH:mm:ss.zzz ").toStdString() + text;
        if (log)
            log->write((stamped + "\n").c_str());
        if (bad)
            std::cerr << "ledboard-emu: " << text << std::endl;
    };

    const QString pngPath = parser.value(pngOption);
    // Shared by SIGUSR1, the interval timer and the exit path. With no --png the test stops at the
    // empty path and nothing is rendered. A failed save is reported and the program goes on.
    auto writePng = [&] {
        if (!pngPath.isEmpty() && !RenderBoard(board.Picture(), zoom).save(pngPath, "PNG"))
            std::cerr << "ledboard-emu: cannot write " << pngPath.toStdString() << "\n";
    };
    const QString dumpPath = parser.value(dumpOption);
    auto writeDump = [&] {
        // One bit a dot: 192 x 32 / 8 = 768 bytes. The reference is used up within this call,
        // before the picture can change again.
        const std::vector<uint8_t>& bytes = board.Picture().Data();
        if (!dumpPath.isEmpty() &&
            !WriteFileAtomically(dumpPath, QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<qsizetype>(bytes.size()))))
            std::cerr << "ledboard-emu: cannot write " << dumpPath.toStdString() << "\n";
    };

    std::unique_ptr<QLabel> window;
    // Depends on --headless alone. With no display but without that option the label is still
    // created, on the offscreen platform.
    if (!headless) {
        window = std::make_unique<QLabel>();
        window->setWindowTitle(
            QStringLiteral("Virtual LED board %1").arg(QString::fromStdString(line->HostPath())));
        window->setPixmap(QPixmap::fromImage(RenderBoard(board.Picture(), zoom)));
        window->setStyleSheet("background: black");
        // The whole board at once: Qt would cut a new window to 2/3 of the screen.
        window->setFixedSize(window->pixmap().size());
        window->show();
    }
    // Runs inside board.Receive, so the dump is replaced before the answer to that frame is sent.
    // A host that waits for the answer can then read the new picture from the file.
    board.OnPictureChanged = [&] {
        writeDump();
        if (window)
            window->setPixmap(QPixmap::fromImage(RenderBoard(board.Picture(), zoom)));
    };
    writeDump(); // the dark board

    bool poweredOff = false;
    // While the board is off the line is still read and the bytes are thrown away, so the host's
    // writes do not pile up and are not replayed at power on. Send ignores an empty answer, and
    // lateAck delays each batch from the moment it arrived.
    line->OnReceived = [&](std::string_view bytes) {
        if (!poweredOff)
            line->Send(board.Receive(bytes), lateAck);
    };
    line->OnQuiet = [&] { board.LineQuiet(); };

    // The adapter pulled out and put back: the board keeps its picture, as
    // a board with its own power does.
    QTimer replug;
    replug.setSingleShot(true);
    // Reached from the timer and from a second SIGUSR2. Stopping the timer cancels the pending
    // replug when the signal comes first. Replug returns false if the line is already open, and
    // then no path is printed. A failure is reported without ending the program.
    auto plugIn = [&] {
        replug.stop();
        try {
            if (line->Replug()) {
                std::cout << line->HostPath() << std::endl;
                board.OnLog("line plugged in: " + line->HostPath(), false);
            }
        } catch (const std::exception& error) {
            std::cerr << "ledboard-emu: " << error.what() << "\n";
        }
    };
    QObject::connect(&replug, &QTimer::timeout, plugIn);
    auto unplug = [&] {
        // False for a serial device or a line already unplugged; no replug is scheduled then.
        if (!line->Unplug())
            return;
        // Drops a half-received frame, so that its start is not joined to the first bytes from the
        // next pseudo-terminal.
        board.LineQuiet();
        board.OnLog("line unplugged", false);
        // Single shot: with the default the new pseudo-terminal comes after 5 seconds, with 0 on
        // the next turn of the event loop.
        replug.start(replugAfter);
    };
    QTimer unplugTimer;
    if (parser.isSet(unplugAfterOption)) {
        unplugTimer.setSingleShot(true);
        QObject::connect(&unplugTimer, &QTimer::timeout, unplug);
        unplugTimer.start(number(unplugAfterOption, 0, 3600000));
    }

    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, [&] { board.Tick(); });
    // Checking each second means a new minute shows about a second late at most; Tick redraws only
    // when the HH:mm text differs.
    clock.start(1000);
    QTimer pngTimer;
    if (parser.isSet(pngIntervalOption)) {
        QObject::connect(&pngTimer, &QTimer::timeout, writePng);
        pngTimer.start(number(pngIntervalOption, 10, 3600000));
    }

    // Signals arrive through a pipe so that they are handled in the event loop.
    if (pipe(SignalPipe) != 0)
        return 1;
    QSocketNotifier signalNotifier(SignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&] {
        char code = 0;
        // Takes one signal for each activation. If more bytes wait, the notifier fires again, so
        // signals that arrive close together are handled in the order they were written.
        if (read(SignalPipe[0], &code, 1) != 1)
            return;
        if (code == SIGUSR1)
            writePng();
        else if (code == SIGUSR2)
            line->Unplugged() ? plugIn() : unplug();
        else if (code == SIGPWR) {
            // The picture stays: the test looks at what the board missed.
            poweredOff = !poweredOff;
            // A frame cut off by the switch is counted as rejected now, rather than being
            // completed by bytes that come after power returns.
            board.LineQuiet();
            board.OnLog(poweredOff ? "power off" : "power on", false);
        } else
            QApplication::quit();
    });
    // Installed after the pipe exists, since the handler writes to it. SIGTERM, SIGINT and SIGHUP
    // have no branch above and fall through to quit().
    for (int signalNumber : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2, SIGPWR, SIGHUP})
        std::signal(signalNumber, OnSignal);
    QApplication::setQuitOnLastWindowClosed(true);

    const int result = QApplication::exec();
    // Reached through quit() as well as by closing the window, so a terminating signal also leaves
    // a final PNG and dump of the last picture.
    writePng();
    writeDump();
    if (log)
        log->flush();
    std::cerr << "ledboard-emu: " << board.FramesAccepted() << " frames accepted, "
              << board.FramesRejected() << " rejected\n";
    return result;
}

// ledboard-send: builds command lines for a running ledboard from handy
// arguments, converts the text to the program's Windows-1250 bytes (or, for a
// program set to ClientEncoding=utf-8, UTF-8) and sends them over TCP. The
// program never answers, so success means "sent"; `status` reads the
// program's status server instead.
#include "StatusReport.h"
#include "Windows1250.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTcpSocket>

#include <cstdio>
#include <optional>
#include <string>

namespace {

// Read with fromLatin1 below, so the text has to stay within Latin-1. It is shown by --help and
// also when no command is given.
const char* const Description =
    "Sends command lines to a running ledboard (which never answers).\n"
    "\n"
    "Commands:\n"
    "  job <bus> <line1> <line2>  show a job: bus number and two text lines\n"
    "                             (--move puts the bus into the ready list,\n"
    "                             --erase takes it out)\n"
    "  ready <list>               ready list, bus numbers separated by commas\n"
    "                             (--inverse draws it inverted)\n"
    "  queue <text>               queue list text\n"
    "  idle                       empty the board and show its clock\n"
    "  time                       set the board's clock to this computer's time\n"
    "  clear                      clear the board\n"
    "  raw <line>...              send lines exactly as given\n"
    "  status                     print the program's state from its status server\n"
    "                             ([Status] Port; --status-port, --json)\n"
    "\n"
    "Examples:\n"
    "  ledboard-send job 17 \"Linia 5\" \"Peron 3\" --move\n"
    "  ledboard-send ready 5,17,230 --inverse\n"
    "  ledboard-send --port 5001 --table 2 clear\n"
    "  ledboard-send --status-port 8080 status";

// Exit code 2, the default, stands for a wrong call or text that cannot be encoded. Callers pass 1
// when the connection, the transfer or the status answer fails.
[[noreturn]] void Fail(const QString& message, int code = 2) {
    std::fprintf(stderr, "ledboard-send: %s\n", qPrintable(message));
    std::exit(code);
}

// A field must not change the line it goes into.
void CheckField(const QString& name, const QString& value) {
    // With "Peron;3" as line1, the line would gain a field, and line2, the action and the refresh
    // flag would each move one place along.
    if (value.contains(QLatin1Char(';')))
        Fail(QStringLiteral("%1 must not contain ';' (it separates the fields): %2")
                 .arg(name, value));
    // Every line is sent with "\r\n" at its end, so a break inside a field would start a second
    // command.
    if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')))
        Fail(QStringLiteral("%1 must not contain a line break").arg(name));
}

// Stops the program when even one character has no Windows-1250 form, rather than sending a
// changed text. Lines sent as UTF-8 do not pass through here.
QByteArray LineInWindows1250(const QString& text) {
    std::size_t unmapped = 0;
    const std::string bytes = ledboard::ToWindows1250(text, &unmapped);
    if (unmapped > 0)
        Fail(QStringLiteral("the text cannot be written in Windows-1250: %1").arg(text));
    return QByteArray::fromStdString(bytes);
}

QString Flag(bool value) {
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ledboard-send"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LEDBOARD_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(Description));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption hostOption("host", "Host of the program (default 127.0.0.1).", "host",
                                        "127.0.0.1");
    // Defaults are given as text, so value() returns something to convert and check whether or not
    // the option was used.
    const QCommandLineOption portOption("port", "Its command port (default 5000).", "port", "5000");
    const QCommandLineOption tableOption("table", "Table number 1..8 (default 1).", "n", "1");
    const QCommandLineOption moveOption("move", "job: move the bus into the ready list.");
    const QCommandLineOption eraseOption("erase", "job: erase the bus from the ready list.");
    const QCommandLineOption inverseOption("inverse", "ready: draw the list inverted.");
    const QCommandLineOption refreshOption("refresh-all",
                                           "job, ready, queue: redraw and resend every region.");
    const QCommandLineOption printOption("print",
                                         "Write the lines to standard output instead of sending.");
    const QCommandLineOption encodingOption(
        "encoding",
        "Encoding of the lines: windows-1250 (default) or utf-8, as the program's "
        "ClientEncoding setting.",
        "name", "windows-1250");
    // The status command uses this port and not --port, while --host serves both kinds of
    // connection.
    const QCommandLineOption statusPortOption(
        "status-port", "status: the program's status port (default 8080).", "port", "8080");
    const QCommandLineOption jsonOption("json", "status: print the JSON as it comes.");
    parser.addOptions({hostOption, portOption, tableOption, moveOption, eraseOption, inverseOption,
                       refreshOption, printOption, encodingOption, statusPortOption, jsonOption});
    parser.addPositionalArgument("command", "job, ready, queue, idle, time, clear, raw or status.");
    parser.addPositionalArgument("arguments", "The command's arguments.", "[arguments...]");
    // Exits by itself for --help, --version and unknown options.
    parser.process(app);

    QStringList args = parser.positionalArguments();
    if (args.isEmpty())
        parser.showHelp(2);
    // Removes the command from the list, so the argument counts checked below do not include it.
    const QString command = args.takeFirst();

    bool ok = false;
    // Handled and finished before the other options are looked at, so a bad --table, --port or
    // --encoding does not stop a status call.
    if (command == "status") {
        if (!args.isEmpty())
            Fail(QStringLiteral("usage: ledboard-send status"));
        const int statusPort = parser.value(statusPortOption).toInt(&ok);
        if (!ok || statusPort < 1 || statusPort > 65535)
            Fail(QStringLiteral("--status-port needs a number 1..65535"));
        QString error;
        // Success is judged by `error` staying empty, not by the body, which may be empty itself.
        const QByteArray json =
            FetchStatus(parser.value(hostOption), static_cast<quint16>(statusPort), error);
        if (!error.isEmpty())
            Fail(error, 1);
        // With --json the body is passed on unparsed. The added line break keeps that text from
        // being empty, so the check below concerns only the report form, which is empty when the
        // body is no JSON object.
        const QByteArray text =
            parser.isSet(jsonOption) ? json + '\n' : StatusReport(json).toUtf8();
        if (text.isEmpty())
            Fail(QStringLiteral("the answer is no status document"), 1);
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
        return 0;
    }
    const int table = parser.value(tableOption).toInt(&ok);
    if (!ok)
        Fail(QStringLiteral("--table needs a number"));
    // The range check is what allows the cast to quint16 at the connect below.
    const int port = parser.value(portOption).toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        Fail(QStringLiteral("--port needs a number 1..65535"));
    // Lower-cased first, so "UTF-8" and "CP1250" are accepted as well.
    const QString encoding = parser.value(encodingOption).toLower();
    const bool utf8 = encoding == "utf-8" || encoding == "utf8";
    if (!utf8 && encoding != "windows-1250" && encoding != "cp1250")
        Fail(QStringLiteral("--encoding needs windows-1250 or utf-8"));
    // Tested before the command is known. Only job uses the two options, and it can rely on at
    // most one being set.
    if (parser.isSet(moveOption) && parser.isSet(eraseOption))
        Fail(QStringLiteral("--move and --erase exclude each other"));

    // Checks the number of arguments left after the command. It has to run before a branch indexes
    // args, since args[0] on an empty list is out of range.
    auto expect = [&](int count, const char* usage) {
        if (args.size() != count)
            Fail(QStringLiteral("usage: ledboard-send %1").arg(QString::fromLatin1(usage)));
    };
    // Becomes the last field of job, ready and queue lines. The other commands do not carry it.
    const QString refresh = Flag(parser.isSet(refreshOption));
    // The shared middle of each built line: table 2 gives ";2;", which sits between the command
    // name and the next field. Commands with no further fields cut off the last ';'.
    const QString head = QStringLiteral(";%1;").arg(table);
    QStringList lines;
    if (command == "job") {
        expect(3, "job <bus> <line1> <line2> [--move|--erase] [--refresh-all]");
        // The parsed number is written back into the line, not the typed text, so "017" goes out
        // as 17.
        const int bus = args[0].toInt(&ok);
        if (!ok || bus < 0 || bus > 65535)
            Fail(QStringLiteral("the bus number must be a number 0..65535: %1").arg(args[0]));
        CheckField("line1", args[1]);
        CheckField("line2", args[2]);
        // 1 moves the bus into the ready list, 2 erases it and 0 does neither.
        const int action = parser.isSet(moveOption) ? 1 : parser.isSet(eraseOption) ? 2 : 0;
        // For job 17 "Linia 5" "Peron 3" --move on table 1 this gives
        // "CM_UpdateDisplayBitmap;1;Job;17;Linia 5;Peron 3;1;0".
        lines << "CM_UpdateDisplayBitmap" + head + "Job;" + QString::number(bus) + ";" + args[1] +
                     ";" + args[2] + ";" + QString::number(action) + ";" + refresh;
    } else if (command == "ready") {
        expect(1, "ready <list> [--inverse] [--refresh-all]");
        // The whole list travels as one field, so its numbers must be separated by commas; a ';'
        // would split it into several fields.
        CheckField("the ready list", args[0]);
        // ready 5,17,230 --inverse on table 1 gives "CM_UpdateDisplayBitmap;1;Ready;5,17,230;1;0",
        // with the inverse flag before the refresh flag.
        lines << "CM_UpdateDisplayBitmap" + head + "Ready;" + args[0] + ";" +
                     Flag(parser.isSet(inverseOption)) + ";" + refresh;
    } else if (command == "queue") {
        expect(1, "queue <text> [--refresh-all]");
        CheckField("the queue text", args[0]);
        lines << "CM_UpdateDisplayBitmap" + head + "Queue;" + args[0] + ";" + refresh;
    } else if (command == "idle") {
        expect(0, "idle");
        // The chopped head leaves "CM_StartDisplayIdle;1" for table 1, without a trailing ';' that
        // would add an empty field. The time and clear commands are built the same way.
        lines << "CM_StartDisplayIdle" + head.chopped(1);
    } else if (command == "time") {
        expect(0, "time");
        lines << "CM_SetDisplayTime" + head.chopped(1);
    } else if (command == "clear") {
        expect(0, "clear");
        lines << "CM_ClearTable" + head.chopped(1);
    } else if (command == "raw") {
        if (args.isEmpty())
            Fail(QStringLiteral("usage: ledboard-send raw <line>..."));
        // Raw lines are complete commands, so ';' is allowed and neither --table nor --refresh-all
        // is added. Line breaks are still refused, so that each argument stays one line.
        for (const QString& line : args) {
            if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')))
                Fail(QStringLiteral("a raw line must not contain a line break"));
            lines << line;
        }
    } else {
        Fail(QStringLiteral("unknown command %1 (see --help)").arg(command));
    }

    // All lines are encoded before the connection is opened. If one of several raw lines cannot be
    // converted, the program stops and none of them is sent.
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += (utf8 ? line.toUtf8() : LineInWindows1250(line)) + "\r\n";

    // Prints the encoded bytes with their line ends and leaves before a socket is made, so --print
    // works without a running program.
    if (parser.isSet(printOption)) {
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
        return 0;
    }

    QTcpSocket socket;
    socket.connectToHost(parser.value(hostOption), static_cast<quint16>(port));
    if (!socket.waitForConnected(10000))
        Fail(QStringLiteral("cannot connect to %1:%2: %3")
                 .arg(parser.value(hostOption))
                 .arg(port)
                 .arg(socket.errorString()),
             1);
    // write only queues the bytes. No event loop runs here, so the waits below do the actual
    // sending; without them the process could end with data still queued.
    socket.write(bytes);
    // The 10 seconds apply to each wait, not to the whole transfer, so a slow connection may take
    // longer as long as it makes progress.
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(10000))
            Fail(QStringLiteral("sending failed: %1").arg(socket.errorString()), 1);
    socket.disconnectFromHost();
    // The socket may already be closed at this point, and Qt does not allow waitForDisconnected on
    // an unconnected socket. The result of the wait is not used: the queue was emptied above, so
    // the exit code is 0 either way.
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(10000);
    return 0;
}

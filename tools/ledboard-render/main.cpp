// ledboard-render: draws board content with a layout and its fonts through
// the program's own content model, and writes the picture as a PNG with the
// preview's dot look, or as the raw dot bitmap in band layout.

#include "BoardContent.h"
#include "DotPicture.h"
#include "Layout.h"
#include "Utils.h"
#include "Windows1250.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <iostream>

using namespace ledboard;

namespace {

// These sizes match the figures in the help text: 192 columns make 24 bands of 8 dots, and 24
// times 32 rows gives the 768 bytes of --raw. A change here needs a change there.
constexpr int BoardColumns = 192;
constexpr int BoardRows = 32;

// Ends the process at once, so callers need no return path of their own after a failed check.
[[noreturn]] void Fail(const std::string& message) {
    std::cerr << "ledboard-render: " << message << "\n";
    std::exit(1);
}

// The layout that ships with the program, found relative to the executable.
QString DefaultLayout() {
    return QString::fromStdString(DefaultLayoutFile());
}

// Command-line text (UTF-8) as the program's Windows-1250 bytes.
std::string OptionText(const QString& text, const char* option) {
    // The count of unmapped characters decides, not the returned bytes, so a text that would lose
    // letters stops the run instead of being drawn altered.
    std::size_t unmapped = 0;
    std::string bytes = ToWindows1250(text, &unmapped);
    if (unmapped > 0)
        Fail(std::string(option) + ": \"" + text.toStdString() +
             "\" has characters that Windows-1250 does not have");
    return bytes;
}

// "5,17,230" or "5;17;230" as the model's list form "5;17;230".
std::string ReadyListText(const QString& text) {
    // Either separator is accepted, even mixed: "5, 17;230," splits into "5", "17", "230" and an
    // empty item, and comes out as "5;17;230". An option that was not given yields one empty item,
    // which the loop below removes, leaving an empty list.
    QStringList items = text.split(QRegularExpression("[,;]"));
    for (QString& item : items)
        item = item.trimmed();
    // Empty items go only from the end. One in the middle stays, so "5,,230" becomes "5;;230" and
    // the later numbers keep their positions.
    while (!items.isEmpty() && items.last().isEmpty())
        items.removeLast();
    return items.join(';').toStdString();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    // QSaveFile writes to a temporary file and puts it in place only on commit, so a failed write
    // leaves an existing output file as it was. The conditions run in order, and errorString then
    // tells about the step that failed.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        Fail("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("ledboard-render");
    QCoreApplication::setApplicationVersion(LEDBOARD_VERSION);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Draws board content with a layout and its fonts exactly as the program does and\n"
        "writes the 192 x 32 picture as a PNG that looks like the preview, or as the raw\n"
        "768 bytes of the dot bitmap (8-dot column bands, one byte per row, bit 7 left).\n"
        "Texts are UTF-8 and are converted to Windows-1250 like every text the program\n"
        "receives. The clock (--time) is drawn last, as in idle mode.\n\n"
        "Example:\n"
        "  ledboard-render --bus 17 --job1 \"Linia 5 Łódź Kaliska\" --job2 \"Peron 3\"\n"
        "                  --ready 5,17,230 --queue \"12 34 56\" -o board.png");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        {{"l", "layout"}, "Layout file (default: the bundled " + DefaultLayout() + ").", "file"},
        {{"o", "output"}, "Output file (default board.png, or board.bin with --raw).", "file"},
        {"raw", "Write the raw 768-byte dot bitmap instead of a PNG."},
        {"bus", "Bus number, 0..65535 (0: none).", "number"},
        {"job1", "First job line.", "text"},
        {"job2", "Second job line.", "text"},
        {"ready", "Ready list, numbers separated by ',' or ';' (at most three are shown).", "list"},
        {"inverse", "Draw the ready list dark on a lit field."},
        {"queue", "Queue list text.", "text"},
        {"time", "Clock text, drawn last as in idle mode (e.g. 12:34:56).", "text"},
        {"zoom", "Preview zoom in percent (default 30, as the board window starts).", "percent",
         "30"},
        {"dpi", "Screen resolution the preview is drawn for (default 96).", "dpi", "96"},
    });
    // For --help, --version and unknown options this call prints its text and exits by itself, so
    // the code below sees only options declared above.
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        Fail("unexpected argument " + parser.positionalArguments().first().toStdString() +
             " (see --help)");

    const QString layoutPath = parser.isSet("layout") ? parser.value("layout") : DefaultLayout();
    // Checked before anything is loaded, so that a mistyped path gets a message naming the file.
    if (!QFileInfo(layoutPath).isFile())
        Fail("layout file " + layoutPath.toStdString() + " does not exist");

    bool ok = true;
    uint16_t busNo = 0;
    if (parser.isSet("bus")) {
        // toUInt already refuses text and negative numbers, which leaves the upper bound to check.
        // Without it the cast below would turn 65536 into 0, the value for no bus.
        const uint value = parser.value("bus").toUInt(&ok);
        if (!ok || value > 65535)
            Fail("--bus must be a number 0..65535");
        busNo = static_cast<uint16_t>(value);
    }
    // The default "30" is text in the option table, so it goes through the same conversion and
    // range check as a given value.
    const int zoom = parser.value("zoom").toInt(&ok);
    if (!ok || zoom < 10 || zoom > 1000)
        Fail("--zoom must be 10..1000");
    const int dpi = parser.value("dpi").toInt(&ok);
    if (!ok || dpi < 10 || dpi > 1200)
        Fail("--dpi must be 10..1200");

    // The model receives the addresses of config and surface. All three are declared outside the
    // try block because the model and the surface are used again after it.
    Layout config;
    BoardContent model;
    BitmapSurface surface(BoardColumns, BoardRows);
    try {
        config.LoadFromIniFile(layoutPath.toStdString());
        model.SetConfig(&config);
        // A missing font file is only a warning, and drawing goes on with the fonts that were
        // found. The comparison comes first, so the printed difference is at least 1.
        if (model.Fonts().size() < config.FontFiles.size())
            std::cerr << "ledboard-render: warning: "
                      << config.FontFiles.size() - model.Fonts().size()
                      << " font file(s) of the layout do not exist; later fonts move up\n";
        model.Matrix = &surface;
        model.ReadyListInverse = parser.isSet("inverse");

        // The same bracket as a command: set everything, then one drawing.
        model.SetLocked(true);
        // Every field is set on each run. Options that were not given pass 0 or an empty text.
        model.SetBusNo(busNo);
        model.SetJob1(OptionText(parser.value("job1"), "--job1"));
        model.SetJob2(OptionText(parser.value("job2"), "--job2"));
        model.SetReadyList(ReadyListText(parser.value("ready")));
        model.SetQueueList(OptionText(parser.value("queue"), "--queue"));
        model.SetLocked(false);
        // The clock is left out of this drawing and set afterwards, which keeps it last as the
        // --time help promises.
        model.Refresh(jpAllButTime);
        if (parser.isSet("time"))
            model.SetTime(OptionText(parser.value("time"), "--time"));
    } catch (const BoardError& e) {
        Fail(e.what());
    }
    // A note only: the picture is still written and the exit code stays 0.
    if (model.QueueListOverflow())
        std::cerr << "ledboard-render: note: the queue list is wider than its region\n";

    const bool raw = parser.isSet("raw");
    const QString output =
        parser.isSet("output") ? parser.value("output") : (raw ? "board.bin" : "board.png");
    // The raw form leaves here, before any dot look is applied, so --zoom and --dpi do not affect
    // it, though their ranges were still checked above.
    if (raw) {
        const ByteBuffer& dots = surface.Bitmap().Data();
        WriteFile(output, QByteArray(reinterpret_cast<const char*>(dots.data()),
                                     static_cast<qsizetype>(dots.size())));
        return 0;
    }

    LedDotAppearance params(6.0, 6.0);
    ApplyBoardDotLook(params);
    params.SetZoom(zoom);
    const QImage picture = RenderDotPicture(surface.Bitmap(), params, dpi, dpi, clBlack);
    QByteArray png;
    {
        // The PNG is built in memory first, so an encoding failure never touches the output file.
        // The inner block ends the buffer, which writes into png, before png is handed on.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!picture.save(&buffer, "PNG"))
            Fail("cannot encode the PNG");
    }
    WriteFile(output, png);
    return 0;
}

/*
 * Runs the built ledboard against the ledboard-emu board as two child processes and lets a test
 * read back the files they write. StartBoard learns the board's device name, WriteSettings puts
 * the port into the program's settings, and StartProgram waits until the program serves.
 * UseStatusPage and UseUartLine only change arguments and environment, so they must come before
 * StartProgram. Afterwards Send feeds lines over TCP, and Log, Frames, Picture and Purges reread
 * their file on each call, so tests poll them. The free functions at the end produce or cut
 * pictures to compare with.
 */
#include "ProgramRun.h"
#include "TestHelpers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace {

QString BinPath(const char* name) {
    return QStringLiteral(LEDBOARD_BIN_DIR "/") + name;
}

} // namespace

// Counts lines, not occurrences: a line holding the text twice adds one.
int CountContaining(const std::vector<std::string>& lines, const std::string& text) {
    int count = 0;
    for (const std::string& line : lines)
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

ProgramRun::ProgramRun() {
    // The process id separates test processes running side by side, the counter separates runs
    // within one process: process 4711 gets ledboard-e2e-4711-0, then ledboard-e2e-4711-1.
    static std::atomic<int> counter{0};
    // A name of its own: the single-instance lock is keyed by the file name,
    // and tests run side by side.
    ExeName = QStringLiteral("ledboard-e2e-%1-%2").arg(::getpid()).arg(counter++);
    if (!QFile::copy(BinPath("ledboard"), Path(ExeName)))
        throw std::runtime_error("cannot copy the built ledboard");
    QFile(Path(ExeName)).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Port = FreeTcpPort();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    Board.setProcessEnvironment(env);
    Program.setProcessEnvironment(env);
    Program.setWorkingDirectory(Dir.path());
}

// The program goes first, while its board is still there. Each process gets 15 s to end by itself
// before it is killed.
ProgramRun::~ProgramRun() {
    for (QProcess* process : {&Program, &Board}) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(15000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }
}

void ProgramRun::StartBoard(const QStringList& extraArgs) {
    QStringList args{"--headless", "--dump", Path("picture.bin"), "--log", Path("frames.log")};
    if (!Link.isEmpty())
        args << "--link" << Link;
    Board.start(BinPath("ledboard-emu"), args + extraArgs);
    if (!Board.waitForStarted(10000))
        throw std::runtime_error("ledboard-emu does not start");
    // The first output line names the pty and may arrive in pieces, so reading goes on until a
    // newline is in. If a wait fails first, the check on "/dev/" decides about what has arrived.
    QByteArray out;
    while (!out.contains('\n') && Board.waitForReadyRead(10000))
        out += Board.readAllStandardOutput();
    Pty = QString::fromLocal8Bit(out).section('\n', 0, 0).trimmed();
    if (!Pty.startsWith("/dev/"))
        throw std::runtime_error("ledboard-emu printed no pty");
}

// Replaces the whole file. The fragments are pasted in as they are, so generalSection and
// BoardSection must end with CR LF, or the section header after them would join their last line.
// BoardSection has to be set before this call.
void ProgramRun::WriteSettings(const std::string& tablesSection,
                               const std::string& generalSection) {
    QFile ini(Path(ExeName + ".INI"));
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write the settings");
    const std::string text =
        "[General]\r\nPort=" + std::to_string(Port) + "\r\nHideToolWindow=0\r\n" + generalSection +
        "[Tablica LED]\r\nTablicaLED=1\r\nTLEDPortCOM=" + BoardPort().toStdString() +
        "\r\nTLEDCzasOdczekania=5\r\nTLEDPlikKonfig=" +
        LEDBOARD_DATA_DIR "/layouts/default.ini\r\n" + BoardSection + "[Tables]\r\n" +
        tablesSection;
    ini.write(text.data(), static_cast<qint64>(text.size()));
}

void ProgramRun::UseStatusPage() {
    StatusPort = FreeTcpPort();
    ExtraArgs << "--status-port" << QString::number(StatusPort);
}

// Extends the program's present environment, which keeps the offscreen setting. The board's port
// is read here and not at the start, so it must be known by now. The board process is not touched.
void ProgramRun::UseUartLine() {
    QProcessEnvironment env = Program.processEnvironment();
    env.insert("LD_PRELOAD", UARTLINE_PRELOAD);
    env.insert("UARTLINE_DEVICE", BoardPort());
    env.insert("UARTLINE_BAUD", "9600");
    env.insert("UARTLINE_STATS", Path("uartline.stats"));
    Program.setProcessEnvironment(env);
}

void ProgramRun::StartProgram(bool waitForBoard) {
    // The board's log may still hold pictures from an earlier start of the program. With 2 logged
    // before, only a third one shows that this start has drawn.
    const int wholePictures = CountContaining(Frames(), "81 bitmap 192x32");
    Program.start(Path(ExeName), QStringList{"PC"} + ExtraArgs);
    if (!Program.waitForStarted(10000))
        throw std::runtime_error("ledboard does not start");
    // Serving once the port accepts, the log is open and the board was
    // polled and given the whole picture.
    const bool up = WaitUntil([&] {
        if (Log().find("*** Program started ***") == std::string::npos)
            return false;
        if (waitForBoard && (CountContaining(Frames(), "status poll") == 0 ||
                             CountContaining(Frames(), "81 bitmap 192x32") <= wholePictures))
            return false;
        QTcpSocket probe;
        probe.connectToHost(Host, Port);
        return probe.waitForConnected(1000);
    });
    if (!up)
        throw std::runtime_error("ledboard does not come up");
}

// Uses the same file name, and so the same single-instance lock, as the running program. Returns
// the exit code, -1 when it had to be killed after 30 s, or -2 when it crashed.
int ProgramRun::StartSecondInstance() {
    QProcess second;
    second.setProcessEnvironment(Program.processEnvironment());
    second.start(Path(ExeName), {"PC"});
    if (!second.waitForFinished(30000)) {
        second.kill();
        second.waitForFinished();
        return -1;
    }
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -2;
}

// Returns the exit code, -1 when no end was seen within 30 s, or -2 when the program died
// abnormally, for example from the signal itself.
int ProgramRun::StopProgram(int signal) {
    SignalProcess(Program, signal);
    if (!Program.waitForFinished(30000))
        return -1;
    return Program.exitStatus() == QProcess::NormalExit ? Program.exitCode() : -2;
}

// All lines share one connection, which keeps their order. Returning means the bytes were sent,
// not that the program has handled them, so callers wait for an effect.
void ProgramRun::Send(const std::vector<std::string>& lines) const {
    QTcpSocket socket;
    socket.connectToHost(Host, Port);
    if (!socket.waitForConnected(10000))
        throw std::runtime_error("cannot connect");
    for (const std::string& line : lines)
        socket.write(QByteArray::fromStdString(line + "\r\n"));
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(10000)) {
    }
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(10000);
}

std::string ProgramRun::Log() const {
    return ReadWholeFile(Path(ExeName + ".log").toStdString());
}

std::string ProgramRun::Settings() const {
    return ReadWholeFile(Path(ExeName + ".INI").toStdString());
}

// Drops the first word of each line, so "a b c" becomes "b c"; a line without a blank stays whole.
// An unfinished last line is left for a later call, which then gets it complete.
std::vector<std::string> ProgramRun::Frames() const {
    std::vector<std::string> frames;
    const std::string text = ReadWholeFile(Path("frames.log").toStdString());
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            break; // a line still being written
        std::string line = text.substr(start, end - start);
        const std::size_t blank = line.find(' ');
        frames.push_back(blank == std::string::npos ? line : line.substr(blank + 1));
        start = end + 1;
    }
    return frames;
}

std::vector<uint8_t> ProgramRun::Picture() const {
    const std::string bytes = ReadWholeFile(Path("picture.bin").toStdString());
    return {bytes.begin(), bytes.end()};
}

std::vector<std::string> ProgramRun::Purges() const {
    std::vector<std::string> lines;
    std::istringstream text(ReadWholeFile(Path("uartline.stats").toStdString()));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

// User plus system time so far; the program must be running, since its /proc entry goes when it
// ends. At 100 ticks a second, 150 and 50 ticks give 2.0.
double ProgramRun::ProgramCpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(Program.processId()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name, which ends at the last ')'.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    // Skipping ") " makes the first word read field 3, hence the start index. Splitting the text
    // from its beginning would miscount when the command name holds blanks.
    for (int index = 3; fields >> field && index <= 15; ++index)
        if (index == 14 || index == 15) // utime, stime
            ticks += std::stol(field);
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void ProgramRun::SignalBoard(int signal) const {
    SignalProcess(Board, signal);
}

// An empty result means the renderer failed, so callers check the size before comparing.
std::vector<uint8_t> RenderedPicture(const QStringList& content) {
    QTemporaryDir dir;
    const QString out = dir.filePath("expected.bin");
    QProcess render;
    render.start(LEDBOARD_BIN_DIR "/ledboard-render", QStringList{"--raw", "-o", out} + content);
    if (!render.waitForFinished(30000) || render.exitCode() != 0)
        return {};
    QFile file(out);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return {bytes.begin(), bytes.end()};
}

// The top 16 of 32 rows in the first 21 bands, 168 dots wide, as 336 bytes. Band 2, row 5 moves
// from byte 69 to byte 37. A picture under 656 bytes makes at() throw.
std::vector<uint8_t> TopBlock(const std::vector<uint8_t>& picture) {
    std::vector<uint8_t> block;
    for (std::size_t band = 0; band < 21; ++band)
        for (std::size_t row = 0; row < 16; ++row)
            block.push_back(picture.at(band * 32 + row));
    return block;
}

// 64-bit FNV-1a: XOR comes before the multiplication, which wraps modulo 2^64. Bytes are taken as
// unsigned, because a negative char would flip the upper bits too. The result has 16 digits,
// zero-padded.
std::string Fnv1aHex(const std::string& bytes) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

#pragma once
// One run of the built program for end-to-end tests: a copy of `ledboard`
// under a name of its own in a temporary folder, its settings file beside it,
// and the virtual LED board on a pseudo-terminal, headless, writing its frame
// log and its picture. Everything is reached as a user would: TCP, files,
// signals.

#include "TestHelpers.h"

#include <QProcess>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ProgramRun {
public:
    ProgramRun();
    ~ProgramRun();

    // Starts the virtual board (with `extraArgs`) and remembers the
    // pseudo-terminal it opened.
    void StartBoard(const QStringList& extraArgs = {});
    // The board behind a stable link path that follows its pseudo-terminal
    // (set before StartBoard): the settings name the link.
    void UseLink() { Link = Path("board-link"); }
    // The program's serial line gets UART timing at 9600 baud (set before
    // StartProgram); purges that dropped bytes are counted in Purges().
    void UseUartLine();
    // The port the settings name: the link, else the pty.
    QString BoardPort() const { return Link.isEmpty() ? Pty : Link; }
    // Writes the settings file: the port, the board on the pty, a short
    // pause, the bundled layout, plus lines of the [Tables] section and
    // more lines of the [General] section.
    void WriteSettings(const std::string& tablesSection = "",
                       const std::string& generalSection = "");
    // Lines added to the [Tablica LED] section (set before WriteSettings).
    std::string BoardSection;
    // The program serves its status page on a free port of its own
    // (--status-port; set before StartProgram).
    void UseStatusPage();
    // Starts the program (quiet mode) and waits until it serves on Host
    // and, unless told not to, until the board has had the start handshake
    // and the whole picture.
    void StartProgram(bool waitForBoard = true);
    // Starts the same executable once more and returns its exit code.
    int StartSecondInstance();
    // Sends `signal` (SIGTERM by default); returns the exit code.
    int StopProgram(int signal = 15);

    // Sends the lines on one connection (CR LF appended) and closes it.
    void Send(const std::vector<std::string>& lines) const;

    std::string Log() const;
    std::string Settings() const;
    // Frame log lines of the virtual board, without their time stamps.
    std::vector<std::string> Frames() const;
    // The virtual board's picture, 768 bytes in band layout.
    std::vector<uint8_t> Picture() const;
    // "purged N" lines of the UART line: output thrown away before it was sent.
    std::vector<std::string> Purges() const;
    // Seconds of CPU the program has used so far.
    double ProgramCpuSeconds() const;
    // Sends `signal` to the virtual board.
    void SignalBoard(int signal) const;

    uint16_t Port = 0;
    uint16_t StatusPort = 0;                    // 0: no status page
    QStringList ExtraArgs;                      // after "PC"
    QString Host = QStringLiteral("127.0.0.1"); // where StartProgram and Send connect
    QString ExeName;
    QString Pty;
    QString Link;
    QTemporaryDir Dir;
    QProcess Board;
    QProcess Program;

private:
    QString Path(const QString& name) const { return Dir.filePath(name); }
};

// What ledboard-render draws for `content` (its options), 768 bytes in band
// layout: the preview of that content; empty when the renderer fails.
std::vector<uint8_t> RenderedPicture(const QStringList& content);

// Columns 0..167 (bands 0..20), rows 0..15 of a 768-byte picture: the bus
// number and the two job lines.
std::vector<uint8_t> TopBlock(const std::vector<uint8_t>& picture);

// FNV-1a 64 of `bytes` as 16 hex digits, worked out here on its own so the
// tests check the status page's frame hash rather than repeat it.
std::string Fnv1aHex(const std::string& bytes);
// Number of lines in `lines` that contain `text`.
int CountContaining(const std::vector<std::string>& lines, const std::string& text);

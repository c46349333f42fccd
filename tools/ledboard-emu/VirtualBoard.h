#pragma once
// What the LED board does with the frames it receives: checks each one,
// keeps its 192 x 32 picture, lays out texts itself, keeps its own clock,
// and answers (or, in a fault mode, answers wrongly or not at all).

#include "BoardFrameReader.h"
#include "DotBitmap.h"
#include "RasterFont.h"

#include <QDateTime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ledboard {

struct BoardFaults {
    bool Silent = false;      // never answer
    bool BadChecksum = false; // answers with a wrong checksum
    int DropEvery = 0;        // leave out every n-th answer (0: none)
};

class VirtualBoard {
public:
    static constexpr int Columns = 192;
    static constexpr int Rows = 32;

    explicit VirtualBoard(uint8_t address);

    BoardFaults Faults;
    // The fonts the board lays out texts and its clock with (null: none).
    std::unique_ptr<RasterFont> TextFont;
    std::unique_ptr<RasterFont> ClockFont;

    // One line per frame (and per stretch of noise), for the frame log.
    std::function<void(const std::string& line, bool bad)> OnLog;
    // The picture has changed.
    std::function<void()> OnPictureChanged;

    // Takes received bytes; returns what the board sends back.
    std::string Receive(std::string_view bytes);
    // The line has been quiet: a partial frame is reported and dropped.
    void LineQuiet();
    bool HasPartialFrame() const { return FReader.HasPending(); }
    // Redraws the clock when it shows and the minute has changed.
    void Tick();

    const DotBitmap& Picture() const { return FPicture; }
    bool ShowsClock() const { return FShowClock; }
    QDateTime BoardTime() const;
    int FramesAccepted() const { return FAccepted; }
    int FramesRejected() const { return FRejected; }

private:
    std::string Apply(const BoardFrame& frame); // returns a description for the log
    std::string Answer(const BoardFrame& frame);
    // Draws between the two columns (inclusive), centred when it fits, else
    // from the first column and cut at the last.
    void DrawText(const RasterFont* font, const std::string& text, int firstColumn, int lastColumn,
                  int top, bool centre);
    void DrawTextWith(const RasterFont& font, const std::string& text, int firstColumn,
                      int lastColumn, int top, bool centre);
    void DrawClock();
    void Changed();

    BoardFrameReader FReader;
    DotBitmap FPicture{Columns, Rows};
    qint64 FClockOffsetMs = 0;
    bool FShowClock = false;
    QString FClockShown;
    int FAnswers = 0;
    int FAccepted = 0;
    int FRejected = 0;
};

} // namespace ledboard

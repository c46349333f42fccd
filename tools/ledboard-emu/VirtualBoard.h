#pragma once
// What the LED board does with the frames it receives: checks each one,
// keeps its 192 x 32 picture, lays out texts itself, keeps its own clock,
// and answers (or, in a fault mode, answers wrongly or not at all).

#include "BoardFrameReader.h"
#include "DotMatrxAux.h"
#include "MDFonts.h"

#include <QDateTime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct TBoardFaults {
    bool Silent = false;      // never answer
    bool BadChecksum = false; // answers with a wrong checksum
    int DropEvery = 0;        // leave out every n-th answer (0: none)
};

class TVirtualBoard {
public:
    static constexpr int Columns = 192;
    static constexpr int Rows = 32;

    explicit TVirtualBoard(uint8_t address);

    TBoardFaults Faults;
    // The fonts the board lays out texts and its clock with (null: none).
    std::unique_ptr<TMSFont> TextFont;
    std::unique_ptr<TMSFont> ClockFont;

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

    const TDotMatrixBitmap& Picture() const { return FPicture; }
    bool ShowsClock() const { return FShowClock; }
    QDateTime BoardTime() const;
    int FramesAccepted() const { return FAccepted; }
    int FramesRejected() const { return FRejected; }

private:
    std::string Apply(const TBoardFrame& frame); // returns a description for the log
    std::string Answer(const TBoardFrame& frame);
    // Draws between the two columns (inclusive), centred when it fits, else
    // from the first column and cut at the last.
    void DrawText(const TMSFont* font, const std::string& text, int firstColumn, int lastColumn,
                  int top, bool centre);
    void DrawTextWith(const TMSFont& font, const std::string& text, int firstColumn, int lastColumn,
                      int top, bool centre);
    void DrawClock();
    void Changed();

    TBoardFrameReader FReader;
    TDotMatrixBitmap FPicture{Columns, Rows};
    qint64 FClockOffsetMs = 0;
    bool FShowClock = false;
    QString FClockShown;
    int FAnswers = 0;
    int FAccepted = 0;
    int FRejected = 0;
};

/*
 * Turns bytes from the host into picture changes, log lines and reply bytes. Receive passes the
 * bytes to the frame reader, then lets Apply change the state and Answer build the reply for each
 * valid frame; the caller does the sending. Bitmap, text and clock frames draw into one shared
 * picture, and FShowClock tells whether Tick may redraw it, so a frame that draws something else
 * clears that flag. The caller also has to report silence through LineQuiet and call Tick
 * regularly, as the class has no timer of its own.
 */
#include "VirtualBoard.h"

#include "Utils.h"

#include <algorithm>

namespace ledboard {

// The reader gets the address times four as one byte: address 29 becomes 116 (0x74).
VirtualBoard::VirtualBoard(uint8_t address) : FReader(static_cast<uint8_t>(address * 4)) {}

QDateTime VirtualBoard::BoardTime() const {
    return QDateTime::currentDateTime().addMSecs(FClockOffsetMs);
}

std::string VirtualBoard::Receive(std::string_view bytes) {
    std::vector<BoardFrameResult> results;
    FReader.Feed(bytes, results);
    std::string answers;
    for (const BoardFrameResult& result : results) {
        if (!result.Valid) {
            ++FRejected;
            if (OnLog)
                OnLog("BAD " + result.Error, true);
            continue;
        }
        ++FAccepted;
        // Apply goes first, so OnPictureChanged has already run by the time the caller gets the
        // answer to send.
        const std::string what = Apply(result.Frame);
        const std::string answer = Answer(result.Frame);
        if (OnLog)
            OnLog("OK  " + what + (answer.empty() ? " (no answer)" : ""), false);
        answers += answer;
    }
    return answers;
}

void VirtualBoard::LineQuiet() {
    std::vector<BoardFrameResult> results;
    FReader.Flush(results);
    for (const BoardFrameResult& result : results) {
        // Whatever the flush yields counts as rejected: a frame still unfinished when the line
        // falls quiet is not applied or answered.
        ++FRejected;
        if (OnLog)
            OnLog("BAD " + result.Error, true);
    }
}

std::string VirtualBoard::Answer(const BoardFrame& frame) {
    if (Faults.Silent)
        return {};
    // Counted before the drop test, so dropped answers count too: with DropEvery 3, answers 3, 6
    // and 9 are left out. Silent returns earlier and does not advance the count.
    ++FAnswers;
    if (Faults.DropEvery > 0 && FAnswers % Faults.DropEvery == 0)
        return {};
    std::string reply = frame.IsStatusPoll ? StatusReply(0) : AcknowledgementReply(frame.Code);
    if (Faults.BadChecksum) {
        // The two characters before ETX are the checksum: make it one more.
        const uint8_t wrong = static_cast<uint8_t>(*ParseHex2(reply.substr(7, 2)) + 1);
        // Same length in and out, so the rest of the reply keeps its place. The sum wraps within a
        // byte: 7F becomes 80, FF becomes 00.
        reply.replace(7, 2, Hex2(wrong));
    }
    return reply;
}

std::string VirtualBoard::Apply(const BoardFrame& frame) {
    if (frame.IsStatusPoll)
        return "status poll";
    const std::string& code = frame.Code;
    if (code == BoardCode::Bitmap) {
        const DecodedBitmap bitmap = DecodeBitmapCommand(frame.Data);
        // Without this the next Tick in a new minute would draw the clock over the bitmap.
        FShowClock = false;
        FPicture.PutBits(
            bitmap.Bits, static_cast<uint16_t>(bitmap.Rect.X), static_cast<uint16_t>(bitmap.Rect.Y),
            static_cast<uint16_t>(bitmap.Rect.Width), static_cast<uint16_t>(bitmap.Rect.Height));
        Changed();
        return "81 bitmap " + std::to_string(bitmap.Rect.Width) + "x" +
               std::to_string(bitmap.Rect.Height) + " at " + std::to_string(bitmap.Rect.X) + "," +
               std::to_string(bitmap.Rect.Y);
    }
    if (code == BoardCode::FormatText) {
        const FormatTextInfo info = DecodeFormatTextCommand(frame.Data);
        FShowClock = false;
        // The first parameter names the 8-dot text line (3: the bottom one).
        const int top = std::min<int>(info.Code1, Rows / 8 - 1) * 8;
        const std::vector<uint8_t> dark(static_cast<std::size_t>(Columns / 8) * 8, 0);
        const int width = info.LastColumn - info.FirstColumn + 1;
        FPicture.PutBits(dark, info.FirstColumn, static_cast<uint16_t>(top),
                         static_cast<uint16_t>(width), 8);
        DrawText(TextFont.get(), info.Text, info.FirstColumn, info.LastColumn, top,
                 info.FitFlag != 0);
        Changed();
        return "80 text '" + info.Text + "' columns " + std::to_string(info.FirstColumn) + ".." +
               std::to_string(info.LastColumn) + " fit " + std::to_string(info.FitFlag) + " fill " +
               Hex2(info.OverflowFill);
    }
    if (code == BoardCode::TitledInfo) {
        const TitledInfo info = DecodeTitledInfoCommand(frame.Data);
        FShowClock = false;
        const std::vector<uint8_t> dark(static_cast<std::size_t>(Columns / 8) * Rows, 0);
        FPicture.PutBits(dark, 0, 0, 0, 0);
        DrawText(TextFont.get(), info.Title, 0, Columns - 1, 0, true);
        DrawText(TextFont.get(), (info.Marked ? "~" : "") + info.Text, 0, Columns - 1, 8, true);
        Changed();
        return info.Title.empty() && info.Text.empty()
                   ? "61 clear"
                   : "61 texts '" + info.Title + "' '" + info.Text + "'";
    }
    if (code == BoardCode::SetTime) {
        const QDateTime time = DecodeBoardDateTime(frame.Data);
        // Keeps the distance from the computer's clock, not the time itself, so the board's clock
        // runs on between frames.
        FClockOffsetMs = QDateTime::currentDateTime().msecsTo(time);
        if (FShowClock)
            DrawClock();
        return "01 set clock " + time.toString("yyyy-MM-dd HH:mm:ss").toStdString();
    }
    if (code == BoardCode::ShowTime) {
        FShowClock = true;
        DrawClock();
        return "64 show clock";
    }
    // The speed index is only logged; the pace at which the line is read does not change.
    if (code == BoardCode::BaudRate)
        return "71 line speed index " + frame.Data;
    if (code == BoardCode::BoardParameter)
        return "8D parameter " + frame.Data;
    // A code with no branch above still counts as accepted and is acknowledged; it just changes
    // nothing.
    return code;
}

void VirtualBoard::DrawText(const RasterFont* font, const std::string& text, int firstColumn,
                            int lastColumn, int top, bool centre) {
    if (font == nullptr || text.empty())
        return;
    DrawTextWith(*font, text, firstColumn, lastColumn, top, centre);
}

void VirtualBoard::DrawTextWith(const RasterFont& font, const std::string& text, int firstColumn,
                                int lastColumn, int top, bool centre) {
    const int width = font.TextWidth(text);
    const int room = lastColumn - firstColumn + 1;
    int x = firstColumn;
    // A 40-dot text in columns 0..191 starts at (192 - 40) / 2 = 76. An odd spare dot ends up on
    // the right.
    if (centre && width <= room)
        x += (room - width) / 2;
    const int height = std::min<int>(font.Height(), Rows - top);
    for (unsigned char c : text) {
        const int charWidth = font.CharWidth(c);
        const uint8_t* glyph = font.GlyphBits(c);
        for (int column = 0; column < charWidth && glyph != nullptr; ++column) {
            const int dotX = x + column;
            if (dotX > lastColumn)
                return;
            for (int row = 0; row < height; ++row) {
                // Glyph bytes come in strips 8 columns wide, one byte a row, leftmost dot in the
                // top bit. The stride is the font's full height, even when fewer rows are drawn.
                // In an 8-row font, column 10, row 3 is byte 8 + 3 = 11, mask 0x20.
                const uint8_t bits = glyph[(column / 8) * font.Height() + row];
                if ((bits & (0x80 >> (column % 8))) != 0)
                    FPicture.SetDot(dotX, top + row, true);
            }
        }
        x += charWidth;
    }
}

void VirtualBoard::DrawClock() {
    // Remembered as text so that Tick redraws when the shown minute differs, including after the
    // clock was set.
    FClockShown = BoardTime().toString("HH:mm");
    const std::vector<uint8_t> dark(static_cast<std::size_t>(Columns / 8) * Rows, 0);
    FPicture.PutBits(dark, 0, 0, 0, 0);
    const std::string text = FClockShown.toStdString();
    const RasterFont* font = ClockFont ? ClockFont.get() : TextFont.get();
    if (font != nullptr)
        DrawText(font, text, 0, Columns - 1, std::max(0, (Rows - font->Height()) / 2), true);
    Changed();
}

void VirtualBoard::Tick() {
    if (FShowClock && BoardTime().toString("HH:mm") != FClockShown)
        DrawClock();
}

void VirtualBoard::Changed() {
    if (OnPictureChanged)
        OnPictureChanged();
}

} // namespace ledboard

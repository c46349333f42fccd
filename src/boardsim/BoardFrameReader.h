#pragma once
// The board's side of the wire: cuts host frames out of a byte stream and
// checks each one strictly (guard bytes, STX/ETX, address, length field,
// checksum, known code, well-formed data), naming what is wrong with a bad
// one. The virtual board and the link's tests read the host through it.

#include "BoardProtocol.h"

#include <QDateTime>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ledboard {

struct BoardFrame {
    bool IsStatusPoll = false;
    std::string Code; // two characters; empty for the status poll
    std::string Data; // everything between the code and the checksum
    std::string Raw;  // the bytes as received, from the leading guard byte on
};

struct BoardFrameResult {
    bool Valid = false;
    BoardFrame Frame;
    std::string Error; // what is wrong, when not valid
};

class BoardFrameReader {
public:
    // `addressByte` is the board address * 4.
    explicit BoardFrameReader(uint8_t addressByte) : FAddressByte(addressByte) {}

    // Appends a result for every frame (or stretch of noise) that `bytes` completes.
    void Feed(std::string_view bytes, std::vector<BoardFrameResult>& results);
    // The line has gone quiet: whatever is held is reported as incomplete.
    void Flush(std::vector<BoardFrameResult>& results);
    bool HasPending() const { return !FBuffer.empty(); }

private:
    // Cuts one result from the buffer; false when more bytes are needed.
    bool TakeOne(std::vector<BoardFrameResult>& results, bool final);
    uint8_t FAddressByte;
    std::string FBuffer;
};

// Checks the data of a command for its code; empty when it is well formed.
std::string CheckCommandData(const std::string& code, const std::string& data);

// Decoders of well-formed command data (CheckCommandData passed).
struct DecodedBitmap {
    DotRect Rect;
    std::vector<uint8_t> Bits; // band layout, ((Width + 7) / 8) * Height bytes
};
DecodedBitmap DecodeBitmapCommand(const std::string& data);
// Text stays in the board's code page.
FormatTextInfo DecodeFormatTextCommand(const std::string& data);
TitledInfo DecodeTitledInfoCommand(const std::string& data);
QDateTime DecodeBoardDateTime(const std::string& data);

} // namespace ledboard

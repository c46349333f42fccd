#pragma once
// Cuts a byte stream into command lines. Only the pair CR LF ends a line; a
// lone CR or LF is an ordinary byte of the line. A line may hold at most
// MaxLineLength bytes before its CR LF.

#include "Utils.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ledboard {

// The pending line has passed the length limit; the connection cannot go on.
class LineTooLongError : public BoardError {
public:
    LineTooLongError();
};

class LineCutter {
public:
    static constexpr std::size_t MaxLineLength = 16384;

    void Append(std::string_view bytes);
    // The next complete line without its CR LF, or nothing when no complete
    // line is buffered. Throws LineTooLongError as soon as the pending line is
    // longer than the limit, whether or not its end has arrived.
    std::optional<std::string> Next();
    // True when Next would return a line (or throw) without more input.
    bool HasLine() const;
    // Bytes buffered and not yet returned.
    std::size_t Pending() const { return FBuffer.size() - FStart; }

private:
    std::size_t FindTerminator() const;

    std::string FBuffer;
    std::size_t FStart = 0;    // first byte of the pending line
    std::size_t FScanFrom = 0; // no CR LF starts before this position
};

} // namespace ledboard

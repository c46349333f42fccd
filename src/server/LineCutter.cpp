#include "LineCutter.h"

#include <algorithm>

namespace ledboard {

LineTooLongError::LineTooLongError()
    : BoardError("Max line length exceeded (" + std::to_string(LineCutter::MaxLineLength) +
                 " bytes)") {}

void LineCutter::Append(std::string_view bytes) {
    // Drop what was returned already before the buffer grows.
    if (FStart > 0 && FStart >= FBuffer.size() / 2) {
        FBuffer.erase(0, FStart);
        FScanFrom -= FStart;
        FStart = 0;
    }
    FBuffer.append(bytes);
}

std::size_t LineCutter::FindTerminator() const {
    const std::size_t pos = FBuffer.find("\r\n", FScanFrom);
    return pos;
}

bool LineCutter::HasLine() const {
    if (FindTerminator() != std::string::npos)
        return true;
    std::size_t content = Pending();
    if (content > 0 && FBuffer.back() == '\r')
        --content; // may be the start of the terminator
    return content > MaxLineLength;
}

std::optional<std::string> LineCutter::Next() {
    const std::size_t pos = FindTerminator();
    if (pos == std::string::npos) {
        std::size_t content = Pending();
        if (content > 0 && FBuffer.back() == '\r')
            --content;
        if (content > MaxLineLength)
            throw LineTooLongError();
        // Next time the search starts at the last byte, which may be a CR.
        FScanFrom = FBuffer.empty() ? FStart : std::max(FStart, FBuffer.size() - 1);
        return std::nullopt;
    }
    if (pos - FStart > MaxLineLength)
        throw LineTooLongError();
    std::string line = FBuffer.substr(FStart, pos - FStart);
    FStart = pos + 2;
    FScanFrom = FStart;
    if (FStart == FBuffer.size()) {
        FBuffer.clear();
        FStart = FScanFrom = 0;
    }
    return line;
}

} // namespace ledboard

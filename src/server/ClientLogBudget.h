#pragma once
// Log lines that clients cause (unknown commands, connection errors) share
// one budget, whichever connection they come from: at most LinesPerKind
// lines of one kind and LinesPerSecond lines of all kinds a second. What is
// left out is counted, and one line per kind says how many once its second
// is over. A client line is cut to MaxMessageBytes, saying how many bytes
// were left out, so that many clients together cannot fill the log (or the
// journal, which gets the same lines).

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace ledboard {

class ClientLogBudget {
public:
    static constexpr int LinesPerKind = 20;
    static constexpr int LinesPerSecond = 40;
    static constexpr std::size_t MaxMessageBytes = 200;
    // Kinds told apart within one second; more are counted as one.
    static constexpr std::size_t MaxKinds = 16;
    static constexpr std::size_t MaxKindBytes = 60;

    using Writer = std::function<void(const std::string& line)>;
    explicit ClientLogBudget(Writer write);

    // Milliseconds of a steady clock (replaceable for tests).
    std::function<int64_t()> NowMs;

    void Log(const std::string& kind, const std::string& message);
    // Says now how many lines were left out so far (the program is stopping).
    void Flush();
    // Lines left out since the start.
    uint64_t LeftOutTotal() const { return FLeftOutTotal; }

    // `message` cut to `maxBytes` with "... (N more bytes)" appended.
    static std::string Cut(const std::string& message, std::size_t maxBytes);

private:
    int64_t Now() const;

    Writer FWrite;
    int64_t FSecondStart = 0;
    int FWritten = 0;
    std::map<std::string, int> FWrittenByKind;
    std::map<std::string, int> FLeftOutByKind;
    uint64_t FLeftOutTotal = 0;
};

} // namespace ledboard

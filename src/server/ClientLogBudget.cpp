/*
 * Limits log lines with counters that are reset about once a second. No timer runs: the first Log
 * call after the second is over flushes the old counts, then opens a new second at its own time.
 * Until such a call, or an explicit Flush, the summaries wait.
 */
#include "ClientLogBudget.h"

#include "Utils.h"

namespace ledboard {

namespace {
const char* const OtherKinds = "other";
} // namespace

ClientLogBudget::ClientLogBudget(Writer write) : FWrite(std::move(write)) {}

int64_t ClientLogBudget::Now() const {
    if (NowMs)
        return NowMs();
    return SteadyMs();
}

std::string ClientLogBudget::Cut(const std::string& message, std::size_t maxBytes) {
    if (message.size() <= maxBytes)
        return message;
    return message.substr(0, maxBytes) + "... (" + std::to_string(message.size() - maxBytes) +
           " more bytes)";
}

void ClientLogBudget::Log(const std::string& kind, const std::string& message) {
    const int64_t now = Now();
    // A clock that went backwards also starts a new second; otherwise the old counters could stay
    // in force for long.
    if (now - FSecondStart >= 1000 || now < FSecondStart) {
        Flush();
        FSecondStart = now;
    }
    // The kind comes from client text: bounded in size and in number.
    std::string key = kind.substr(0, MaxKindBytes);
    // Kinds already counted keep their own entry; with 16 present, a new one shares "other".
    if (!FWrittenByKind.contains(key) && FWrittenByKind.size() >= MaxKinds)
        key = OtherKinds;
    int& ofKind = FWrittenByKind[key];
    if (ofKind >= LinesPerKind || FWritten >= LinesPerSecond) {
        ++FLeftOutByKind[key];
        ++FLeftOutTotal;
        return;
    }
    ++ofKind;
    ++FWritten;
    if (FWrite)
        FWrite(Cut(message, MaxMessageBytes));
}

// Resets the budget even without a writer. Summaries bypass the limits: 25 lines of one kind give
// 20 written and one line reporting 5. FLeftOutTotal is kept.
void ClientLogBudget::Flush() {
    std::map<std::string, int> leftOut;
    leftOut.swap(FLeftOutByKind);
    FWrittenByKind.clear();
    FWritten = 0;
    if (!FWrite)
        return;
    for (const auto& [kind, count] : leftOut)
        FWrite(std::to_string(count) + " more lines of the kind '" + kind + "' left out");
}

} // namespace ledboard

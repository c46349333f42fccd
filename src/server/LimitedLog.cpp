/*
 * Passes a limited number of lines per interval to a writer and counts the rest. Log arms the
 * timer; IntervalOver, reached by its timeout or through Flush, reports the count and opens a
 * fresh allowance.
 */
#include "LimitedLog.h"

namespace ledboard {

LimitedLog::LimitedLog(Writer write, std::string leftOutText, int linesPerInterval,
                       std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), FWrite(std::move(write)), FLeftOutText(std::move(leftOutText)),
      FLinesPerInterval(linesPerInterval) {
    FInterval.setSingleShot(true);
    FInterval.setInterval(interval);
    connect(&FInterval, &QTimer::timeout, this, &LimitedLog::IntervalOver);
}

void LimitedLog::Log(const std::string& line) {
    // The interval starts with its first line: a quiet log lets the next
    // line through at once.
    if (!FInterval.isActive())
        FInterval.start();
    // With a limit of 3, five lines in one interval give three written and a report of 2.
    if (FWritten < FLinesPerInterval) {
        ++FWritten;
        if (FWrite)
            FWrite(line);
    } else {
        ++FLeftOut;
        ++FLeftOutTotal;
    }
}

void LimitedLog::Flush() {
    // A timer left running would end the next interval early.
    FInterval.stop();
    IntervalOver();
}

void LimitedLog::IntervalOver() {
    if (FLeftOut > 0 && FWrite)
        FWrite(FLeftOutText + std::to_string(FLeftOut));
    FWritten = 0;
    FLeftOut = 0;
}

} // namespace ledboard

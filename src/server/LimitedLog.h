#pragma once
// A log line that may repeat without end (a client that reconnects every
// millisecond) is let through a few times per interval; the rest are counted
// and reported in one line when the interval is over.

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace ledboard {

class LimitedLog : public QObject {
    Q_OBJECT
public:
    using Writer = std::function<void(const std::string& line)>;

    // `leftOutText` starts the line that reports how many were left out.
    LimitedLog(Writer write, std::string leftOutText, int linesPerInterval,
               std::chrono::milliseconds interval, QObject* parent = nullptr);

    void Log(const std::string& line);
    // Reports what was left out so far at once (the program is stopping).
    void Flush();
    // Lines left out since the start.
    uint64_t LeftOutTotal() const { return FLeftOutTotal; }

private:
    void IntervalOver();

    Writer FWrite;
    std::string FLeftOutText;
    int FLinesPerInterval;
    int FWritten = 0;
    int FLeftOut = 0;
    uint64_t FLeftOutTotal = 0;
    QTimer FInterval;
};

} // namespace ledboard

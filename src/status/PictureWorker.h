#pragma once
// Makes the status page's board pictures on a thread of its own, at a lower
// scheduling priority, so that drawing and encoding a large picture never
// holds back the main thread (command lines, the board link's replies).
//
// The queue is bounded: one request per zoom waits at most, and a request
// for a newer frame takes the place of the older one at its zoom (the newest
// picture wins). Beyond MaxWaiting zooms the oldest request is dropped.
// After each picture the worker rests as long as it took, so pictures never
// take more than half of one core.

#include "StatusSnapshot.h"

#include <QByteArray>
#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace ledboard {

class PictureWorker : public QObject {
public:
    static constexpr std::size_t MaxWaiting = 4;

    explicit PictureWorker(QObject* parent = nullptr);
    // Waits for the picture being made, if any.
    ~PictureWorker() override;

    // On the owner's thread: a picture is made, or a request was dropped.
    std::function<void(uint64_t frameVersion, int zoom, const QByteArray& png)> OnReady;
    std::function<void(int zoom)> OnDropped;

    // Asks for the picture of `frame` (version `frameVersion`) at `zoom`;
    // nothing new when that frame or a newer one is already asked for there.
    void Request(uint64_t frameVersion, const DotFrame& frame, int zoom);

private:
    struct Job {
        uint64_t FrameVersion = 0;
        DotFrame Frame{};
        int Zoom = 0;
    };
    void Run();
    void Deliver(uint64_t frameVersion, int zoom, const QByteArray& png);

    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<Job> FWaiting;   // oldest first
    std::optional<Job> FMaking; // the job on the worker now
    bool FStopping = false;
    std::thread FThread;
};

} // namespace ledboard

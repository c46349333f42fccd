#include "PictureWorker.h"

#include "BoardPicture.h"

#include <algorithm>
#include <chrono>
#include <sys/resource.h>
#include <unistd.h>

namespace ledboard {

namespace {

// Below the main and display threads: a picture may wait, a command line not.
constexpr int WorkerNiceness = 10;

void LowerThisThreadsPriority() {
#ifdef __linux__
    // On Linux the niceness is each thread's own.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), WorkerNiceness);
#endif
}

} // namespace

PictureWorker::PictureWorker(QObject* parent) : QObject(parent) {
    FThread = std::thread([this] { Run(); });
}

PictureWorker::~PictureWorker() {
    {
        std::lock_guard lock(FLock);
        FStopping = true;
        FWaiting.clear();
    }
    FWake.notify_all();
    FThread.join();
}

void PictureWorker::Request(uint64_t frameVersion, const DotFrame& frame, int zoom) {
    std::optional<int> dropped;
    {
        std::lock_guard lock(FLock);
        if (FMaking && FMaking->Zoom == zoom && FMaking->FrameVersion >= frameVersion)
            return;
        const auto same = std::find_if(FWaiting.begin(), FWaiting.end(),
                                       [&](const Job& j) { return j.Zoom == zoom; });
        if (same != FWaiting.end()) {
            if (same->FrameVersion < frameVersion) {
                same->FrameVersion = frameVersion;
                same->Frame = frame;
            }
            return;
        }
        if (FWaiting.size() >= MaxWaiting) {
            dropped = FWaiting.front().Zoom;
            FWaiting.pop_front();
        }
        FWaiting.push_back({frameVersion, frame, zoom});
    }
    FWake.notify_one();
    if (dropped && OnDropped)
        OnDropped(*dropped);
}

void PictureWorker::Run() {
    LowerThisThreadsPriority();
    std::unique_lock lock(FLock);
    for (;;) {
        FWake.wait(lock, [this] { return FStopping || !FWaiting.empty(); });
        if (FStopping)
            return;
        FMaking = FWaiting.front();
        FWaiting.pop_front();
        const Job job = *FMaking;
        lock.unlock();
        const auto started = std::chrono::steady_clock::now();
        const QByteArray png = BoardPng(job.Frame, job.Zoom);
        const auto took = std::chrono::steady_clock::now() - started;
        // Queued to the owner's thread; dropped by Qt if the owner is gone.
        QMetaObject::invokeMethod(
            this, [this, job, png] { Deliver(job.FrameVersion, job.Zoom, png); },
            Qt::QueuedConnection);
        lock.lock();
        FMaking.reset();
        // As long a rest as the picture took: pictures get at most half of
        // one core, however many pages ask (the newest frame wins meanwhile).
        FWake.wait_for(lock, took, [this] { return FStopping; });
    }
}

void PictureWorker::Deliver(uint64_t frameVersion, int zoom, const QByteArray& png) {
    if (OnReady)
        OnReady(frameVersion, zoom, png);
}

} // namespace ledboard

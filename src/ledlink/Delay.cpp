#include "Delay.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <thread>

namespace ledboard {

bool OnMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

bool DelayUntil(uint32_t milliseconds, const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    if (done && done())
        return true;
    if (!OnMainThread()) {
        while (clock.elapsed() < milliseconds) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (done && done())
                return true;
        }
        return done && done();
    }
    // A nested event loop sleeps until the next event or the next check, so
    // the wait costs no CPU while the main thread's handlers keep running.
    QEventLoop loop;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if ((done && done()) || clock.elapsed() >= milliseconds)
            loop.quit();
    });
    check.start();
    while (clock.elapsed() < milliseconds && !(done && done()))
        loop.exec();
    return done && done();
}

void Delay(uint32_t milliseconds) {
    DelayUntil(milliseconds, nullptr);
}

} // namespace ledboard

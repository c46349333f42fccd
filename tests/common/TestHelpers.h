#pragma once
// Helpers shared by the tests that run Qt: waiting for a condition while
// events flow, and a free TCP port.

#include "TestFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <cstdint>
#include <functional>

// Runs the event loop until `condition` holds; false after `timeoutMs`.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Something accepts connections on 127.0.0.1:`port` within `timeoutMs`.
inline bool AcceptsConnections(uint16_t port, int timeoutMs = 1000) {
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    return probe.waitForConnected(timeoutMs);
}

// A TCP port nothing listens on right now.
inline uint16_t FreeTcpPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::AnyIPv4, 0);
    return probe.serverPort();
}

#pragma once
// Helpers shared by the tests that run Qt: waiting for a condition while
// events flow, and a free TCP port.

#include "TestFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <cstdint>
#include <functional>

// Sends `signal` to the program `process` runs; false while it runs none,
// whose process id 0 would signal this test's whole process group.
inline bool SignalProcess(const QProcess& process, int signal) {
    const qint64 pid = process.processId();
    return pid > 0 && ::kill(static_cast<pid_t>(pid), signal) == 0;
}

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

#pragma once

#include <QDeadlineTimer>
#include <QThread>

#include <functional>

// Polls `condition` until it holds or `timeout_ms` passes: for states another process reaches in
// its own time (a window mapped, a property written), without fixed sleeps.
inline bool wait_for(const std::function<bool()>& condition, int timeout_ms = 10000) {
    const QDeadlineTimer deadline(timeout_ms);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

#pragma once

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>

#include <atomic>

namespace orvix::test {

// The answer of a program that has stopped answering: each call of wait() is counted and blocks until the
// test lets one through with release(), noting whether it was made on the main thread.
struct HeldAnswer {
    QSemaphore permits;
    std::atomic<int> asked = 0;
    std::atomic<bool> askedOnMainThread = false;

    void wait()
    {
        ++asked;
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            askedOnMainThread = true;
        permits.acquire();
    }
    void release(int calls = 1) { permits.release(calls); }
};

} // namespace orvix::test

#pragma once

#include <QCoroTask>
#include <QSignalSpy>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace orvix::test {

// A fresh directory removed when the object goes away.
class TempDir {
public:
    TempDir();
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// Runs the event loop until the task finishes and returns its result (or
// rethrows its exception).
template <class T>
T await(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

// Runs the event loop until `predicate` holds or the timeout passes.
bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Waits for one emission of the spied signal.
bool waitForSignal(QSignalSpy& spy, std::chrono::milliseconds timeout = std::chrono::seconds(5));

} // namespace orvix::test

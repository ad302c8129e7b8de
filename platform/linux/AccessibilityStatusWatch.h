#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QString>

#include <chrono>
#include <memory>

class QThread;

namespace orvix {

// Whether the desktop's accessibility is on (org.a11y.Status IsEnabled on the session bus), kept current on a
// thread of its own so that nobody who asks waits for the bus or its accessibility launcher. It is read when
// the watch starts, again whenever the launcher says it changed (PropertiesChanged) or its owner changes, and
// again in the background at each refresh(); every read gives up after a second, and a read that went
// unanswered leaves the status as it was. Until the first answer, and without a bus or a launcher, it counts
// as off.
class AccessibilityStatusWatch {
public:
    static constexpr std::chrono::milliseconds readTimeout{1000};

    // `service` owns the status object; a test names a stand-in of its own.
    explicit AccessibilityStatusWatch(QString service = QStringLiteral("org.a11y.Bus"));
    ~AccessibilityStatusWatch();
    AccessibilityStatusWatch(const AccessibilityStatusWatch&) = delete;
    AccessibilityStatusWatch& operator=(const AccessibilityStatusWatch&) = delete;

    // The latest answer, at once; false until the first.
    bool enabled() const;
    // Whether a first read has ended (answered or failed).
    bool hasAnswered() const;
    // enabled() once the first read has ended or `limit` has passed, whichever comes first.
    QCoro::Task<bool> enabledWithin(std::chrono::milliseconds limit) const;
    // Reads the status again in the background; a refresh asked for while a read is on its way makes one more
    // read after it, however many were asked for.
    void refresh();

    struct State;

private:
    std::shared_ptr<State> m_state;
    QThread* m_thread;
};

} // namespace orvix

#pragma once

#include "AccessibilityStatusWatch.h"

#include <QDBusConnection>
#include <QObject>
#include <QPromise>
#include <QVariantMap>

#include <atomic>
#include <memory>

namespace orvix {

// What the callers' threads and the watch's thread share.
struct AccessibilityStatusWatch::State {
    std::atomic<bool> enabled = false;
    std::atomic<bool> answered = false;
    QPromise<bool> firstAnswer;
    QFuture<bool> firstAnswerFuture;
    QObject* worker = nullptr;
};

// The watch's own thread: its bus connection, the change signals and the reads all live there.
class AccessibilityStatusWorker final : public QObject {
    Q_OBJECT
public:
    AccessibilityStatusWorker(std::shared_ptr<AccessibilityStatusWatch::State> state, QString service);
    ~AccessibilityStatusWorker() override;

    void start();
    void read();

private slots:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void answer(bool enabled);

    std::shared_ptr<AccessibilityStatusWatch::State> m_state;
    QString m_service;
    std::unique_ptr<QDBusConnection> m_connection;
    bool m_reading = false;
    bool m_readAgain = false;
};

} // namespace orvix

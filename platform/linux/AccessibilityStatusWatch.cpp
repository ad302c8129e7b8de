#include "AccessibilityStatusWatch.h"
#include "AccessibilityStatusWorker.h"

#include "FutureWithin.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QThread>
#include <QUuid>

namespace orvix {

namespace {

const QString accessibilityStatusPath = QStringLiteral("/org/a11y/bus");
const QString accessibilityPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString accessibilityStatusInterface = QStringLiteral("org.a11y.Status");

} // namespace

AccessibilityStatusWorker::AccessibilityStatusWorker(
    std::shared_ptr<AccessibilityStatusWatch::State> state, QString service)
    : m_state(std::move(state))
    , m_service(std::move(service))
{
}

AccessibilityStatusWorker::~AccessibilityStatusWorker()
{
    if (m_connection)
        QDBusConnection::disconnectFromBus(m_connection->name());
}

void AccessibilityStatusWorker::start()
{
    // A connection of the watch's own: its replies and signals are handled on this thread, whatever the main
    // thread's connection is doing.
    m_connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
        QDBusConnection::SessionBus, QStringLiteral("orvix-a11y-status-") + QUuid::createUuid().toString()));
    if (!m_connection->isConnected()) {
        answer(false);
        return;
    }
    m_connection->connect(m_service, accessibilityStatusPath, accessibilityPropertiesInterface,
        QStringLiteral("PropertiesChanged"), this, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    auto* owners = new QDBusServiceWatcher(m_service, *m_connection, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(owners, &QDBusServiceWatcher::serviceOwnerChanged, this, &AccessibilityStatusWorker::read);
    read();
}

void AccessibilityStatusWorker::read()
{
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    if (!m_connection || !m_connection->isConnected()) {
        answer(false);
        return;
    }
    m_reading = true;
    QDBusMessage get = QDBusMessage::createMethodCall(
        m_service, accessibilityStatusPath, accessibilityPropertiesInterface, QStringLiteral("Get"));
    get << accessibilityStatusInterface << QStringLiteral("IsEnabled");
    auto* watcher = new QDBusPendingCallWatcher(
        m_connection->asyncCall(get, int(AccessibilityStatusWatch::readTimeout.count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        m_reading = false;
        if (reply.isValid())
            answer(reply.value().variant().toBool());
        else if (reply.error().type() == QDBusError::NoReply)
            // A launcher that is slow to answer has not changed its mind: what it last said stands.
            answer(m_state->enabled);
        else
            answer(false);
        if (std::exchange(m_readAgain, false))
            read();
    });
}

void AccessibilityStatusWorker::propertiesChanged(
    const QString& interface, const QVariantMap& changed, const QStringList& invalidated)
{
    if (interface != accessibilityStatusInterface)
        return;
    if (const auto value = changed.constFind(QStringLiteral("IsEnabled")); value != changed.constEnd()) {
        // A read on its way may have been answered before the change: one more read after it has the last word.
        if (m_reading)
            m_readAgain = true;
        answer(value->toBool());
    } else if (invalidated.contains(QStringLiteral("IsEnabled"))) {
        read();
    }
}

void AccessibilityStatusWorker::answer(bool enabled)
{
    m_state->enabled = enabled;
    if (!m_state->answered.exchange(true)) {
        m_state->firstAnswer.addResult(true);
        m_state->firstAnswer.finish();
    }
}

AccessibilityStatusWatch::AccessibilityStatusWatch(QString service)
    : m_state(std::make_shared<State>())
    , m_thread(new QThread)
{
    m_state->firstAnswerFuture = m_state->firstAnswer.future();
    m_state->firstAnswer.start();
    m_thread->setObjectName(QStringLiteral("Accessibility status"));
    auto* worker = new AccessibilityStatusWorker(m_state, std::move(service));
    worker->moveToThread(m_thread);
    m_state->worker = worker;
    QObject::connect(m_thread, &QThread::finished, worker, &QObject::deleteLater);
    m_thread->start();
    QMetaObject::invokeMethod(worker, &AccessibilityStatusWorker::start, Qt::QueuedConnection);
}

AccessibilityStatusWatch::~AccessibilityStatusWatch()
{
    // Nothing on the thread waits for long: a read on its way is an asynchronous call.
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    if (!m_state->answered.exchange(true)) {
        m_state->firstAnswer.addResult(false);
        m_state->firstAnswer.finish();
    }
}

bool AccessibilityStatusWatch::enabled() const
{
    return m_state->enabled;
}

bool AccessibilityStatusWatch::hasAnswered() const
{
    return m_state->answered;
}

QCoro::Task<bool> AccessibilityStatusWatch::enabledWithin(std::chrono::milliseconds limit) const
{
    std::shared_ptr<State> state = m_state;
    if (!state->answered) {
        QCoro::Task<std::optional<bool>> waiting = awaitFutureWithin(state->firstAnswerFuture, limit);
        co_await std::move(waiting);
    }
    co_return state->enabled.load();
}

void AccessibilityStatusWatch::refresh()
{
    QMetaObject::invokeMethod(static_cast<AccessibilityStatusWorker*>(m_state->worker),
        &AccessibilityStatusWorker::read, Qt::QueuedConnection);
}

} // namespace orvix

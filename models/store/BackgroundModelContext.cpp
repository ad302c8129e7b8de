/*
 * Moves a piece of work to the worker thread, gives it a fresh context there and comes back with
 * its outcome. performWork() makes both hops, makeContext() picks the connection, and
 * forwardSave() posts a save to the container's thread. For a store in memory m_worker stays null,
 * and the other methods test that to fall back on the container.
 */
#include "store/BackgroundModelContext.h"

#include "store/ModelContainer.h"
#include "store/StoreDatabase.h"

#include <QMetaObject>
#include <QPointer>

namespace orvix::store {

BackgroundModelContext::BackgroundModelContext(ModelContainer& container, QObject* parent)
    : QObject(parent)
    , m_container(container)
{
    if (container.configuration().isStoredInMemoryOnly || container.configuration().path.isEmpty())
        return;
    m_thread.setObjectName(QStringLiteral("BackgroundModelContext"));
    // Made without a parent, since Qt refuses to move an object that has one to another thread.
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

BackgroundModelContext::~BackgroundModelContext()
{
    // The blocking call below waits for the worker's event loop, so this object must not be
    // destroyed on the worker thread itself.
    if (!m_worker)
        return;
    // The connection closes on the thread that used it.
    QMetaObject::invokeMethod(
        m_worker, [this] { m_database.reset(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

std::unique_ptr<ModelContext> BackgroundModelContext::makeContext()
{
    if (!m_worker)
        return std::make_unique<ModelContext>(m_container.database(), m_container.schema());
    // Opened for the first work and kept for later ones. performWork() has already changed threads
    // here, so the connection belongs to the worker.
    if (!m_database)
        m_database = std::make_shared<StoreDatabase>(m_container.configuration().path);
    return std::make_unique<ModelContext>(m_database, m_container.schema());
}

void BackgroundModelContext::forwardSave(const ModelChanges& changes)
{
    QPointer<ModelContainer> container(&m_container);
    QMetaObject::invokeMethod(
        &m_container,
        [container, changes] {
            if (!container)
                return;
            container->mainContext().refreshFromStore(changes.updated);
            emit container->didSave(changes);
        },
        Qt::QueuedConnection);
}

QCoro::Task<> BackgroundModelContext::performWork(std::function<void(ModelContext&)> work)
{
    const ResumeOn back = ResumeOn::currentThread();
    QObject* const workerThread = m_worker ? m_worker : static_cast<QObject*>(&m_container);
    co_await ResumeOn(workerThread);
    std::exception_ptr failure;
    try {
        std::unique_ptr<ModelContext> context = makeContext();
        QObject::connect(context.get(), &ModelContext::didSave, context.get(),
            [this](const ModelChanges& changes) { forwardSave(changes); });
        work(*context);
    } catch (...) {
        // C++ allows no co_await inside a handler, so the exception is kept and thrown again after
        // the hop back.
        failure = std::current_exception();
    }
    co_await back;
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace orvix::store

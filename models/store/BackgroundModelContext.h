#pragma once

#include "ResumeOn.h"
#include "store/ModelContext.h"

#include <QObject>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace orvix::store {

class ModelContainer;
class StoreDatabase;

// Store work away from the main thread: long runs over many records (a sync, a check of every transcript)
// that would stall the user interface on the main context.
//
// It keeps a connection of its own to the container's file, used only on its one worker thread, so it never
// shares the main connection's statements. Each piece of work gets a fresh private context on that thread,
// which goes away when the work returns: records never leave the worker, so work hands back plain values
// and names records by their store identity. Work runs one piece at a time, in the order asked.
//
// A save there reaches the container's didSave on the main thread, after the main context has read the saved
// records again (those it holds without unsaved changes). A store in memory has no file for a second
// connection: its work runs on the container's own thread instead, over the main connection.
class BackgroundModelContext : public QObject {
    Q_OBJECT
public:
    explicit BackgroundModelContext(ModelContainer& container, QObject* parent = nullptr);
    // Waits for the work running now; work still queued is dropped.
    ~BackgroundModelContext() override;

    // Runs `work` on the worker with a context of its own and goes on on the caller's thread with its value or
    // its exception.
    template <class T>
    QCoro::Task<T> perform(std::function<T(ModelContext&)> work)
    {
        auto value = std::make_shared<std::optional<T>>();
        QCoro::Task<> running
            = performWork([work = std::move(work), value](ModelContext& context) { value->emplace(work(context)); });
        co_await std::move(running);
        co_return std::move(**value);
    }
    QCoro::Task<> performWork(std::function<void(ModelContext&)> work);

private:
    std::unique_ptr<ModelContext> makeContext();
    void forwardSave(const ModelChanges& changes);

    ModelContainer& m_container;
    QThread m_thread;
    // Lives on the worker thread; null for a store in memory.
    QObject* m_worker = nullptr;
    std::shared_ptr<StoreDatabase> m_database;
};

} // namespace orvix::store

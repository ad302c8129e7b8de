#include "AtSpiTestClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atspi/atspi.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace orvix::test {

namespace {

QString takeString(gchar* text)
{
    const QString s = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return s;
}

template <class T>
struct GObjectRef {
    T* object = nullptr;
    explicit GObjectRef(T* o = nullptr) : object(o) { }
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
    ~GObjectRef()
    {
        if (object)
            g_object_unref(object);
    }
    T* get() const { return object; }
    explicit operator bool() const { return object != nullptr; }
};

AccessibleNode readNode(AtspiAccessible* accessible)
{
    AccessibleNode node;
    node.role = takeString(atspi_accessible_get_role_name(accessible, nullptr));
    node.name = takeString(atspi_accessible_get_name(accessible, nullptr));
    node.description = takeString(atspi_accessible_get_description(accessible, nullptr));
    if (GObjectRef<AtspiStateSet> states(atspi_accessible_get_state_set(accessible)); states) {
        if (GArray* list = atspi_state_set_get_states(states.get())) {
            for (guint i = 0; i < list->len; ++i) {
                const auto state = g_array_index(list, AtspiStateType, i);
                GEnumClass* type = static_cast<GEnumClass*>(g_type_class_ref(ATSPI_TYPE_STATE_TYPE));
                if (GEnumValue* value = g_enum_get_value(type, state))
                    node.states.append(QString::fromUtf8(value->value_nick).replace(u'-', u' '));
                g_type_class_unref(type);
            }
            g_array_free(list, TRUE);
        }
    }
    if (GObjectRef<AtspiAction> action(atspi_accessible_get_action_iface(accessible)); action) {
        const gint count = atspi_action_get_n_actions(action.get(), nullptr);
        for (gint i = 0; i < count; ++i)
            node.actions.append(takeString(atspi_action_get_action_name(action.get(), i, nullptr)));
    }
    if (GObjectRef<AtspiText> text(atspi_accessible_get_text_iface(accessible)); text) {
        // Qt's bridge takes no -1 for "to the end": ask for the whole length.
        const gint length = atspi_text_get_character_count(text.get(), nullptr);
        node.text = length > 0 ? takeString(atspi_text_get_text(text.get(), 0, length, nullptr)) : QString();
    }
    if (GObjectRef<AtspiValue> value(atspi_accessible_get_value_iface(accessible)); value)
        node.value = atspi_value_get_current_value(value.get(), nullptr);
    return node;
}

bool matches(AtspiAccessible* accessible, const QString& role, const QString& name)
{
    if (!role.isEmpty() && takeString(atspi_accessible_get_role_name(accessible, nullptr)) != role)
        return false;
    return name.isEmpty() || takeString(atspi_accessible_get_name(accessible, nullptr)) == name;
}

// Depth first; `visit` returns true to stop. Takes ownership of nothing it is given.
bool walk(AtspiAccessible* accessible, const std::function<bool(AtspiAccessible*)>& visit, int depth = 0)
{
    if (visit(accessible))
        return true;
    if (depth > 64)
        return false;
    const gint count = atspi_accessible_get_child_count(accessible, nullptr);
    for (gint i = 0; i < count; ++i) {
        GObjectRef<AtspiAccessible> child(atspi_accessible_get_child_at_index(accessible, i, nullptr));
        if (child && walk(child.get(), visit, depth + 1))
            return true;
    }
    return false;
}

} // namespace

// libatspi is not thread-safe: every call to it runs on this one thread.
struct AtSpiTestClient::Worker {
    explicit Worker(qint64 pid) : processId(pid), thread([this] { run(); }) { }
    ~Worker()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }

    void run()
    {
        atspi_init();
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !jobs.empty(); });
                if (jobs.empty())
                    break;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
        application.reset();
    }

    // Runs `job` on the worker while the calling thread's event loop keeps turning.
    template <class R>
    R call(std::function<R()> job)
    {
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
        std::future<R> result = task->get_future();
        {
            std::lock_guard lock(mutex);
            jobs.emplace_back([task] { (*task)(); });
        }
        wake.notify_all();
        while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            else
                result.wait_for(std::chrono::milliseconds(5));
        }
        return result.get();
    }

    // The application's root, found again whenever it is not known yet; nothing is cached below it, so every
    // read sees the interface as it is now.
    AtspiAccessible* root()
    {
        if (application && application->get())
            return application->get();
        GObjectRef<AtspiAccessible> desktop(atspi_get_desktop(0));
        if (!desktop)
            return nullptr;
        const gint count = atspi_accessible_get_child_count(desktop.get(), nullptr);
        for (gint i = 0; i < count; ++i) {
            AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop.get(), i, nullptr);
            if (!app)
                continue;
            if (static_cast<qint64>(atspi_accessible_get_process_id(app, nullptr)) == processId) {
                atspi_accessible_set_cache_mask(app, ATSPI_CACHE_NONE);
                application = std::make_unique<GObjectRef<AtspiAccessible>>(app);
                return app;
            }
            g_object_unref(app);
        }
        return nullptr;
    }

    // The first match, with a reference the caller releases.
    AtspiAccessible* findNow(const QString& role, const QString& name)
    {
        AtspiAccessible* app = root();
        if (!app)
            return nullptr;
        AtspiAccessible* found = nullptr;
        walk(app, [&](AtspiAccessible* a) {
            if (!matches(a, role, name))
                return false;
            found = static_cast<AtspiAccessible*>(g_object_ref(a));
            return true;
        });
        return found;
    }

    // Waits on the worker for the object to appear, then runs `use` on it.
    template <class R>
    R withFound(const QString& role, const QString& name, std::chrono::milliseconds guard,
        std::function<R(AtspiAccessible*)> use, R missing)
    {
        return call<R>([=, this] {
            QElapsedTimer waited;
            waited.start();
            for (;;) {
                if (GObjectRef<AtspiAccessible> a(findNow(role, name)); a)
                    return use(a.get());
                if (waited.elapsed() > guard.count())
                    return missing;
                application.reset(); // the application may have registered since
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }

    qint64 processId;
    std::unique_ptr<GObjectRef<AtspiAccessible>> application;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::thread thread;
};

AtSpiTestClient::AtSpiTestClient(qint64 processId) : m_worker(std::make_unique<Worker>(processId)) { }

AtSpiTestClient::~AtSpiTestClient() = default;

std::optional<AccessibleNode> AtSpiTestClient::find(
    const QString& role, const QString& name, std::chrono::milliseconds guard)
{
    return m_worker->withFound<std::optional<AccessibleNode>>(
        role, name, guard, [](AtspiAccessible* a) { return std::optional(readNode(a)); }, std::nullopt);
}

QList<AccessibleNode> AtSpiTestClient::all()
{
    return m_worker->call<QList<AccessibleNode>>([this] {
        QList<AccessibleNode> nodes;
        if (AtspiAccessible* app = m_worker->root()) {
            walk(app, [&](AtspiAccessible* a) {
                nodes.append(readNode(a));
                return false;
            });
        }
        return nodes;
    });
}

bool AtSpiTestClient::act(
    const QString& role, const QString& name, const QString& action, std::chrono::milliseconds guard)
{
    return m_worker->withFound<bool>(
        role, name, guard,
        [action](AtspiAccessible* a) {
            GObjectRef<AtspiAction> actions(atspi_accessible_get_action_iface(a));
            if (!actions)
                return false;
            const gint count = atspi_action_get_n_actions(actions.get(), nullptr);
            for (gint i = 0; i < count; ++i) {
                if (action.isEmpty() || takeString(atspi_action_get_action_name(actions.get(), i, nullptr)) == action)
                    return atspi_action_do_action(actions.get(), i, nullptr) != FALSE;
            }
            return false;
        },
        false);
}

bool AtSpiTestClient::setText(
    const QString& role, const QString& name, const QString& text, std::chrono::milliseconds guard)
{
    return m_worker->withFound<bool>(
        role, name, guard,
        [text](AtspiAccessible* a) {
            GObjectRef<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(a));
            return editable
                && atspi_editable_text_set_text_contents(editable.get(), text.toUtf8().constData(), nullptr) != FALSE;
        },
        false);
}

std::optional<AccessibleNode> AtSpiTestClient::focused()
{
    return m_worker->call<std::optional<AccessibleNode>>([this]() -> std::optional<AccessibleNode> {
        AtspiAccessible* app = m_worker->root();
        if (!app)
            return std::nullopt;
        std::optional<AccessibleNode> node;
        walk(app, [&](AtspiAccessible* a) {
            GObjectRef<AtspiStateSet> states(atspi_accessible_get_state_set(a));
            if (!states || !atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED))
                return false;
            node = readNode(a);
            return true;
        });
        return node;
    });
}

} // namespace orvix::test

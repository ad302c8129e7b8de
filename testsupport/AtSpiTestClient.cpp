#include "AtSpiTestClient.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>

#include <atspi/atspi.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

// Xlib defines macros (Bool, None, Status…) that clash with Qt: included last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace orvix::test {

namespace {

using Clock = std::chrono::steady_clock;

// One call into an application that is busy may take long, but never the whole of a hang guard.
constexpr gint callTimeoutMs = 10000;
// How often a wait looks again. A wait ends on what it sees, never on this.
constexpr auto lookAgain = std::chrono::milliseconds(20);
// A walk stops there: an application's tree is far smaller, a cycle in a broken one is not.
constexpr int maximumDepth = 64;
constexpr int maximumObjects = 20000;

QString takeString(gchar* text)
{
    const QString s = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return s;
}

QString takeError(GError* error)
{
    if (!error)
        return QStringLiteral("no reason given");
    const QString message = QString::fromUtf8(error->message);
    g_error_free(error);
    return message;
}

template <class T>
struct GObjectRef {
    T* object = nullptr;
    explicit GObjectRef(T* o = nullptr) : object(o) { }
    GObjectRef(GObjectRef&& other) noexcept : object(std::exchange(other.object, nullptr)) { }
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

// libatspi is not thread-safe, and by default it handles its bus messages on the GLib main context that Qt's
// main thread also iterates (Qt's GLib event dispatcher): the two threads would then read one connection at
// once. Every call to it runs on this one thread instead, whose own main context handles the library's
// messages. It lives as long as the process, as the library's connection does: a context that went away
// with a client would leave the library's watches dangling for the next.
class AtspiThread {
public:
    static AtspiThread& instance()
    {
        static AtspiThread* thread = new AtspiThread;
        return *thread;
    }

    // Runs `job` on the thread and returns its result. The caller's event loop keeps turning meanwhile, so
    // that what the job sets off can be answered there (a paste from the caller's clipboard).
    template <class R>
    R call(std::function<R()> job)
    {
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
        std::future<R> result = task->get_future();
        {
            std::lock_guard lock(m_mutex);
            m_jobs.emplace_back([task] { (*task)(); });
        }
        m_wake.notify_all();
        QCoreApplication* application = QCoreApplication::instance();
        const bool turnEvents = application && QThread::currentThread() == application->thread();
        while (result.wait_for(turnEvents ? std::chrono::milliseconds(2) : std::chrono::milliseconds(50))
            != std::future_status::ready) {
            if (turnEvents)
                QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        return result.get();
    }

    // On the thread: whether the accessibility bus could be reached at all.
    bool ready() const { return m_ready; }
    // On the thread: handles what the bus has sent meanwhile (applications that came or went).
    void handleMessages()
    {
        while (g_main_context_iteration(m_context, FALSE)) { }
    }

private:
    AtspiThread()
    {
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        m_context = g_main_context_new();
        g_main_context_push_thread_default(m_context);
        // 0 the first time, 1 when it already ran; 2 when the accessibility bus cannot be reached, after which
        // any call would abort the process.
        const int started = atspi_init();
        m_ready = started == 0 || started == 1;
        if (m_ready) {
            atspi_set_main_context(m_context);
            atspi_set_timeout(callTimeoutMs, 3 * callTimeoutMs);
        }
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_jobs.empty(); });
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            if (m_ready)
                handleMessages();
            job();
        }
    }

    GMainContext* m_context = nullptr;
    bool m_ready = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
};

AccessibleNode readNode(AtspiAccessible* accessible)
{
    AccessibleNode node;
    node.role = takeString(atspi_accessible_get_role_name(accessible, nullptr));
    node.name = takeString(atspi_accessible_get_name(accessible, nullptr));
    node.description = takeString(atspi_accessible_get_description(accessible, nullptr));
    if (GObjectRef<AtspiStateSet> states(atspi_accessible_get_state_set(accessible)); states) {
        if (GArray* list = atspi_state_set_get_states(states.get())) {
            auto* type = static_cast<GEnumClass*>(g_type_class_ref(ATSPI_TYPE_STATE_TYPE));
            for (guint i = 0; i < list->len; ++i) {
                if (GEnumValue* value = g_enum_get_value(type, g_array_index(list, AtspiStateType, i)))
                    node.states.append(QString::fromUtf8(value->value_nick).replace(u'-', u' '));
            }
            g_type_class_unref(type);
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

// Depth first; `visit(accessible, depth)` returns true to stop. Takes ownership of nothing it is given.
bool walk(AtspiAccessible* accessible, const std::function<bool(AtspiAccessible*, int)>& visit, int depth, int& budget)
{
    if (--budget < 0 || visit(accessible, depth))
        return true;
    if (depth >= maximumDepth)
        return false;
    const gint count = atspi_accessible_get_child_count(accessible, nullptr);
    for (gint i = 0; i < count; ++i) {
        GObjectRef<AtspiAccessible> child(atspi_accessible_get_child_at_index(accessible, i, nullptr));
        if (child && walk(child.get(), visit, depth + 1, budget))
            return true;
    }
    return false;
}

void walk(AtspiAccessible* root, const std::function<bool(AtspiAccessible*, int)>& visit)
{
    int budget = maximumObjects;
    walk(root, visit, 0, budget);
}

// The application on the bus, as the test named it: by its process, or by the process that owns its name on
// the session bus.
struct ApplicationChoice {
    qint64 processId = 0;
    QString busName;

    QString describe() const
    {
        return busName.isEmpty() ? QStringLiteral("with process id %1").arg(processId)
                                 : QStringLiteral("of %1").arg(busName);
    }
    // Why the application is not to be found.
    QString whyMissing() const
    {
        const QString bridge = QStringLiteral("is Qt's bridge on: QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1?");
        if (busName.isEmpty())
            return QStringLiteral("no application with process id %1 is on the accessibility bus (%2)")
                .arg(processId)
                .arg(bridge);
        const qint64 owner = currentProcessId();
        if (owner <= 0)
            return QStringLiteral("nobody owns %1 on the session bus").arg(busName);
        return QStringLiteral("the owner of %1 (process %2) is not on the accessibility bus (%3)")
            .arg(busName)
            .arg(owner)
            .arg(bridge);
    }
    qint64 currentProcessId() const
    {
        if (busName.isEmpty())
            return processId;
        const QDBusReply<uint> owner = QDBusConnection::sessionBus().interface()->servicePid(busName);
        return owner.isValid() ? qint64(owner.value()) : 0;
    }

    // Nothing is cached between calls: an application that restarted or made its windows again is found as
    // it is now.
    GObjectRef<AtspiAccessible> find() const
    {
        const qint64 pid = currentProcessId();
        if (pid <= 0)
            return GObjectRef<AtspiAccessible>();
        GObjectRef<AtspiAccessible> desktop(atspi_get_desktop(0));
        if (!desktop)
            return GObjectRef<AtspiAccessible>();
        const gint count = atspi_accessible_get_child_count(desktop.get(), nullptr);
        for (gint i = 0; i < count; ++i) {
            GObjectRef<AtspiAccessible> application(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
            if (!application || qint64(atspi_accessible_get_process_id(application.get(), nullptr)) != pid)
                continue;
            // Every read asks the application, so that it sees the interface as it is now, not as the
            // library last heard of it.
            atspi_accessible_set_cache_mask(application.get(), ATSPI_CACHE_NONE);
            return application;
        }
        return GObjectRef<AtspiAccessible>();
    }
};

QString treeOf(AtspiAccessible* application)
{
    QStringList lines;
    walk(application, [&](AtspiAccessible* a, int depth) {
        lines << QString(depth * 2, u' ')
                + QStringLiteral("%1 '%2'").arg(takeString(atspi_accessible_get_role_name(a, nullptr)),
                    takeString(atspi_accessible_get_name(a, nullptr)));
        return false;
    });
    return lines.join(u'\n');
}

// The first object of that role and name once it is there, on the libatspi thread; otherwise why not.
struct Found {
    GObjectRef<AtspiAccessible> accessible;
    QString failure;
};

Found waitForObject(
    const ApplicationChoice& choice, const QString& role, const QString& name, std::chrono::milliseconds guard)
{
    AtspiThread& thread = AtspiThread::instance();
    if (!thread.ready())
        return {GObjectRef<AtspiAccessible>(),
            QStringLiteral("the accessibility bus cannot be reached (run inside scripts/desktop-session)")};
    const auto deadline = Clock::now() + guard;
    for (;;) {
        GObjectRef<AtspiAccessible> application = choice.find();
        if (application) {
            AtspiAccessible* found = nullptr;
            walk(application.get(), [&](AtspiAccessible* a, int) {
                if (!matches(a, role, name))
                    return false;
                found = static_cast<AtspiAccessible*>(g_object_ref(a));
                return true;
            });
            if (found)
                return {GObjectRef<AtspiAccessible>(found), {}};
        }
        if (Clock::now() >= deadline) {
            const QString wanted = QStringLiteral("no %1 named '%2'")
                                       .arg(role.isEmpty() ? QStringLiteral("object") : role,
                                           name.isEmpty() ? QStringLiteral("*") : name);
            const QString waited = QStringLiteral("within %1 ms").arg(guard.count());
            if (!application)
                return {GObjectRef<AtspiAccessible>(),
                    QStringLiteral("%1 %2: %3").arg(wanted, waited, choice.whyMissing())};
            return {GObjectRef<AtspiAccessible>(),
                QStringLiteral("%1 in the application %2 %3; it has:\n%4")
                    .arg(wanted, choice.describe(), waited, treeOf(application.get()))};
        }
        std::this_thread::sleep_for(lookAgain);
        thread.handleMessages();
    }
}

// Runs `use` on the object once it is there; a failure when it does not come.
::testing::AssertionResult withObject(const ApplicationChoice& choice, const QString& role, const QString& name,
    std::chrono::milliseconds guard, std::function<QString(AtspiAccessible*)> use)
{
    const QString failure = AtspiThread::instance().call<QString>([=] {
        const Found found = waitForObject(choice, role, name, guard);
        if (!found.accessible)
            return found.failure;
        const QString why = use(found.accessible.get());
        return why.isEmpty() ? why : QStringLiteral("the %1 '%2': %3").arg(role, name, why);
    });
    if (failure.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << failure.toStdString();
}

// Synthetic input on the DISPLAY through XTest, on a connection of its own, as another device of the desktop.
class TestInput {
public:
    TestInput() : m_display(qEnvironmentVariableIsEmpty("DISPLAY") ? nullptr : XOpenDisplay(nullptr))
    {
        int eventBase = 0;
        int errorBase = 0;
        int major = 0;
        int minor = 0;
        if (m_display && !XTestQueryExtension(m_display, &eventBase, &errorBase, &major, &minor)) {
            XCloseDisplay(m_display);
            m_display = nullptr;
        }
    }
    ~TestInput()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    TestInput(const TestInput&) = delete;
    TestInput& operator=(const TestInput&) = delete;

    bool isAvailable() const { return m_display != nullptr; }
    void click(int x, int y)
    {
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), x, y, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XSync(m_display, False);
    }
    // A key, with Control held when asked; false when the keyboard map has no key for it.
    bool key(KeySym keysym, bool withControl)
    {
        const KeyCode code = XKeysymToKeycode(m_display, keysym);
        const KeyCode control = XKeysymToKeycode(m_display, XK_Control_L);
        if (code == 0 || (withControl && control == 0))
            return false;
        if (withControl)
            XTestFakeKeyEvent(m_display, control, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        if (withControl)
            XTestFakeKeyEvent(m_display, control, False, CurrentTime);
        XSync(m_display, False);
        return true;
    }

private:
    Display* m_display;
};

// Clicks the middle of the object on the screen; why not, if it cannot be.
QString clickObject(AtspiAccessible* accessible)
{
    GObjectRef<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
    if (!states || !atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING))
        return QStringLiteral("it is not showing");
    GObjectRef<AtspiComponent> component(atspi_accessible_get_component_iface(accessible));
    if (!component)
        return QStringLiteral("it has no place on the screen (no Component interface)");
    GError* error = nullptr;
    AtspiRect* rect = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, &error);
    if (!rect)
        return QStringLiteral("its place on the screen cannot be read: ") + takeError(error);
    const int x = rect->x + rect->width / 2;
    const int y = rect->y + rect->height / 2;
    const bool empty = rect->width <= 0 || rect->height <= 0;
    g_free(rect);
    if (empty)
        return QStringLiteral("it takes no room on the screen");
    TestInput input;
    if (!input.isAvailable())
        return QStringLiteral("no X display with XTest to click on");
    input.click(x, y);
    return {};
}

// The same once the object shows and takes its room: a row just made, or in a window still being mapped, does
// so a moment later (on a loaded machine, later than the lookup that found it).
QString clickObjectOnceShown(AtspiAccessible* accessible, Clock::time_point deadline)
{
    for (;;) {
        const QString failure = clickObject(accessible);
        const bool notYet = failure == QLatin1String("it is not showing")
            || failure == QLatin1String("it takes no room on the screen");
        if (!notYet || Clock::now() >= deadline)
            return failure;
        std::this_thread::sleep_for(lookAgain);
        AtspiThread::instance().handleMessages();
    }
}

QString textOf(AtspiAccessible* accessible)
{
    GObjectRef<AtspiText> text(atspi_accessible_get_text_iface(accessible));
    if (!text)
        return {};
    const gint length = atspi_text_get_character_count(text.get(), nullptr);
    return length > 0 ? takeString(atspi_text_get_text(text.get(), 0, length, nullptr)) : QString();
}

// Waits until the field reads `text` back; why not, when it does not within the guard.
QString waitForText(AtspiAccessible* field, const QString& text, Clock::time_point deadline)
{
    for (;;) {
        const QString now = textOf(field);
        if (now == text)
            return {};
        if (Clock::now() >= deadline)
            return QStringLiteral("the field reads '%1', not '%2'").arg(now, text);
        std::this_thread::sleep_for(lookAgain);
        AtspiThread::instance().handleMessages();
    }
}

// The answer to a press, when it comes: only a refusal is worth a word, on the standard error beside the test's
// own failure to see the press's effect.
struct PressAnswer {
    QString what;
    static void arrived(DBusPendingCall* call, void* data)
    {
        const auto* answer = static_cast<const PressAnswer*>(data);
        DBusMessage* reply = dbus_pending_call_steal_reply(call);
        if (reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR) {
            const char* message = nullptr;
            dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &message, DBUS_TYPE_INVALID);
            std::fprintf(stderr, "%s was not carried out: %s\n", qUtf8Printable(answer->what),
                message ? message : dbus_message_get_error_name(reply));
        }
        if (reply)
            dbus_message_unref(reply);
    }
    static void release(void* data) { delete static_cast<PressAnswer*>(data); }
};

// Runs the object's action `index` the way a user presses a button: the press is sent and not waited for. Qt's
// bridge answers only once the application's handler has returned, so the answer waits for all the handler
// does (a window made, a page loaded, a slow main thread's backlog); a test waits for the press's effect
// instead, within its own guard. Sent on the connection libatspi reached the application through.
QString pressWithoutWaiting(AtspiAccessible* accessible, gint index, const QString& object, const QString& action,
    std::chrono::milliseconds guard)
{
    const AtspiObject* target = ATSPI_OBJECT(accessible);
    if (!target->app || !target->app->bus || !target->app->bus_name || !target->path)
        return QStringLiteral("it belongs to no application on the bus");
    DBusMessage* message
        = dbus_message_new_method_call(target->app->bus_name, target->path, "org.a11y.atspi.Action", "DoAction");
    if (!message)
        return QStringLiteral("its action %1 could not be written").arg(action);
    const dbus_int32_t which = index;
    DBusPendingCall* pending = nullptr;
    const bool sent = dbus_message_append_args(message, DBUS_TYPE_INT32, &which, DBUS_TYPE_INVALID)
        && dbus_connection_send_with_reply(target->app->bus, message, &pending, int(guard.count())) && pending;
    dbus_message_unref(message);
    if (!sent)
        return QStringLiteral("its action %1 could not be sent").arg(action);
    dbus_pending_call_set_notify(pending, &PressAnswer::arrived,
        new PressAnswer{QStringLiteral("the action %1 of %2").arg(action, object)}, &PressAnswer::release);
    dbus_pending_call_unref(pending);
    dbus_connection_flush(target->app->bus);
    return {};
}

// What the clipboard holds, to be put back after a paste of ours.
std::unique_ptr<QMimeData> copyOf(const QMimeData* data)
{
    if (!data)
        return nullptr;
    auto copy = std::make_unique<QMimeData>();
    for (const QString& format : data->formats())
        copy->setData(format, data->data(format));
    return copy;
}

} // namespace

AtSpiTestClient::AtSpiTestClient(qint64 processId) : m_processId(processId) { }

AtSpiTestClient::AtSpiTestClient(const QString& busName) : m_busName(busName) { }

AtSpiTestClient::~AtSpiTestClient() = default;

std::optional<AccessibleNode> AtSpiTestClient::find(
    const QString& role, const QString& name, std::chrono::milliseconds guard)
{
    const ApplicationChoice choice{m_processId, m_busName};
    return AtspiThread::instance().call<std::optional<AccessibleNode>>([=]() -> std::optional<AccessibleNode> {
        const Found found = waitForObject(choice, role, name, guard);
        if (!found.accessible)
            return std::nullopt;
        return readNode(found.accessible.get());
    });
}

QList<AccessibleNode> AtSpiTestClient::all()
{
    return matching(QString(), QString());
}

QList<AccessibleNode> AtSpiTestClient::matching(const QString& role, const QString& name)
{
    const ApplicationChoice choice{m_processId, m_busName};
    return AtspiThread::instance().call<QList<AccessibleNode>>([=] {
        QList<AccessibleNode> nodes;
        if (!AtspiThread::instance().ready())
            return nodes;
        if (GObjectRef<AtspiAccessible> application = choice.find()) {
            walk(application.get(), [&](AtspiAccessible* a, int) {
                if (matches(a, role, name))
                    nodes.append(readNode(a));
                return false;
            });
        }
        return nodes;
    });
}

QList<AccessibleNode> AtSpiTestClient::inside(const QString& role, const QString& name)
{
    const ApplicationChoice choice{m_processId, m_busName};
    return AtspiThread::instance().call<QList<AccessibleNode>>([=] {
        QList<AccessibleNode> nodes;
        if (!AtspiThread::instance().ready())
            return nodes;
        GObjectRef<AtspiAccessible> application = choice.find();
        if (!application)
            return nodes;
        walk(application.get(), [&](AtspiAccessible* a, int) {
            if (!matches(a, role, name))
                return false;
            walk(a, [&](AtspiAccessible* below, int depth) {
                if (depth > 0)
                    nodes.append(readNode(below));
                return false;
            });
            return true;
        });
        return nodes;
    });
}

QString AtSpiTestClient::tree()
{
    const ApplicationChoice choice{m_processId, m_busName};
    return AtspiThread::instance().call<QString>([=] {
        if (!AtspiThread::instance().ready())
            return QStringLiteral("(the accessibility bus cannot be reached)");
        GObjectRef<AtspiAccessible> application = choice.find();
        return application ? treeOf(application.get()) : QStringLiteral("(%1)").arg(choice.whyMissing());
    });
}

::testing::AssertionResult AtSpiTestClient::act(
    const QString& role, const QString& name, const QString& action, std::chrono::milliseconds guard)
{
    return withObject({m_processId, m_busName}, role, name, guard, [=](AtspiAccessible* a) -> QString {
        GObjectRef<AtspiAction> actions(atspi_accessible_get_action_iface(a));
        if (!actions)
            return QStringLiteral("it has no actions");
        QStringList names;
        const gint count = atspi_action_get_n_actions(actions.get(), nullptr);
        for (gint i = 0; i < count; ++i) {
            names << takeString(atspi_action_get_action_name(actions.get(), i, nullptr));
            if (!action.isEmpty() && names.last().compare(action, Qt::CaseInsensitive) != 0)
                continue;
            return pressWithoutWaiting(a, i, QStringLiteral("the %1 '%2'").arg(role, name), names.last(), guard);
        }
        return QStringLiteral("it has no action %1 (it has: %2)")
            .arg(action.isEmpty() ? QStringLiteral("at all") : action, names.join(QStringLiteral(", ")));
    });
}

::testing::AssertionResult AtSpiTestClient::click(
    const QString& role, const QString& name, std::chrono::milliseconds guard)
{
    const auto deadline = Clock::now() + guard;
    return withObject({m_processId, m_busName}, role, name, guard,
        [deadline](AtspiAccessible* a) { return clickObjectOnceShown(a, deadline); });
}

::testing::AssertionResult AtSpiTestClient::setText(
    const QString& role, const QString& name, const QString& text, std::chrono::milliseconds guard)
{
    const auto deadline = Clock::now() + guard;
    const ApplicationChoice choice{m_processId, m_busName};
    // First through the bus, where the field offers its editable text.
    bool typed = false;
    const ::testing::AssertionResult direct = withObject(choice, role, name, guard, [&](AtspiAccessible* a) -> QString {
        GObjectRef<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(a));
        if (!editable)
            return {};
        typed = true;
        GError* error = nullptr;
        if (!atspi_editable_text_set_text_contents(editable.get(), text.toUtf8().constData(), &error))
            return QStringLiteral("the field refused its new text: ") + takeError(error);
        return waitForText(a, text, deadline);
    });
    if (!direct || typed)
        return direct;

    // Otherwise as a user would: into the field, all of its text selected, and the new text pasted over it
    // (or deleted, for none). A paste takes any text whole, where synthetic keys would need the keyboard map
    // changed for every character it lacks.
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!text.isEmpty() && (!application || QThread::currentThread() != application->thread()))
        return ::testing::AssertionFailure()
            << "the field has no editable text on the bus, and a paste into it needs the caller's "
               "QGuiApplication and its main thread";
    std::unique_ptr<QMimeData> kept;
    if (!text.isEmpty()) {
        kept = copyOf(QGuiApplication::clipboard()->mimeData());
        QGuiApplication::clipboard()->setText(text);
    }
    const ::testing::AssertionResult pasted = withObject(choice, role, name, guard, [&](AtspiAccessible* a) -> QString {
        if (const QString failure = clickObjectOnceShown(a, deadline); !failure.isEmpty())
            return failure;
        TestInput input;
        if (!input.key(XK_a, true) || !input.key(text.isEmpty() ? XK_BackSpace : XK_v, !text.isEmpty()))
            return QStringLiteral("the keyboard map has no key for Ctrl+A, Ctrl+V or BackSpace");
        return waitForText(a, text, deadline);
    });
    // The field has taken the text by now: the clipboard may hold what it held before again.
    if (!text.isEmpty()) {
        if (kept && !kept->formats().isEmpty())
            QGuiApplication::clipboard()->setMimeData(kept.release());
        else
            QGuiApplication::clipboard()->clear();
    }
    return pasted;
}

void setDesktopAccessibility(bool on)
{
    QDBusInterface status(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
    status.call(QStringLiteral("Set"), QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
        QVariant::fromValue(QDBusVariant(on)));
}

} // namespace orvix::test

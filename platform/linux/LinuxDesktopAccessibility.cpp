// AT-SPI's headers pull in GLib, whose structures have members named "signals", a word Qt defines.
#undef signals
#include <atspi/atspi.h>
#define signals Q_SIGNALS

#include "LinuxBrowserWindows.h"
#include "LinuxDesktopAccessibility.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QThread>

#include <QScopeGuard>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace orvix {

namespace {

// A focused element deep in a large application is found by walking its visible tree; the walk stops
// after this many elements, or once it has taken as long as the callers' own deadline, so that neither a huge
// document nor a slow application holds the accessibility thread from the reads queued behind it.
constexpr int maximumElementsVisited = 4000;
std::atomic<qint64> walkTimeLimitMs{2000};

// What is left of one walk.
struct WalkBudget {
    int elements = maximumElementsVisited;
    QDeadlineTimer deadline{walkTimeLimitMs.load()};
    // Takes one element; false when the walk must stop.
    bool take() { return --elements >= 0 && !deadline.hasExpired(); }
    bool left() const { return elements >= 0 && !deadline.hasExpired(); }
};
// The longest any one call waits for an application's answer, even one that has just appeared on the bus.
constexpr int callTimeoutMs = 1000;

// libatspi is not thread-safe: its caches and its bus connections, whose messages it handles from a GLib main
// context, must be used from one thread. That thread is this one, for the process's life: every call goes
// there (the caller waits for it; callers that must not wait, as the dictation's context reads, call from a
// thread of their own), and its Qt event loop runs the library's main context. It is never stopped: a call
// stuck on an application ends by its time-out, and the process does not wait for it when it quits.
QObject* atspiThreadContext()
{
    static QObject* context = [] {
        auto* thread = new QThread;
        thread->setObjectName(QStringLiteral("AT-SPI"));
        thread->start();
        auto* object = new QObject;
        object->moveToThread(thread);
        return object;
    }();
    return context;
}

// The hand-over of an application's connection between the main thread and the AT-SPI thread (see
// keepConnectionOnAtspiThread). The AT-SPI thread waits in it for one of two things: the main thread has moved
// the connection, or the main thread has begun to wait for the AT-SPI thread, and so runs no event loop, nor any
// move, until this thread is done. Each side changes what the other waits for under the mutex, then notifies.
// Never destroyed, as the AT-SPI thread is never stopped: it may still wait here while the process exits.
struct HandOver {
    std::mutex mutex;
    std::condition_variable changed;
    // Whether the main thread is inside onAtspiThread, waiting for the AT-SPI thread.
    bool mainThreadWaitsForAtspi = false;
};

HandOver& handOver()
{
    static auto* state = new HandOver;
    return *state;
}

void setMainThreadWaitsForAtspi(bool waits)
{
    HandOver& state = handOver();
    {
        const std::lock_guard lock(state.mutex);
        state.mainThreadWaitsForAtspi = waits;
    }
    if (waits)
        state.changed.notify_all();
}

bool isMainThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

// Moves the connections of the desktop's applications to the AT-SPI thread's main context (see below).
void keepApplicationsOnAtspiThread();

template <typename Work>
auto onAtspiThread(Work work) -> decltype(work())
{
    QObject* context = atspiThreadContext();
    if (QThread::currentThread() == context->thread())
        return work();
    // Before the work and after it, so that a connection opened while this thread waited or worked is moved
    // before the next work uses the library.
    const auto kept = [&work] {
        keepApplicationsOnAtspiThread();
        const auto after = qScopeGuard([] { keepApplicationsOnAtspiThread(); });
        return work();
    };
    const bool fromMainThread = isMainThread();
    if (fromMainThread)
        setMainThreadWaitsForAtspi(true);
    const auto waited = qScopeGuard([fromMainThread] {
        if (fromMainThread)
            setMainThreadWaitsForAtspi(false);
    });
    if constexpr (std::is_void_v<decltype(work())>) {
        QMetaObject::invokeMethod(context, kept, Qt::BlockingQueuedConnection);
    } else {
        decltype(work()) result{};
        QMetaObject::invokeMethod(
            context, [&] { result = kept(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

struct Unref {
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};
using AccessiblePtr = std::unique_ptr<AtspiAccessible, Unref>;

// Lets go of an element from any thread; the AT-SPI thread does it when it has a moment.
struct UnrefOnAtspiThread {
    void operator()(AtspiAccessible* object) const
    {
        if (!object)
            return;
        QObject* context = atspiThreadContext();
        if (QThread::currentThread() == context->thread())
            g_object_unref(object);
        else
            QMetaObject::invokeMethod(
                context, [object] { g_object_unref(object); }, Qt::QueuedConnection);
    }
};

// The main context the AT-SPI thread runs, once the library is set up.
GMainContext* atspiMainContext = nullptr;

// libatspi talks to some applications (GTK's among them) over a connection of their own, which it opens when
// such an application's bus address comes back, and hands to the process's default main context whatever
// context it was given: the main thread's, whose event loop then handles that application's messages, and
// its events with them, in the library's caches while this thread reads them. Each such connection is moved
// to this thread's context before it is used here. The move must not run while the main thread handles one of
// the connection's messages: it runs on the main thread between two of its events, or here while the main
// thread waits for this one and so handles none.
dbus_int32_t movedConnectionSlot = -1;

void moveToAtspiContext(DBusConnection* connection)
{
    atspi_dbus_connection_setup_with_g_main(connection, atspiMainContext);
    dbus_connection_set_data(connection, movedConnectionSlot, connection, nullptr);
}

// One connection's move, made by whichever side claims it first, under the hand-over's mutex.
struct ConnectionMove {
    bool claimed = false;
};

void keepConnectionOnAtspiThread(DBusConnection* connection)
{
    if (!connection || !atspiMainContext || connection == atspi_get_a11y_bus())
        return;
    if (movedConnectionSlot == -1 && !dbus_connection_allocate_data_slot(&movedConnectionSlot))
        return;
    if (dbus_connection_get_data(connection, movedConnectionSlot))
        return;
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) {
        moveToAtspiContext(connection);
        return;
    }
    HandOver& state = handOver();
    auto move = std::make_shared<ConnectionMove>();
    dbus_connection_ref(connection);
    QMetaObject::invokeMethod(
        application,
        [&state, move, connection] {
            {
                const std::lock_guard lock(state.mutex);
                if (!move->claimed) {
                    move->claimed = true;
                    moveToAtspiContext(connection);
                }
            }
            state.changed.notify_all();
            dbus_connection_unref(connection);
        },
        Qt::QueuedConnection);
    // A main thread that stays busy for long is not waited for: the move is tried again at the next read.
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::unique_lock lock(state.mutex);
    state.changed.wait_until(lock, patience, [&] { return move->claimed || state.mainThreadWaitsForAtspi; });
    if (move->claimed)
        return;
    move->claimed = true;
    // The main thread handles none of the connection's messages until this thread has finished the work it
    // waits for, of which this move is part.
    if (state.mainThreadWaitsForAtspi)
        moveToAtspiContext(connection);
}

void keepApplicationOnAtspiThread(AtspiAccessible* accessible)
{
    if (const AtspiApplication* application = accessible ? ATSPI_OBJECT(accessible)->app : nullptr)
        keepConnectionOnAtspiThread(application->bus);
}

void keepApplicationsOnAtspiThread()
{
    if (!atspiMainContext)
        return;
    // The desktop's list of applications changes only with messages on the accessibility bus, which this thread
    // handles: it is read as it is, without asking the library (whose other caches may be in use on the main
    // thread until their connection is moved).
    AccessiblePtr desktop(atspi_get_desktop(0));
    if (!desktop || !desktop->children)
        return;
    for (guint i = 0; i < desktop->children->len; ++i)
        keepApplicationOnAtspiThread(static_cast<AtspiAccessible*>(g_ptr_array_index(desktop->children, i)));
}

bool hasState(AtspiAccessible* accessible, AtspiStateType state)
{
    // Its connection may have opened during the calls before this one.
    keepApplicationOnAtspiThread(accessible);
    AtspiStateSet* set = atspi_accessible_get_state_set(accessible);
    if (!set)
        return false;
    const bool result = atspi_state_set_contains(set, state);
    g_object_unref(set);
    return result;
}

AccessiblePtr findFocused(AtspiAccessible* root, WalkBudget& budget)
{
    if (!budget.take())
        return nullptr;
    keepApplicationOnAtspiThread(root);
    if (hasState(root, ATSPI_STATE_FOCUSED)) {
        g_object_ref(root);
        return AccessiblePtr(root);
    }
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(root, &error);
    if (error) {
        g_error_free(error);
        return nullptr;
    }
    for (gint i = 0; i < count && budget.left(); ++i) {
        AccessiblePtr child(atspi_accessible_get_child_at_index(root, i, nullptr));
        if (!child || !hasState(child.get(), ATSPI_STATE_SHOWING))
            continue;
        if (AccessiblePtr found = findFocused(child.get(), budget))
            return found;
    }
    return nullptr;
}

// AT-SPI roles by the names the rest of the application gives them; other roles keep AT-SPI's name.
constexpr struct {
    AtspiRole role;
    const char* name;
} roleNames[] = {
    {ATSPI_ROLE_ENTRY, "AXTextField"},
    {ATSPI_ROLE_PASSWORD_TEXT, "AXTextField"},
    {ATSPI_ROLE_PARAGRAPH, "AXTextArea"},
    {ATSPI_ROLE_DOCUMENT_TEXT, "AXTextArea"},
    {ATSPI_ROLE_TERMINAL, "AXTextArea"},
    {ATSPI_ROLE_COMBO_BOX, "AXComboBox"},
    {ATSPI_ROLE_PUSH_BUTTON, "AXButton"},
    {ATSPI_ROLE_TOGGLE_BUTTON, "AXButton"},
    {ATSPI_ROLE_CHECK_BOX, "AXCheckBox"},
    {ATSPI_ROLE_IMAGE, "AXImage"},
    {ATSPI_ROLE_ICON, "AXImage"},
    {ATSPI_ROLE_LINK, "AXLink"},
    {ATSPI_ROLE_PUSH_BUTTON_MENU, "AXMenuButton"},
    {ATSPI_ROLE_MENU, "AXMenuItem"},
    {ATSPI_ROLE_MENU_ITEM, "AXMenuItem"},
    {ATSPI_ROLE_CHECK_MENU_ITEM, "AXMenuItem"},
    {ATSPI_ROLE_RADIO_MENU_ITEM, "AXMenuItem"},
    {ATSPI_ROLE_RADIO_BUTTON, "AXRadioButton"},
    {ATSPI_ROLE_TABLE_ROW, "AXRow"},
    {ATSPI_ROLE_LIST_ITEM, "AXRow"},
    {ATSPI_ROLE_TREE_ITEM, "AXRow"},
    {ATSPI_ROLE_SCROLL_PANE, "AXScrollArea"},
    {ATSPI_ROLE_SLIDER, "AXSlider"},
    {ATSPI_ROLE_LABEL, "AXStaticText"},
    {ATSPI_ROLE_STATIC, "AXStaticText"},
    {ATSPI_ROLE_CAPTION, "AXStaticText"},
    {ATSPI_ROLE_PAGE_TAB_LIST, "AXTabGroup"},
    {ATSPI_ROLE_TOOL_BAR, "AXToolbar"},
    {ATSPI_ROLE_PANEL, "AXGroup"},
    {ATSPI_ROLE_FILLER, "AXGroup"},
    {ATSPI_ROLE_SECTION, "AXGroup"},
    {ATSPI_ROLE_FRAME, "AXWindow"},
    {ATSPI_ROLE_WINDOW, "AXWindow"},
    {ATSPI_ROLE_DIALOG, "AXWindow"},
};

// Whether the element's application has left the bus: the library keeps answering from its caches for it.
bool isGone(AtspiAccessible* accessible)
{
    const AtspiApplication* application = ATSPI_OBJECT(accessible)->app;
    return !application || !application->bus;
}

std::optional<QString> roleName(AtspiAccessible* accessible)
{
    if (isGone(accessible))
        return std::nullopt;
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(accessible, &error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    // Qt gives single-line fields the text role too, marking only the multi-line ones.
    if (role == ATSPI_ROLE_TEXT)
        return QString::fromLatin1(hasState(accessible, ATSPI_STATE_MULTI_LINE) ? "AXTextArea" : "AXTextField");
    for (const auto& entry : roleNames) {
        if (entry.role == role)
            return QString::fromLatin1(entry.name);
    }
    gchar* name = atspi_role_get_name(role);
    const QString text = QString::fromUtf8(name ? name : "unknown");
    g_free(name);
    return text;
}

// The UTF-16 offset of a character offset (AT-SPI counts characters) into text.
qint64 utf16Offset(const QString& text, gint characters)
{
    qint64 offset = 0;
    for (gint i = 0; i < characters && offset < text.size(); ++i)
        offset += text.at(offset).isHighSurrogate() && offset + 1 < text.size() ? 2 : 1;
    return offset;
}

// The character offset (AT-SPI's count) of a UTF-16 offset into text.
gint characterOffset(const QString& text, qint64 utf16)
{
    gint characters = 0;
    for (qint64 offset = 0; offset < utf16 && offset < text.size(); ++characters)
        offset += text.at(offset).isHighSurrogate() && offset + 1 < text.size() ? 2 : 1;
    return characters;
}

// A rectangle AT-SPI gave, which the caller frees.
std::optional<QRectF> takeAtspiRect(AtspiRect* rect, GError* error)
{
    if (error) {
        g_error_free(error);
        g_free(rect);
        return std::nullopt;
    }
    if (!rect)
        return std::nullopt;
    const QRectF result(rect->x, rect->y, rect->width, rect->height);
    g_free(rect);
    return result;
}

class AtspiElement final : public DesktopAccessibility::Element {
public:
    explicit AtspiElement(AccessiblePtr accessible) : m_accessible(accessible.release()) { }

    std::optional<QString> role() override
    {
        return reading([this] { return roleName(m_accessible.get()); });
    }
    std::optional<QString> subrole() override
    {
        return reading([this]() -> std::optional<QString> {
            if (isPassword())
                return QStringLiteral("AXSecureTextField");
            return std::nullopt;
        });
    }
    std::optional<QString> stringValue() override
    {
        return reading([this] { return readStringValue(); });
    }
    std::optional<TextRange> selectedTextRange() override
    {
        return reading([this] { return readSelectedTextRange(); });
    }
    std::optional<TextRange> visibleCharacterRange() override
    {
        // AT-SPI has no such query; callers take another range.
        return std::nullopt;
    }
    std::optional<bool> isValueSettable() override
    {
        return reading([this] { return readIsValueSettable(); });
    }
    QList<std::shared_ptr<DesktopAccessibility::Element>> children() override
    {
        return reading([this] { return readChildren(); });
    }
    std::optional<qint64> processId() override
    {
        return reading([this] { return readProcessId(); });
    }
    QString identity() override
    {
        // libatspi keeps one object per remote element while it is referenced.
        return QString::number(quintptr(m_accessible.get()));
    }
    std::optional<QRectF> boundsForRange(const TextRange& range) override
    {
        return reading([this, range] { return readBoundsForRange(range); });
    }
    std::optional<QRectF> frame() override
    {
        return reading([this] { return readFrame(); });
    }
    std::optional<qint64> numberOfCharacters() override
    {
        return reading([this] { return readNumberOfCharacters(); });
    }
    QStringList attributeNames() override
    {
        return reading([this] { return readAttributeNames(); });
    }

private:
    // A read on the AT-SPI thread, with the element's application kept there.
    template <typename Read>
    auto reading(Read read) -> decltype(read())
    {
        return onAtspiThread([this, read]() -> decltype(read()) {
            // An element whose application has gone reads as nothing: no role, no text, no children.
            if (isGone(m_accessible.get()))
                return {};
            keepApplicationOnAtspiThread(m_accessible.get());
            return read();
        });
    }

    // The reads themselves, on the AT-SPI thread.
    std::optional<QString> readStringValue()
    {
        // A password field is never read.
        if (isPassword())
            return std::nullopt;
        std::unique_ptr<AtspiText, Unref> text(atspi_accessible_get_text_iface(m_accessible.get()));
        if (!text)
            return std::nullopt;
        GError* error = nullptr;
        gchar* value = atspi_text_get_text(text.get(), 0, -1, &error);
        if (error) {
            g_error_free(error);
            return std::nullopt;
        }
        const QString result = QString::fromUtf8(value ? value : "");
        g_free(value);
        return result;
    }
    std::optional<TextRange> readSelectedTextRange()
    {
        if (isPassword())
            return std::nullopt;
        std::unique_ptr<AtspiText, Unref> text(atspi_accessible_get_text_iface(m_accessible.get()));
        if (!text)
            return std::nullopt;
        const QString content = readStringValue().value_or(QString());
        GError* error = nullptr;
        gint start = 0;
        gint end = 0;
        if (atspi_text_get_n_selections(text.get(), &error) > 0 && !error) {
            AtspiRange* range = atspi_text_get_selection(text.get(), 0, &error);
            if (range) {
                start = range->start_offset;
                end = range->end_offset;
                g_free(range);
            }
        } else {
            if (error) {
                g_error_free(error);
                error = nullptr;
            }
            start = end = atspi_text_get_caret_offset(text.get(), &error);
        }
        if (error) {
            g_error_free(error);
            return std::nullopt;
        }
        if (start < 0 || end < start)
            return std::nullopt;
        const qint64 location = utf16Offset(content, start);
        return TextRange{location, utf16Offset(content, end) - location};
    }
    std::optional<bool> readIsValueSettable()
    {
        std::unique_ptr<AtspiEditableText, Unref> editable(
            atspi_accessible_get_editable_text_iface(m_accessible.get()));
        // A read-only text field reports both EDITABLE and READ_ONLY.
        return editable && hasState(m_accessible.get(), ATSPI_STATE_EDITABLE)
            && !hasState(m_accessible.get(), ATSPI_STATE_READ_ONLY);
    }
    QList<std::shared_ptr<DesktopAccessibility::Element>> readChildren()
    {
        QList<std::shared_ptr<DesktopAccessibility::Element>> list;
        GError* error = nullptr;
        const gint count = atspi_accessible_get_child_count(m_accessible.get(), &error);
        if (error) {
            g_error_free(error);
            return list;
        }
        for (gint i = 0; i < count; ++i) {
            if (AccessiblePtr child{atspi_accessible_get_child_at_index(m_accessible.get(), i, nullptr)})
                list.append(std::make_shared<AtspiElement>(std::move(child)));
        }
        return list;
    }
    std::optional<qint64> readProcessId()
    {
        GError* error = nullptr;
        const guint pid = atspi_accessible_get_process_id(m_accessible.get(), &error);
        if (error) {
            g_error_free(error);
            return std::nullopt;
        }
        return qint64(pid);
    }
    std::optional<QRectF> readBoundsForRange(const TextRange& range)
    {
        // Where a password's characters lie would tell its length.
        if (isPassword() || range.location < 0 || range.length < 0)
            return std::nullopt;
        std::unique_ptr<AtspiText, Unref> text(atspi_accessible_get_text_iface(m_accessible.get()));
        if (!text)
            return std::nullopt;
        const QString content = readStringValue().value_or(QString());
        const gint start = characterOffset(content, range.location);
        const gint end = characterOffset(content, range.location + range.length);
        GError* error = nullptr;
        AtspiRect* rect = atspi_text_get_range_extents(text.get(), start, end, ATSPI_COORD_TYPE_SCREEN, &error);
        return takeAtspiRect(rect, error);
    }
    std::optional<QRectF> readFrame()
    {
        std::unique_ptr<AtspiComponent, Unref> component(atspi_accessible_get_component_iface(m_accessible.get()));
        if (!component)
            return std::nullopt;
        GError* error = nullptr;
        AtspiRect* rect = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, &error);
        return takeAtspiRect(rect, error);
    }
    std::optional<qint64> readNumberOfCharacters()
    {
        std::unique_ptr<AtspiText, Unref> text(atspi_accessible_get_text_iface(m_accessible.get()));
        if (!text)
            return std::nullopt;
        GError* error = nullptr;
        const gint count = atspi_text_get_character_count(text.get(), &error);
        if (error) {
            g_error_free(error);
            return std::nullopt;
        }
        return qint64(count);
    }
    QStringList readAttributeNames()
    {
        QStringList names{QStringLiteral("AXRole"), QStringLiteral("AXChildren")};
        if (std::unique_ptr<AtspiComponent, Unref> component{atspi_accessible_get_component_iface(m_accessible.get())})
            names << QStringLiteral("AXPosition") << QStringLiteral("AXSize") << QStringLiteral("AXFrame");
        if (std::unique_ptr<AtspiText, Unref> text{atspi_accessible_get_text_iface(m_accessible.get())}) {
            names << QStringLiteral("AXNumberOfCharacters") << QStringLiteral("AXBoundsForRange");
            if (!isPassword())
                names << QStringLiteral("AXValue") << QStringLiteral("AXSelectedTextRange");
        }
        return names;
    }

    bool isPassword() { return atspi_accessible_get_role(m_accessible.get(), nullptr) == ATSPI_ROLE_PASSWORD_TEXT; }

    std::unique_ptr<AtspiAccessible, UnrefOnAtspiThread> m_accessible;
};

bool ensureAtspi()
{
    // atspi_init answers 0 the first time and 1 when it already ran; either is fine. 2 means the
    // accessibility bus cannot be reached, and any later AT-SPI call would then abort the process.
    static const bool ready = [] {
        const int result = atspi_init();
        if (result != 0 && result != 1)
            return false;
        // The library's messages are handled by this thread's event loop, not the main thread's.
        if (GMainContext* context = g_main_context_get_thread_default()) {
            atspiMainContext = context;
            atspi_set_main_context(context);
        }
        // A newly started application gets no longer than any other: a hung one must not hold the thread
        // for the bus's default of 25 s per call.
        atspi_set_timeout(callTimeoutMs, 0);
        return true;
    }();
    return ready;
}

// The application with this pid on the accessibility bus, if it is there.
AccessiblePtr applicationAccessibleOf(qint64 pid)
{
    if (!ensureAtspi())
        return nullptr;
    AccessiblePtr desktop(atspi_get_desktop(0));
    if (!desktop)
        return nullptr;
    const gint count = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (gint i = 0; i < count; ++i) {
        AccessiblePtr application(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
        if (!application)
            continue;
        keepApplicationOnAtspiThread(application.get());
        GError* error = nullptr;
        const guint applicationPid = atspi_accessible_get_process_id(application.get(), &error);
        if (error) {
            g_error_free(error);
            continue;
        }
        if (qint64(applicationPid) == pid)
            return application;
    }
    return nullptr;
}

// The focused element of the application with this pid on the accessibility bus, if it has one.
AccessiblePtr focusedAccessibleOf(qint64 pid)
{
    AccessiblePtr application = applicationAccessibleOf(pid);
    if (!application)
        return nullptr;
    WalkBudget budget;
    return findFocused(application.get(), budget);
}

QString accessibleName(AtspiAccessible* accessible)
{
    gchar* name = atspi_accessible_get_name(accessible, nullptr);
    const QString text = name ? QString::fromUtf8(name) : QString();
    g_free(name);
    return text;
}

// The first showing web document under a window, within the budget.
AccessiblePtr findWebDocument(AtspiAccessible* root, WalkBudget& budget)
{
    if (!budget.take())
        return nullptr;
    if (atspi_accessible_get_role(root, nullptr) == ATSPI_ROLE_DOCUMENT_WEB) {
        g_object_ref(root);
        return AccessiblePtr(root);
    }
    const gint count = atspi_accessible_get_child_count(root, nullptr);
    for (gint i = 0; i < count && budget.left(); ++i) {
        AccessiblePtr child(atspi_accessible_get_child_at_index(root, i, nullptr));
        if (!child || !hasState(child.get(), ATSPI_STATE_SHOWING))
            continue;
        if (AccessiblePtr found = findWebDocument(child.get(), budget))
            return found;
    }
    return nullptr;
}

// The page a browser window shows: its title and the address its document gives as "DocURL".
struct AccessiblePage {
    QString title;
    QString url;
};

std::optional<AccessiblePage> pageOfWindow(AtspiAccessible* window)
{
    WalkBudget budget;
    AccessiblePtr document = findWebDocument(window, budget);
    if (!document)
        return std::nullopt;
    AtspiDocument* asDocument = atspi_accessible_get_document_iface(document.get());
    if (!asDocument)
        return std::nullopt;
    gchar* url = atspi_document_get_document_attribute_value(asDocument, const_cast<gchar*>("DocURL"), nullptr);
    g_object_unref(asDocument);
    AccessiblePage page{accessibleName(document.get()), url ? QString::fromUtf8(url) : QString()};
    g_free(url);
    return page;
}

std::optional<DesktopAccessibility::FocusedElement> readFocusedElement(qint64 pid)
{
    AccessiblePtr focused = focusedAccessibleOf(pid);
    if (!focused)
        return std::nullopt;
    // A read-only text field reports both EDITABLE and READ_ONLY.
    const bool settable
        = hasState(focused.get(), ATSPI_STATE_EDITABLE) && !hasState(focused.get(), ATSPI_STATE_READ_ONLY);
    return DesktopAccessibility::FocusedElement{settable};
}

std::optional<BrowserWindows::Window> readFocusedAccessibleWindow(qint64 pid)
{
    AccessiblePtr application = applicationAccessibleOf(pid);
    if (!application)
        return std::nullopt;
    const gint count = atspi_accessible_get_child_count(application.get(), nullptr);
    for (gint i = 0; i < count; ++i) {
        AccessiblePtr window(atspi_accessible_get_child_at_index(application.get(), i, nullptr));
        if (!window || !hasState(window.get(), ATSPI_STATE_ACTIVE))
            continue;
        const QString title = accessibleName(window.get());
        if (title.trimmed().isEmpty())
            return std::nullopt;
        const std::optional<AccessiblePage> page = pageOfWindow(window.get());
        std::optional<QString> url;
        if (page && !page->url.trimmed().isEmpty())
            url = page->url;
        return BrowserWindows::Window{std::nullopt, title, url};
    }
    return std::nullopt;
}

std::optional<QString> readWindowSnapshots(qint64 pid)
{
    AccessiblePtr application = applicationAccessibleOf(pid);
    if (!application)
        return std::nullopt;
    const QString field(QChar(0x1f));
    const QString record(QChar(0x1e));
    QString text;
    const gint count = atspi_accessible_get_child_count(application.get(), nullptr);
    for (gint i = 0; i < count; ++i) {
        AccessiblePtr window(atspi_accessible_get_child_at_index(application.get(), i, nullptr));
        if (!window)
            continue;
        const std::optional<AccessiblePage> page = pageOfWindow(window.get());
        if (!page || page->url.isEmpty())
            continue;
        // Accessibility numbers no windows: the id stays empty, as the records allow.
        text += QString() + field + accessibleName(window.get()) + field + page->title + field + page->url + record;
    }
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

void LinuxDesktopAccessibility::setWalkTimeLimit(std::chrono::milliseconds limit)
{
    walkTimeLimitMs = limit.count();
}

bool LinuxDesktopAccessibility::accessibilityBusEnabled()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusInterface properties(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), bus);
    const QDBusReply<QDBusVariant> reply
        = properties.call(QStringLiteral("Get"), QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"));
    return reply.isValid() && reply.value().variant().toBool();
}

LinuxDesktopAccessibility::LinuxDesktopAccessibility(QString statusService) : m_status(std::move(statusService)) { }

bool LinuxDesktopAccessibility::isProcessTrusted()
{
    // The status watch hears of every change the launcher announces; asking again covers one that was missed.
    m_status.refresh();
    return m_status.enabled();
}

QCoro::Task<bool> LinuxDesktopAccessibility::isProcessTrustedWithin(std::chrono::milliseconds limit)
{
    m_status.refresh();
    return m_status.enabledWithin(limit);
}

std::optional<qint64> LinuxDesktopAccessibility::frontmostApplicationPid()
{
    return x11ActiveWindowPid();
}

std::shared_ptr<DesktopAccessibility::Element> LinuxDesktopAccessibility::focusedAccessible()
{
    const std::optional<qint64> pid = frontmostApplicationPid();
    if (!pid)
        return nullptr;
    return focusedAccessible(*pid);
}

std::shared_ptr<DesktopAccessibility::Element> LinuxDesktopAccessibility::focusedAccessible(qint64 pid)
{
    // Our own accessibility tree answers on our own main thread, which may be the one waiting.
    if (pid == QCoreApplication::applicationPid())
        return nullptr;
    return onAtspiThread([pid]() -> std::shared_ptr<DesktopAccessibility::Element> {
        if (AccessiblePtr focused = focusedAccessibleOf(pid))
            return std::make_shared<AtspiElement>(std::move(focused));
        return nullptr;
    });
}

std::optional<DesktopAccessibility::FocusedElement> LinuxDesktopAccessibility::focusedElement(qint64 pid)
{
    return onAtspiThread([pid] { return readFocusedElement(pid); });
}

std::optional<BrowserWindows::Window> LinuxBrowserWindows::focusedAccessibleWindow(qint64 pid)
{
    return onAtspiThread([pid] { return readFocusedAccessibleWindow(pid); });
}

std::optional<QString> LinuxBrowserWindows::windowSnapshots(qint64 pid)
{
    return onAtspiThread([pid] { return readWindowSnapshots(pid); });
}

} // namespace orvix

// Entry point of the platform layers' tests. Besides running the tests, this binary is started again by
// some of them as a launch of the application, as far as settling the single instance or holding the
// application's bus name goes, or as another desktop application whose focused text field they read through
// the accessibility bus, or as one that has stopped answering, or as a plain X client, or as the system's locale
// service that a desktop session's compositor takes its keyboard layouts from.
#include "DBusApplicationBusName.h"
#include "PrivateUserFolders.h"
#include "SingleInstanceGuard.h"
#include "TestSupport.h"
#include "UnresponsiveApplicationFixture.h"
#include "WaylandKeyboardFixture.h"
#include "X11ClientFixture.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <poll.h>
#include <unistd.h>

namespace {

constexpr const char* instanceLauncherOption = "--instance-launcher=";
constexpr const char* textFieldFixtureOption = "--text-field-fixture=";
constexpr const char* unresponsiveApplicationOption = "--unresponsive-application-fixture";
constexpr const char* busNameLauncherOption = "--bus-name-launcher=";
constexpr const char* x11ClientFixtureOption = "--x11-client-fixture=";
constexpr const char* waylandKeyboardFixtureOption = "--wayland-keyboard-fixture";
constexpr const char* localeServiceFixtureOption = "--locale-service-fixture=";

void say(const QString& line)
{
    std::printf("%s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

// Reads up to the end of a line from the standard input; false at its end.
bool readInputLine()
{
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) == 1) {
        if (c == '\n')
            return true;
    }
    return false;
}

// Says "ready", then waits for a line on its input, so that the test can let two launches loose at the
// same moment. Then says "primary" and serves until its input closes (saying "received <links>" for each
// hand-over), or hands "orvix://launch" over and says "forwarded", or says "failed: <why>".
int runInstanceLauncher(const QString& socketPath)
{
    orvix::SingleInstanceGuard guard(socketPath);
    say(QStringLiteral("ready"));
    if (!readInputLine())
        return 2;
    if (guard.tryBecomePrimary()) {
        QObject::connect(&guard, &orvix::SingleInstanceGuard::argumentsReceived,
            [](const QStringList& arguments) { say(QStringLiteral("received ") + arguments.join(' ')); });
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, [&input] {
            char c = 0;
            if (::read(STDIN_FILENO, &c, 1) <= 0) {
                input.setEnabled(false);
                QCoreApplication::quit();
            }
        });
        say(QStringLiteral("primary"));
        return QCoreApplication::exec();
    }
    if (!guard.failure().isEmpty()) {
        say(QStringLiteral("failed: ") + guard.failure());
        return 1;
    }
    // Generous: the other launch may be slow to start listening on a busy machine.
    const auto handOver = guard.forwardToPrimary({QStringLiteral("orvix://launch")}, 30000);
    say(handOver.delivered ? QStringLiteral("forwarded") : QStringLiteral("failed: ") + handOver.failure);
    return handOver.delivered ? 0 : 1;
}

// Asks for the bus name as a launch of the application does, and says "owned", "held elsewhere" or
// "unavailable". Holds what it got until its input closes.
int runBusNameLauncher(const QString& name)
{
    orvix::DBusApplicationBusName busName(QDBusConnection::sessionBus(), name);
    switch (busName.request()) {
    case orvix::ApplicationBusName::Ownership::owned:
        say(QStringLiteral("owned"));
        break;
    case orvix::ApplicationBusName::Ownership::heldElsewhere:
        say(QStringLiteral("held elsewhere"));
        break;
    case orvix::ApplicationBusName::Ownership::unavailable:
        say(QStringLiteral("unavailable"));
        break;
    }
    while (readInputLine()) { }
    return 0;
}

// The clipboard's text read on an X connection of its own, kept for the process's life (so one X client all along),
// as programs do that read the clipboard apart from their windows' connection; nothing when no owner gives it within
// 10 s.
std::optional<QByteArray> readClipboardOnAConnectionOfItsOwn()
{
    static xcb_connection_t* const connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return std::nullopt;
    const auto atom = [](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_NONE);
        std::free(reply);
        return value;
    };
    static const xcb_atom_t clipboard = atom("CLIPBOARD");
    static const xcb_atom_t utf8 = atom("UTF8_STRING");
    static const xcb_atom_t property = atom("_ORVIX_FIXTURE_CLIPBOARD");
    static const xcb_window_t window = [] {
        const xcb_window_t id = xcb_generate_id(connection);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, id, screen->root, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        return id;
    }();
    xcb_convert_selection(connection, window, clipboard, utf8, property, XCB_CURRENT_TIME);
    xcb_flush(connection);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < giveUp) {
        pollfd ready{xcb_get_file_descriptor(connection), POLLIN, 0};
        ::poll(&ready, 1, 100);
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const bool answer = (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
            const bool given = answer && reinterpret_cast<xcb_selection_notify_event_t*>(event)->property != XCB_NONE;
            std::free(event);
            if (!answer)
                continue;
            if (!given)
                return std::nullopt;
            xcb_get_property_reply_t* reply = xcb_get_property_reply(connection,
                xcb_get_property(connection, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr);
            std::optional<QByteArray> text;
            if (reply)
                text = QByteArray(
                    static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
            std::free(reply);
            return text;
        }
        if (xcb_connection_has_error(connection))
            return std::nullopt;
    }
    return std::nullopt;
}

// A line edit whose paste reads the clipboard through `readClipboardOnAConnectionOfItsOwn`.
class LineEditReadingOnAConnectionOfItsOwn final : public QLineEdit {
public:
    void pasteFromItsOwnConnection()
    {
        if (const std::optional<QByteArray> text = readClipboardOnAConnectionOfItsOwn())
            insert(QString::fromUtf8(*text));
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->matches(QKeySequence::Paste)) {
            pasteFromItsOwnConnection();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

// The accessible side of a line edit whose application reports every character's bounds where the text cannot
// be, as some do for a one-line selection: a line 18 px high starting left of the screen, wider than it, some lines
// away from the field towards the screen's middle. All else it reports as a line edit does.
class StrayTextBoundsAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit StrayTextBoundsAccessible(QLineEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) { }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.selectableText = true;
        return state;
    }
    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Value ? edit()->text() : QAccessibleWidget::text(kind);
    }

    void selection(int index, int* start, int* end) const override
    {
        const bool selected = index == 0 && edit()->hasSelectedText();
        *start = selected ? edit()->selectionStart() : 0;
        *end = selected ? edit()->selectionEnd() : 0;
    }
    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { edit()->deselect(); }
    void setSelection(int, int start, int end) override { edit()->setSelection(start, end - start); }
    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
    QString text(int start, int end) const override { return edit()->text().mid(start, end - start); }
    int characterCount() const override { return int(edit()->text().size()); }
    QRect characterRect(int) const override
    {
        const QRect field(edit()->mapToGlobal(QPoint(0, 0)), edit()->size());
        const QRect screen = edit()->screen()->geometry();
        const int away = field.center().y() < screen.center().y() ? 293 : -293;
        return {screen.left() - 266, field.top() + away, screen.width() + 727, 18};
    }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override { }
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = offset;
        *end = offset;
        return {};
    }

private:
    QLineEdit* edit() const { return static_cast<QLineEdit*>(widget()); }
};

constexpr const char* strayTextBoundsName = "strayTextBoundsField";

QAccessibleInterface* strayTextBoundsFactory(const QString&, QObject* object)
{
    auto* edit = qobject_cast<QLineEdit*>(object);
    return edit && edit->objectName() == QLatin1String(strayTextBoundsName) ? new StrayTextBoundsAccessible(edit)
                                                                            : nullptr;
}

// A window with one focused text field, by mode: "editable" (a line edit holding "fixture", the caret at
// its end), "read-only", "password" (holding "secret"), "selected" (a line edit holding "fixture text"
// with "text" selected), "stray-selection-bounds" (as "selected", its characters' bounds reported
// far from the field: StrayTextBoundsAccessible), "text-edit" (two lines, "second" selected), "own-connection" (as
// "editable", its paste reading the clipboard on an X connection of its own) or "no-field" (a button alone, which takes
// no paste). Says "ready" once the field has focus and "text <its text, newlines as \n>" whenever its text changes. The
// line "copy <text>" on its input puts that text on the clipboard, as a user's copy in another application; "paste", in
// "own-connection", pastes as its paste key does, focused or not. Runs until killed.
int runTextFieldFixture(int argc, char** argv, const char* mode)
{
    QApplication app(argc, argv);
    const auto sayText = [](QString text) { say(QStringLiteral("text ") + text.replace('\n', QLatin1String("\\n"))); };
    QWidget* field = nullptr;
    LineEditReadingOnAConnectionOfItsOwn* ownConnection = nullptr;
    if (std::strcmp(mode, "no-field") == 0) {
        field = new QPushButton(QStringLiteral("No text here"));
    } else if (std::strcmp(mode, "text-edit") == 0) {
        auto* edit = new QTextEdit;
        edit->setPlainText(QStringLiteral("first line\nsecond line"));
        QTextCursor cursor = edit->textCursor();
        cursor.setPosition(11);
        cursor.setPosition(17, QTextCursor::KeepAnchor);
        edit->setTextCursor(cursor);
        QObject::connect(edit, &QTextEdit::textChanged, edit, [edit, sayText] { sayText(edit->toPlainText()); });
        field = edit;
    } else {
        auto* line = std::strcmp(mode, "own-connection") == 0 ? ownConnection = new LineEditReadingOnAConnectionOfItsOwn
                                                              : new QLineEdit;
        line->setReadOnly(std::strcmp(mode, "read-only") == 0);
        if (std::strcmp(mode, "stray-selection-bounds") == 0) {
            // Named before its text is set, the first change the accessibility bridge is told of, so that its
            // accessible side is the stray one; in the screen's upper left, so that the stray bounds lie lines
            // below it and across the whole screen.
            QAccessible::installFactory(strayTextBoundsFactory);
            line->setObjectName(QLatin1String(strayTextBoundsName));
            line->move(60, 100);
        }
        if (std::strcmp(mode, "password") == 0) {
            line->setEchoMode(QLineEdit::Password);
            line->setText(QStringLiteral("secret"));
        } else if (std::strcmp(mode, "selected") == 0 || std::strcmp(mode, "stray-selection-bounds") == 0) {
            line->setText(QStringLiteral("fixture text"));
            line->setSelection(8, 4);
        } else {
            line->setText(QStringLiteral("fixture"));
        }
        QObject::connect(line, &QLineEdit::textChanged, line, sayText);
        field = line;
    }
    std::unique_ptr<QWidget> owner(field);
    field->show();
    field->activateWindow();
    field->setFocus();
    auto poll = new QTimer(field);
    QObject::connect(poll, &QTimer::timeout, field, [field, poll] {
        if (!field->hasFocus())
            return;
        poll->stop();
        say(QStringLiteral("ready"));
    });
    poll->start(20);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &input, [&input, &pending, ownConnection] {
        char c = 0;
        if (::read(STDIN_FILENO, &c, 1) <= 0) {
            input.setEnabled(false);
            return;
        }
        if (c != '\n') {
            pending.append(c);
            return;
        }
        if (pending.startsWith("copy "))
            QGuiApplication::clipboard()->setText(QString::fromUtf8(pending.mid(5)));
        if (pending == "paste" && ownConnection)
            ownConnection->pasteFromItsOwnConnection();
        pending.clear();
    });
    return QApplication::exec();
}

} // namespace

// systemd's locale service (org.freedesktop.locale1) as far as a compositor asks it: the X11 layouts, no variants
// or options, all its properties at once. mutter without GNOME Shell builds its keymap from them at start.
class StandInLocaleService final : public QDBusVirtualObject {
public:
    explicit StandInLocaleService(QString layouts) : m_layouts(std::move(layouts)) { }
    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"org.freedesktop.DBus.Properties\"><method name=\"GetAll\">"
                              "<arg name=\"interface\" type=\"s\" direction=\"in\"/>"
                              "<arg name=\"properties\" type=\"a{sv}\" direction=\"out\"/></method></interface>");
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.DBus.Properties")
            || message.member() != QLatin1String("GetAll"))
            return false;
        const QVariantMap properties{{QStringLiteral("X11Layout"), m_layouts},
            {QStringLiteral("X11Variant"), QString()}, {QStringLiteral("X11Options"), QString()}};
        connection.send(message.createReply(QVariant::fromValue(properties)));
        // The compositor asks once, at its start; the service is started again for anyone asking later. Called on
        // the bus's own thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        return true;
    }

private:
    QString m_layouts;
};

// Serves the stand-in locale service on the bus that started it, until it has answered or for 30 s.
int runLocaleServiceFixture(const QString& layouts)
{
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::ActivationBus, QStringLiteral("starter"));
    StandInLocaleService service(layouts);
    if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/locale1"), &service)
        || !bus.registerService(QStringLiteral("org.freedesktop.locale1")))
        return 1;
    // Whatever happens, it is gone after that: its output is the test's, which waits for it.
    ::alarm(30);
    return QCoreApplication::exec();
}

int main(int argc, char** argv)
{
    // Formatting tests pin these; nothing may depend on the machine's own.
    qputenv("TZ", "UTC");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The one role with widgets makes its own application object.
    if (argc == 2 && std::strcmp(argv[1], waylandKeyboardFixtureOption) == 0)
        return orvix::test::runWaylandKeyboardFixture();
    if (argc == 2 && std::strncmp(argv[1], textFieldFixtureOption, std::strlen(textFieldFixtureOption)) == 0)
        return runTextFieldFixture(argc, argv, argv[1] + std::strlen(textFieldFixtureOption));
    QCoreApplication app(argc, argv);
    if (argc == 2 && std::strncmp(argv[1], instanceLauncherOption, std::strlen(instanceLauncherOption)) == 0)
        return runInstanceLauncher(QString::fromLocal8Bit(argv[1] + std::strlen(instanceLauncherOption)));
    if (argc == 2 && std::strncmp(argv[1], busNameLauncherOption, std::strlen(busNameLauncherOption)) == 0)
        return runBusNameLauncher(QString::fromLocal8Bit(argv[1] + std::strlen(busNameLauncherOption)));
    if (argc == 2 && std::strncmp(argv[1], x11ClientFixtureOption, std::strlen(x11ClientFixtureOption)) == 0)
        return orvix::test::runX11ClientFixture(argv[1] + std::strlen(x11ClientFixtureOption));
    if (argc == 2 && std::strncmp(argv[1], localeServiceFixtureOption, std::strlen(localeServiceFixtureOption)) == 0)
        return runLocaleServiceFixture(QString::fromLocal8Bit(argv[1] + std::strlen(localeServiceFixtureOption)));
    if (argc == 2 && std::strcmp(argv[1], unresponsiveApplicationOption) == 0)
        return orvix::test::runUnresponsiveApplicationFixture();
    // The tests' own folders; the roles above, started by the tests, share them through the environment.
    orvix::test::defaultToTheBuildsCheckout();
    const orvix::test::PrivateUserFolders userFolders;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

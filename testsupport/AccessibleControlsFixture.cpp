// A small Qt Quick window of controls for the accessibility-bus client's tests, in a process of its own as the
// application under test always is. It says on its standard output what its window did, one line each:
// "ready" after each first frame, "pressed Save", "clicked Plain", "checked true|false", "text <text>",
// "tab <index>", "item <name>". The line "recreate" on its input makes its window anew (and says "ready"
// again); `--bus-name=NAME` makes it own NAME on the session bus. The button Hold's "Press" says "holding Hold"
// and keeps the main thread in its handler until the line "release" comes, then says "released Hold": a
// handler that takes as long as the test likes.
#include <QDBusConnection>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSocketNotifier>

#include <cstdio>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace {

constexpr char controls[] = R"(
import QtQuick
import QtQuick.Controls
Window {
    width: 320; height: 420; visible: true
    Column {
        // Qt 6.4's Button does nothing on the accessibility bus's "Press" unless its QML says what it means.
        Button { text: "Save"; Accessible.onPressAction: clicked(); onClicked: console.log("pressed Save") }
        Button { text: "Plain"; onClicked: console.log("clicked Plain") }
        Button { text: "Hold"; Accessible.onPressAction: holder.hold() }
        CheckBox { text: "Loud"; onCheckedChanged: console.log("checked " + checked) }
        TextField { width: 300; Accessible.name: "Title"; onTextChanged: console.log("text " + text) }
        TabBar {
            TabButton { text: "One" }
            TabButton { text: "Two" }
            onCurrentIndexChanged: console.log("tab " + currentIndex)
        }
        ListView {
            width: 300; height: 100
            model: ["Alpha", "Beta"]
            delegate: ItemDelegate { text: modelData; onClicked: console.log("item " + modelData) }
        }
    }
}
)";

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// What the QML says goes to the test; Qt's own messages to the standard error as usual.
void report(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && std::strcmp(context.category, "qml") == 0 && type == QtDebugMsg) {
        say(qUtf8Printable(message));
        return;
    }
    std::fprintf(stderr, "%s\n", qUtf8Printable(message));
}

// Holds the main thread in a press's handler until the test says "release", reading the input itself.
class ControlsFixtureHolder : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void hold()
    {
        say("holding Hold");
        QByteArray line;
        char c = 0;
        while (::read(STDIN_FILENO, &c, 1) == 1) {
            if (c != '\n') {
                line += c;
                continue;
            }
            if (line == "release")
                break;
            line.clear();
        }
        say("released Hold");
    }
};

// The window, made anew on each call; "ready" once it has drawn its first frame, so that it is on the screen.
std::unique_ptr<QQmlApplicationEngine> showWindow()
{
    static ControlsFixtureHolder holder;
    auto engine = std::make_unique<QQmlApplicationEngine>();
    engine->rootContext()->setContextProperty(QStringLiteral("holder"), &holder);
    engine->loadData(controls);
    auto* window
        = engine->rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine->rootObjects().first());
    if (!window) {
        std::fprintf(stderr, "the window did not load\n");
        std::exit(1);
    }
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [] { say("ready"); },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    return engine;
}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(report);
    QGuiApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        constexpr const char* busNameOption = "--bus-name=";
        if (std::strncmp(argv[i], busNameOption, std::strlen(busNameOption)) == 0
            && !QDBusConnection::sessionBus().registerService(
                QString::fromUtf8(argv[i] + std::strlen(busNameOption)))) {
            std::fprintf(stderr, "cannot own the bus name\n");
            return 1;
        }
    }
    std::unique_ptr<QQmlApplicationEngine> engine = showWindow();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray line;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char c = 0;
        if (::read(STDIN_FILENO, &c, 1) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        if (c != '\n') {
            line += c;
            return;
        }
        if (line == "recreate") {
            engine.reset();
            engine = showWindow();
        }
        line.clear();
    });
    return QGuiApplication::exec();
}

#include "AccessibleControlsFixture.moc"

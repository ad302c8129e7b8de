#include "WebChannelProbe.h"
#include "WebEngineEnvironment.h"

#include "TestSupport.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlError>
#include <QQuickWindow>
#include <QWebChannel>

#include <gtest/gtest.h>

#include <optional>

using namespace orvix;

namespace {

// The engine's helper processes that this process has started (QtWebEngineProcess: Chromium's zygote and,
// through it, the renderers).
int webEngineHelpers()
{
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    int helpers = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid …": the name may hold spaces and brackets, so the fields are read after its last ')'.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2 || fields[1] != self)
            continue;
        // By its executable: Chromium rewrites its processes' command lines.
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry))
                .symLinkTarget()
                .endsWith(QLatin1String("QtWebEngineProcess")))
            ++helpers;
    }
    return helpers;
}

// Whether the engine's library is mapped into this process.
bool webEngineLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore.so");
}

// What the engine had done when the run began, before any test: a test before this one may load it in the same
// process.
struct WebEngineAtStart : ::testing::Environment {
    void SetUp() override
    {
        loaded = webEngineLoaded();
        helpers = webEngineHelpers();
    }
    bool loaded = true;
    int helpers = -1;
};
WebEngineAtStart* const webEngineAtStart
    = static_cast<WebEngineAtStart*>(::testing::AddGlobalTestEnvironment(new WebEngineAtStart));

} // namespace

TEST(WebEngineSmokeTest, APageFromTheResourcesSendsAValueOverTheWebChannel)
{
    // Set up before the application object, yet nothing of the engine was loaded when the run began (a QML file
    // importing it loads it), and nothing ran until a window showed a web view.
    EXPECT_FALSE(webEngineAtStart->loaded);
    EXPECT_EQ(webEngineAtStart->helpers, 0);

    QQmlApplicationEngine engine;
    QList<QQmlError> warnings;
    QObject::connect(&engine, &QQmlEngine::warnings, [&warnings](const QList<QQmlError>& more) { warnings << more; });
    engine.load(QUrl(QStringLiteral("qrc:/webengine-smoke/SmokeWindow.qml")));
    ASSERT_EQ(engine.rootObjects().size(), 1);
    EXPECT_TRUE(webEngineLoaded());
    auto* channel = engine.rootObjects().first()->findChild<QWebChannel*>(QStringLiteral("channel"));
    ASSERT_TRUE(channel);
    // Registered before the page can have loaded: its renderer is another process, started from this event loop.
    test::WebChannelProbe probe;
    channel->registerObject(QStringLiteral("probe"), &probe);

    ASSERT_TRUE(test::waitUntil([&] { return !probe.reports.isEmpty(); })) << "the page never reported";
    EXPECT_EQ(probe.reports, QStringList{QStringLiteral("page saw: hello from C++")});
    // And the page is drawn in the window, by whichever renderer draws it (OpenGL, or Qt Quick's software one,
    // where the engine composites in software).
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    ASSERT_TRUE(window);
    QColor centre;
    EXPECT_TRUE(test::waitUntil([&] {
        const QImage image = window->grabWindow();
        centre = image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
        return centre == QColor(51, 102, 204);
    })) << "the page's background was not drawn: "
        << centre.name().toStdString();
    EXPECT_GE(webEngineHelpers(), 1);
    for (const QQmlError& warning : warnings)
        ADD_FAILURE() << warning.toString().toStdString();
}

TEST(WebEngineEnvironmentTest, TheSandboxIsSwitchedOffForRootOnly)
{
    const char* name = "QTWEBENGINE_DISABLE_SANDBOX";
    const std::optional<QByteArray> before
        = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    const struct {
        bool root;
        std::optional<QByteArray> given;
        std::optional<QByteArray> after;
    } cases[] = {
        {true, std::nullopt, "1"},
        {true, "0", "1"},
        {false, std::nullopt, std::nullopt},
        // An ordinary user's engine keeps its sandbox whatever it was started with.
        {false, "1", std::nullopt},
    };
    for (const auto& run : cases) {
        if (run.given)
            qputenv(name, *run.given);
        else
            qunsetenv(name);
        chooseWebEngineSandbox(run.root);
        const std::optional<QByteArray> after
            = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
        EXPECT_EQ(after, run.after) << (run.root ? "root" : "ordinary user");
    }
    if (before)
        qputenv(name, *before);
    else
        qunsetenv(name);
}

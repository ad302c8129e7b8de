// Entry point of the interface components' tests. What Qt WebEngine needs is said before the application object, as
// the executable does, in the processes that run a suite showing a web view (testsupport/WebViewSuites.h); without
// a display the tests render offscreen.
#include "SceneGraphSuites.h"
#include "WebEngineEnvironment.h"
#include "WebViewSuites.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "WebEngineSanitizerOptions.h"

int main(int argc, char** argv)
{
    qputenv("TZ", "UTC");
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Whatever the engine keeps (its caches, a profile, the certificate store) goes to a folder of this run,
    // never the user's.
    QTemporaryDir home;
    for (const char* name : {"HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
        const QString folder = home.filePath(QString::fromLatin1(name));
        QDir().mkpath(folder);
        qputenv(name, QFile::encodeName(folder));
    }
    ::testing::InitGoogleTest(&argc, argv);
    // The suites that test what OpenGL draws keep it (testsupport/SceneGraphSuites.h): the live transcript's
    // blurred words, the Wayland layer surface's offscreen renderer, and the wait for a laid-out frame against a
    // frame the render thread is still drawing (the software renderer draws on the main thread).
    orvix::test::drawAsTheApplicationDoes(
        {"LiveTranscriptQmlTest", "LayerSurfacePresenterDesktopTest", "LaidOutFrameTest"});
    orvix::prepareWebEngineEnvironment();
    // The suites whose tests show a web view.
    if (!orvix::test::mayShowWebViews({"WebEngineSmokeTest", "MarkdownEditorsWebViewTest", "KeyFiltersInAPageTest"}))
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, false);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

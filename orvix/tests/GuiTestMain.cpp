// Entry point of the application's tests: the shell needs a QApplication (tray, QML windows). Without a
// display the tests render offscreen. What Qt WebEngine needs is said before the application object, as the
// executable does, in the processes that run a suite whose windows show a web view (the notes of a transcript, a
// meeting or the preview): testsupport/WebViewSuites.h.
#include "PrivateUserFolders.h"
#include "SceneGraphSuites.h"
#include "TestSupport.h"
#include "WebEngineEnvironment.h"
#include "WebViewSuites.h"

#include <QApplication>
#include <QLocale>

#include <gtest/gtest.h>

#include "WebEngineSanitizerOptions.h"

int main(int argc, char** argv)
{
    qputenv("TZ", "UTC");
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    orvix::test::defaultToTheBuildsCheckout();
    const orvix::test::PrivateUserFolders userFolders;
    ::testing::InitGoogleTest(&argc, argv);
    // The suites that test what OpenGL draws keep it (testsupport/SceneGraphSuites.h): the pill on a Wayland layer
    // surface, drawn by an offscreen renderer.
    orvix::test::drawAsTheApplicationDoes({"MiniRecorderWindowTest"});
    orvix::prepareWebEngineEnvironment();
    // The suites whose tests load a web view, directly or through the application's windows (the editor's
    // prewarmed page, the notes).
    if (!orvix::test::mayShowWebViews(
            {"OrvixAppTest", "OrvixAppAccountTest", "OrvixAppKeysTest", "ThemeFeedTest", "MiniRecorderWindowTest",
                "SettingsScreenTest", "TranscribeFilesDesktopTest", "ToastManagerTest", "OnboardingWindowTest"}))
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, false);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}

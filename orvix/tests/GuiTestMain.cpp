// Entry point of the application's tests: the shell needs a QApplication (tray, QML windows). Without a
// display the tests render offscreen. What Qt WebEngine needs is said before the application object, as the
// executable does: the preview's notes show a web view.
#include "PrivateUserFolders.h"
#include "WebEngineEnvironment.h"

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
    const orvix::test::PrivateUserFolders userFolders;
    orvix::prepareWebEngineEnvironment();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// Entry point of the interface components' tests. What Qt WebEngine needs is said before the application object, as
// the executable does; without a display the tests render offscreen.
#include "WebEngineEnvironment.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Chromium inside Qt WebEngine deletes some of its objects with another size than they were made with, which the
// sanitizer build reports as a mismatch in code that is not ours; every other check stays on (the test run's own
// options come on top of these).
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif
#endif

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
    orvix::prepareWebEngineEnvironment();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

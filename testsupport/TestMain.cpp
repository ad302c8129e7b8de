// Test entry point: a Qt application object exists for the whole run so that
// event loops, timers and signals work in every test.
#include "PrivateUserFolders.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // Formatting tests pin these; nothing may depend on the machine's own.
    qputenv("TZ", "UTC");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    orvix::test::defaultToTheBuildsCheckout();
    const orvix::test::PrivateUserFolders userFolders;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

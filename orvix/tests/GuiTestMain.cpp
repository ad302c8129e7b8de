// Entry point of the application's tests: the shell needs a QApplication (tray, QML windows). Without a
// display the tests render offscreen.
#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

// Some tests start this binary again as another desktop application: a window with one focused text
// field (read-only with "read-only"), so that they can read a foreign application's focus through the
// accessibility bus. It prints "ready" once the field has focus and runs until it is killed.
constexpr const char* textFieldFixtureOption = "--text-field-fixture=";

int runTextFieldFixture(const char* mode)
{
    QLineEdit field;
    field.setReadOnly(std::strcmp(mode, "read-only") == 0);
    field.setText(QStringLiteral("fixture"));
    field.show();
    field.activateWindow();
    field.setFocus();
    auto poll = new QTimer(&field);
    QObject::connect(poll, &QTimer::timeout, &field, [&field, poll] {
        if (!field.hasFocus())
            return;
        poll->stop();
        std::printf("ready\n");
        std::fflush(stdout);
    });
    poll->start(20);
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("TZ", "UTC");
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication app(argc, argv);
    if (argc == 2 && std::strncmp(argv[1], textFieldFixtureOption, std::strlen(textFieldFixtureOption)) == 0)
        return runTextFieldFixture(argv[1] + std::strlen(textFieldFixtureOption));
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

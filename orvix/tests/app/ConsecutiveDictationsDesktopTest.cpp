// Two dictations in a row into another program's window, through the whole application: the second is put
// after the first with a space, not glued to it ("…oldest thosehad he…"), with the desktop's accessibility on
// (the field's text is read and fitted to) and off (only Orvix's own previous paste into that window is known).
// The targets are programs of Debian packages: a GTK text view (zenity) and a terminal (xterm with its own keys,
// which paste only the primary selection). The terminal follows the text view in the same desktop
// session, as a user goes from an editor to a terminal: the text view's copy (Ctrl+C) is the last change of the
// clipboard before the terminal's dictations (see the tests "ConsecutiveDictations*.InAPrivateDesktop").
#include "app/ConsecutiveDictations.h"
#include "settings/SettingsKeys.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::EndToEndFixture;
using orvix::test::ForeignWindowProcess;
using orvix::test::inPrivateDictationDesktop;

namespace {

// A user past the first run (so that the field around the caret is read when it can be), with the OpenAI key, in
// a mode whose speech goes to OpenAI and whose text is pasted as transcribed.
void startForTwoDictations(EndToEndFixture& f)
{
    ASSERT_NO_FATAL_FAILURE(f.prepareSpeech(QStringLiteral("the weather is nice today"), false));
    test::answerDictationsInPairs(f);
    f.makeApp(true);
    f.app->settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    test::chooseAsSpokenMode(f);
}

void dictateTwiceIntoATextView(bool accessibilityOn)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("zenity")).isEmpty()) << "run scripts/setup";
    if (accessibilityOn)
        test::enableAssistiveAccess();
    EndToEndFixture f;
    ASSERT_NO_FATAL_FAILURE(startForTwoDictations(f));
    EXPECT_EQ(f.app->permissions()->hasAccessibilityPermission(), accessibilityOn);
    ForeignWindowProcess view;
    ASSERT_TRUE(test::startTextView(f, view)) << "zenity's window could not be focused";

    test::dictateTwice(f);
    test::expectPairInTextView(view);
    EXPECT_EQ(f.provider.requests().size(), 2);
}

} // namespace

TEST(ConsecutiveDictationsDesktopTest, TwoDictationsIntoAGtkTextViewAreSeparatedByASpace)
{
    if (!inPrivateDictationDesktop() || !qEnvironmentVariableIsSet("ORVIX_CONSECUTIVE_DESKTOP"))
        GTEST_SKIP() << "runs in a desktop session of its own (ConsecutiveDictationsDesktopTest.InAPrivateDesktop)";
    dictateTwiceIntoATextView(true);
}

TEST(ConsecutiveDictationsAccessibilityOffTest, TwoDictationsIntoAGtkTextViewAreSeparatedByASpace)
{
    if (!inPrivateDictationDesktop() || !qEnvironmentVariableIsSet("ORVIX_ACCESSIBILITY_OFF_DESKTOP"))
        GTEST_SKIP()
            << "runs in a desktop session of its own (ConsecutiveDictationsAccessibilityOffTest.InAPrivateDesktop)";
    dictateTwiceIntoATextView(false);
}

TEST(ConsecutiveDictationsTerminalTest, TwoDictationsIntoATerminalAreSeparatedByASpace)
{
    if (!inPrivateDictationDesktop() || !qEnvironmentVariableIsSet("ORVIX_ACCESSIBILITY_OFF_DESKTOP"))
        GTEST_SKIP()
            << "runs in a desktop session of its own (ConsecutiveDictationsAccessibilityOffTest.InAPrivateDesktop)";
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty()) << "run scripts/setup";
    EndToEndFixture f;
    ASSERT_NO_FATAL_FAILURE(startForTwoDictations(f));
    const QString received = f.dir.filePath(QStringLiteral("terminal-input.txt"));
    ForeignWindowProcess terminal;
    ASSERT_TRUE(test::startTerminal(terminal, received)) << "xterm's window could not be focused";

    test::dictateTwice(f);
    test::expectPairInTerminal(received);
}

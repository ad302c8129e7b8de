// The session's keys from XWayland and the portal as one: a key the portal delivers itself is not reported a
// second time by XWayland (an X client's window with the focus sees it too), which would turn a tap into two.
#include "MergedGlobalInputEvents.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

constexpr quint32 mergedRightControl = 0xffe4;
constexpr quint32 mergedLetterA = 0x61;

QList<bool> mergedDowns(const QSignalSpy& keys, quint32 keysym)
{
    QList<bool> downs;
    for (const QList<QVariant>& key : keys) {
        if (key[0].toUInt() == keysym)
            downs.append(key[1].toBool());
    }
    return downs;
}

} // namespace

TEST(MergedGlobalInputEventsTest, AKeyThePortalDeliversIsItsAloneAndAPressPassedBeforeIsStillReleased)
{
    FakeGlobalInputEvents xwayland;
    FakeGlobalInputEvents portal;
    MergedGlobalInputEvents merged(xwayland, portal);
    QSignalSpy keys(&merged, &GlobalInputEvents::keyChanged);

    // Before the portal delivers the key, XWayland's press and release pass.
    xwayland.press(mergedRightControl);
    // Bound while the key is held: the release of the press that passed still passes.
    portal.delivered = {mergedRightControl};
    xwayland.release(mergedRightControl);
    EXPECT_EQ(mergedDowns(keys, mergedRightControl), (QList<bool>{true, false}));

    // A tap in an X client's window: XWayland's press and release, then the portal's activation, which comes
    // later. One tap comes out.
    keys.clear();
    xwayland.press(mergedRightControl);
    xwayland.release(mergedRightControl);
    portal.press(mergedRightControl);
    portal.release(mergedRightControl);
    EXPECT_EQ(mergedDowns(keys, mergedRightControl), (QList<bool>{true, false}));

    // Other keys, their repeats among them, pass as XWayland reports them.
    keys.clear();
    xwayland.press(mergedLetterA, QStringLiteral("a"));
    xwayland.press(mergedLetterA, QStringLiteral("a"));
    xwayland.release(mergedLetterA);
    EXPECT_EQ(mergedDowns(keys, mergedLetterA), (QList<bool>{true, true, false}));
    EXPECT_EQ(keys[0][2].toString(), "a");

    // No longer delivered (the portal's session gone): XWayland's report is the key again.
    keys.clear();
    portal.delivered.clear();
    xwayland.press(mergedRightControl);
    xwayland.release(mergedRightControl);
    EXPECT_EQ(mergedDowns(keys, mergedRightControl), (QList<bool>{true, false}));
}

TEST(MergedGlobalInputEventsTest, ThePortalsDictationShortcutPassesAsItselfAndTheUsersShortcutReachesBothSources)
{
    FakeGlobalInputEvents xwayland;
    FakeGlobalInputEvents portal;
    MergedGlobalInputEvents merged(xwayland, portal);
    QSignalSpy keys(&merged, &GlobalInputEvents::keyChanged);
    QSignalSpy dictation(&merged, &GlobalInputEvents::dictationShortcutChanged);
    portal.pressDictationShortcut(true, DictationShortcutRole::toggle);
    portal.pressDictationShortcut(false, DictationShortcutRole::toggle);
    ASSERT_EQ(dictation.size(), 2);
    EXPECT_EQ(dictation[0][0].value<DictationShortcutRole>(), DictationShortcutRole::toggle);
    EXPECT_TRUE(dictation[0][1].toBool());
    EXPECT_FALSE(dictation[1][1].toBool());
    EXPECT_TRUE(keys.isEmpty()) << "the desktop's shortcut is no key";

    const QList<DictationShortcutKey> shortcuts{
        {DictationShortcutRole::hold, {0xffe4, 0}}, {DictationShortcutRole::toggle, {0x20, 0x40000}}};
    merged.setDictationShortcuts(shortcuts);
    EXPECT_EQ(portal.dictationShortcuts, shortcuts);
    EXPECT_EQ(xwayland.dictationShortcuts, shortcuts);
}

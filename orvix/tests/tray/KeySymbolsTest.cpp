#include "tray/KeySymbols.h"
#include "dictation/GlobalShortcut.h"
#include "shortcuts/GlobalKeyEvent.h"
#include "tray/MenuBarController.h"

#include <gtest/gtest.h>

using namespace orvix;

TEST(KeySymbolsTest, TablesOfTheStoredVocabulary)
{
    EXPECT_EQ(modifierKeyInfo(55), modifierKeyInfo(54));
    EXPECT_EQ(modifierKeyInfo(55)->symbol, "⌘");
    EXPECT_EQ(modifierKeyInfo(63)->flag, GlobalShortcut::function);
    EXPECT_EQ(modifierKeyInfo(57), std::nullopt) << "Caps Lock is no modifier of a shortcut";
    EXPECT_EQ(modifierKeyTable().size(), 9);

    EXPECT_TRUE(isFunctionKey(64));
    EXPECT_FALSE(isFunctionKey(0));
    EXPECT_EQ(functionKeyCodes().size(), 19);
    EXPECT_EQ(specialKeyNames().size(), 34);
    EXPECT_EQ(specialKeyNames().value(36).size(), 2) << "the arrow and the text-style selector";
    EXPECT_EQ(specialKeyNames().value(80), "F19");
    EXPECT_EQ(specialKeyNames().value(122), "F1");
}

TEST(KeySymbolsTest, EveryStoredKeyMapsToQtAndX11AndBack)
{
    for (const KeyMapping& mapping : keyMappings()) {
        if (mapping.keysym != 0) {
            const auto code = keyCodeForKeysym(mapping.keysym);
            ASSERT_TRUE(code) << mapping.keyCode;
            EXPECT_EQ(keyMapping(*code)->qtKey, mapping.qtKey) << mapping.keyCode;
        }
        if (mapping.qtKey != Qt::Key_unknown) {
            const auto code = keyCodeForQtKey(mapping.qtKey);
            ASSERT_TRUE(code) << mapping.keyCode;
            EXPECT_EQ(keyMapping(*code)->keysym == 0, mapping.keysym == 0) << mapping.keyCode;
        }
    }
    // Every key the stored tables name has a mapping.
    for (auto it = specialKeyNames().begin(); it != specialKeyNames().end(); ++it)
        EXPECT_TRUE(keyMapping(it.key())) << it.key();
    EXPECT_EQ(keyCodeForQtKey(Qt::Key_V), 9);
    EXPECT_EQ(keyCodeForKeysym('V'), 9) << "an upper-case keysym is the same key";
    EXPECT_EQ(keyCodeForQtKey(Qt::Key_Backtab), 48);
    EXPECT_EQ(keyCodeForQtKey(Qt::Key_F5), 96);
    EXPECT_EQ(keyMapping(96)->keysym, 0xffc2u);
    EXPECT_EQ(keyCodeForQtKey(Qt::Key_unknown), std::nullopt);
    EXPECT_EQ(keyCodeForKeysym(0), std::nullopt);

    const quint64 flags = GlobalShortcut::command | GlobalShortcut::shift;
    EXPECT_EQ(qtModifiers(flags), Qt::MetaModifier | Qt::ShiftModifier);
    EXPECT_EQ(modifierFlags(qtModifiers(flags)), flags);
    EXPECT_EQ(qtModifiers(GlobalShortcut::function), Qt::NoModifier);
}

TEST(MenuKeyEquivalentTest, RulesForTheRecordToggle)
{
    struct Case {
        const char* name;
        std::optional<GlobalShortcut> shortcut;
        std::optional<MenuKeyEquivalent> expected;
    };
    const Case cases[] = {
        {"no shortcut", std::nullopt, std::nullopt},
        {"fn alone", GlobalShortcut{63, "fn", GlobalShortcut::function}, std::nullopt},
        {"lone right command", GlobalShortcut{54, "⌘", GlobalShortcut::command},
            MenuKeyEquivalent{"⌘", Qt::Key_unknown, {}}},
        {"letter", GlobalShortcut{9, "V", GlobalShortcut::shift | GlobalShortcut::command},
            MenuKeyEquivalent{"v", Qt::Key_V, Qt::ShiftModifier | Qt::MetaModifier}},
        {"Space with option", GlobalShortcut{49, "Space", GlobalShortcut::option},
            MenuKeyEquivalent{"space", Qt::Key_Space, Qt::AltModifier}},
        {"recorded space", GlobalShortcut{49, "space", GlobalShortcut::control},
            MenuKeyEquivalent{"space", Qt::Key_Space, Qt::ControlModifier}},
        {"recorded escape", GlobalShortcut{53, "esc", 0}, MenuKeyEquivalent{"escape", Qt::Key_Escape, {}}},
        {"escape symbol", GlobalShortcut{53, "⎋", GlobalShortcut::command},
            MenuKeyEquivalent{"escape", Qt::Key_Escape, Qt::MetaModifier}},
        {"return", GlobalShortcut{36, QStringLiteral("↩") + QChar(0xFE0E), 0},
            MenuKeyEquivalent{"return", Qt::Key_Return, {}}},
        {"tab symbol", GlobalShortcut{48, "⇥", GlobalShortcut::control},
            MenuKeyEquivalent{"tab", Qt::Key_Tab, Qt::ControlModifier}},
        {"function key", GlobalShortcut{96, "F5", 0}, std::nullopt},
        {"other bits ignored", GlobalShortcut{0, "A", GlobalShortcut::function | 0x100},
            MenuKeyEquivalent{"a", Qt::Key_A, {}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(menuKeyEquivalent(c.shortcut), c.expected) << c.name;

    EXPECT_EQ(menuKeyEquivalent(GlobalShortcut{49, "Space", GlobalShortcut::option})->keySequence(),
        QKeySequence(Qt::ALT | Qt::Key_Space));
    EXPECT_TRUE(menuKeyEquivalent(GlobalShortcut{54, "⌘", GlobalShortcut::command})->keySequence().isEmpty());
}

TEST(KeySymbolsTest, ShortcutDisplayText)
{
    const quint64 cmd = GlobalShortcut::command;
    const quint64 opt = GlobalShortcut::option;
    const quint64 fn = GlobalShortcut::function;
    struct Case {
        GlobalShortcut shortcut;
        QString text;
    };
    const Case cases[] = {
        {{63, "fn", fn}, "fn"},
        {{9, "V", GlobalShortcut::shift | cmd}, "⇧ ⌘ V"},
        {{13, "W", GlobalShortcut::control | opt}, "⌃ ⌥ W"},
        {{53, "esc", 0}, "esc"},
        {{55, "⌘", cmd}, "Left ⌘"},
        {{61, "⌥", opt}, "Right ⌥"},
        {{62, "⌃", GlobalShortcut::control}, "Right ⌃"},
        {{56, "⇧", GlobalShortcut::shift}, "⇧"},
        {{96, "F5", fn}, "F5"},
        {{96, "F5", fn | cmd}, "⌘ F5"},
        {{8, "C", fn | cmd | opt | GlobalShortcut::shift | GlobalShortcut::control}, "⌃ ⌥ ⇧ ⌘ fn C"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(displayString(c.shortcut), c.text) << c.shortcut.keyCode;
    EXPECT_EQ(modifierSymbols(0, 0), "");
}

TEST(KeySymbolsTest, ShortcutFromARecordedKeyEvent)
{
    GlobalKeyEventBuilder keys;
    EXPECT_EQ(shortcutFromKeyEvent(keys.build(54, true)), (GlobalShortcut{54, "⌘", GlobalShortcut::command}));
    keys.build(54, false);
    EXPECT_EQ(shortcutFromKeyEvent(keys.build(49, true, " ")), (GlobalShortcut{49, "space", 0}))
        << "the table names the space bar";
    EXPECT_EQ(shortcutFromKeyEvent(keys.build(49, true, " ")), std::nullopt) << "a repeat";
    keys.build(49, false);
    EXPECT_EQ(shortcutFromKeyEvent(keys.build(GlobalKeyEvent::unknownKeyCode, true, " ")),
        (GlobalShortcut{GlobalKeyEvent::unknownKeyCode, "Space", 0}));
    keys.build(GlobalKeyEvent::unknownKeyCode, false);
    keys.build(56, true);
    EXPECT_EQ(shortcutFromKeyEvent(keys.build(9, true, "v")), (GlobalShortcut{9, "V", GlobalShortcut::shift}));
    EXPECT_EQ(shortcutFromKeyEvent(keys.build(61, true)), std::nullopt) << "right Option with Shift held";
    keys.build(61, false);
    keys.build(56, false);
    keys.build(9, false);
    EXPECT_EQ(shortcutFromKeyEvent(keys.build(0, true, "ab")), std::nullopt);
    EXPECT_EQ(shortcutFromKeyEvent(keys.build(1, true)), std::nullopt);
}

TEST(KeySymbolsTest, KeyEventsTrackModifiersOfBothSides)
{
    GlobalKeyEventBuilder keys;
    const auto leftShift = keys.build(56, true);
    EXPECT_EQ(leftShift.type, GlobalKeyEvent::Type::flagsChanged);
    EXPECT_EQ(leftShift.isModifierDown, true);
    const auto rightShift = keys.build(60, true);
    EXPECT_EQ(rightShift.isModifierDown, std::nullopt) << "the Shift flag did not change";
    EXPECT_EQ(keys.build(56, false).isModifierDown, std::nullopt) << "right Shift still holds it";
    const auto released = keys.build(60, false);
    EXPECT_EQ(released.isModifierDown, false);
    EXPECT_EQ(released.changedModifierFlags, GlobalShortcut::shift);
    EXPECT_EQ(keys.build(57, true).isModifierDown, true) << "Caps Lock";
    keys.build(57, false);

    const auto down = keys.build(9, true, "v");
    EXPECT_EQ(down.type, GlobalKeyEvent::Type::keyDown);
    EXPECT_EQ(down.changedModifierFlags, 0u);
    EXPECT_FALSE(down.isARepeat);
    EXPECT_TRUE(keys.build(9, true, "v").isARepeat);
    EXPECT_FALSE(keys.build(9, false).isARepeat);
}

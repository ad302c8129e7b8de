/*
 * Pins the tables and conversions that carry a shortcut from a recorded key press to the words
 * shown for it. A shortcut is stored as a key code, a label and modifier bits; the tests go from
 * that form to Qt keys, X11 keysyms, menu key equivalents and display text, and partly back again.
 * Many expected values are literals, so a change to a table that alters the meaning of a stored
 * shortcut shows up here. The last two tests feed presses and releases to a GlobalKeyEventBuilder,
 * which remembers the keys held, so the order of the calls there is part of the test.
 */
#include "tray/KeySymbols.h"
#include "dictation/GlobalShortcut.h"
#include "settings/GlobalShortcutRecorder.h"
#include "shortcuts/GlobalKeyEvent.h"
#include "tray/KeyNameTranslator.h"
#include "tray/MenuBarController.h"

#include <QKeySequence>

#include <algorithm>

#include <gtest/gtest.h>

using namespace orvix;

TEST(KeySymbolsTest, TablesOfTheStoredVocabulary)
{
    // Codes 55 and 54 are the two sides of one modifier and share one entry. The equality alone
    // would also hold if both lookups came back empty; the dereference after it is what needs an
    // entry to be there.
    EXPECT_EQ(modifierKeyInfo(55), modifierKeyInfo(54));
    EXPECT_EQ(modifierKeyInfo(55)->symbol, "⌘");
    EXPECT_EQ(modifierKeyInfo(63)->flag, GlobalShortcut::function);
    EXPECT_EQ(modifierKeyInfo(57), std::nullopt) << "Caps Lock is no modifier of a shortcut";
    // The table sizes are pinned beside the sample entries, so a row that is added or lost is
    // noticed even when no sample names it.
    EXPECT_EQ(modifierKeyTable().size(), 9);

    EXPECT_TRUE(isFunctionKey(64));
    // Code 0 is a real key, the letter A, so it cannot double as a "no key" value.
    EXPECT_FALSE(isFunctionKey(0));
    EXPECT_EQ(functionKeyCodes().size(), 19);
    EXPECT_EQ(specialKeyNames().size(), 34);
    // The label is two UTF-16 units long, U+21A9 and then U+FE0E. A stored label has to carry both
    // to equal this one.
    EXPECT_EQ(specialKeyNames().value(36).size(), 2) << "the arrow and the text-style selector";
    EXPECT_EQ(specialKeyNames().value(80), "F19");
    EXPECT_EQ(specialKeyNames().value(122), "F1");
}

// Walks the mapping table in both directions. A keysym of 0 or a Qt key of Key_unknown marks a row
// without a counterpart on that side, and the row is then skipped for that direction only.
TEST(KeySymbolsTest, EveryStoredKeyMapsToQtAndX11AndBack)
{
    for (const KeyMapping& mapping : keyMappings()) {
        if (mapping.keysym != 0) {
            // The reverse lookup may land on another key code than the row's own when two rows
            // share a keysym. That is accepted as long as the row found leads to the same Qt key.
            const auto code = keyCodeForKeysym(mapping.keysym);
            ASSERT_TRUE(code) << mapping.keyCode;
            EXPECT_EQ(keyMapping(*code)->qtKey, mapping.qtKey) << mapping.keyCode;
        }
        if (mapping.qtKey != Qt::Key_unknown) {
            const auto code = keyCodeForQtKey(mapping.qtKey);
            ASSERT_TRUE(code) << mapping.keyCode;
            // In this direction only the presence of a keysym has to agree, not its value, so two
            // rows with the same Qt key may have different keysyms.
            EXPECT_EQ(keyMapping(*code)->keysym == 0, mapping.keysym == 0) << mapping.keyCode;
        }
    }
    // Every key the stored tables name has a mapping.
    for (auto it = specialKeyNames().begin(); it != specialKeyNames().end(); ++it)
        EXPECT_TRUE(keyMapping(it.key())) << it.key();
    EXPECT_EQ(keyCodeForQtKey(Qt::Key_V), 9);
    EXPECT_EQ(keyCodeForKeysym('V'), 9) << "an upper-case keysym is the same key";
    // Qt reports Shift+Tab as Key_Backtab, a key no keyboard has, so it must lead to the Tab key,
    // code 48.
    EXPECT_EQ(keyCodeForQtKey(Qt::Key_Backtab), 48);
    EXPECT_EQ(keyCodeForQtKey(Qt::Key_F5), 96);
    EXPECT_EQ(keyMapping(96)->keysym, 0xffc2u);
    // The two "no counterpart" values need to be refused by the lookups. A plain search for them
    // would return the first row that lacks a Qt key or a keysym, which is some unrelated key.
    EXPECT_EQ(keyCodeForQtKey(Qt::Key_unknown), std::nullopt);
    EXPECT_EQ(keyCodeForKeysym(0), std::nullopt);

    // Command becomes Qt's Meta, so both of these bits survive the way to Qt and back. The
    // function bit has no Qt modifier and is dropped, so flags that include it would not come back
    // whole.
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
    // Labels vary for one key because stored ones do: "Space" and "space" with code 49 both give
    // "space", and "esc" and "⎋" with code 53 both give "escape". Letters come out in lower case.
    // In the last row the function bit and 0x100 are dropped, which leaves Key_A without
    // modifiers.
    const Case cases[] = {
        {"no shortcut", std::nullopt, std::nullopt},
        {"fn alone", GlobalShortcut{63, "fn", GlobalShortcut::function}, std::nullopt},
        {"lone right command", GlobalShortcut{54, "⌘", GlobalShortcut::command},
            MenuKeyEquivalent{"Right Super", Qt::Key_unknown, {}}},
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
    // A modifier alone has a text to show but Key_unknown as its key, so there is nothing Qt could
    // bind and the sequence stays empty.
    EXPECT_TRUE(menuKeyEquivalent(GlobalShortcut{54, "⌘", GlobalShortcut::command})->keySequence().isEmpty());
}

// Shortcuts as they are stored (the labels older versions wrote included) read in the desktop's words.
TEST(KeySymbolsTest, ShortcutDisplayText)
{
    const quint64 super = GlobalShortcut::command;
    const quint64 alt = GlobalShortcut::option;
    const quint64 ctrl = GlobalShortcut::control;
    const quint64 shift = GlobalShortcut::shift;
    const quint64 fn = GlobalShortcut::function;
    // The text is the caps joined by "+", so each row states one result in two forms. A name with
    // a space in it, such as "Page Up", is still a single cap.
    struct Case {
        GlobalShortcut shortcut;
        QString text;
        QStringList caps;
    };
    // A modifier key's own bit is not written a second time: key 61 with the option and control
    // bits gives "Ctrl" and then "Right Alt", not "Ctrl+Alt+Right Alt". The function bit reads
    // "Fn" before a letter but is left out before F5, so code 96 with the function and command
    // bits gives "Super+F5".
    const Case cases[] = {
        // The first-run shortcuts.
        {KeyboardShortcutDefaults::holdToRecord, "Right Ctrl", {"Right Ctrl"}},
        {KeyboardShortcutDefaults::cancelDictation, "Esc", {"Esc"}},
        {KeyboardShortcutDefaults::pasteLastTranscription, "Super+Shift+V", {"Super", "Shift", "V"}},
        {KeyboardShortcutDefaults::goToLatestTranscript, "Super+Shift+T", {"Super", "Shift", "T"}},
        {KeyboardShortcutDefaults::showWritingToolsMenu, "Ctrl+Alt+W", {"Ctrl", "Alt", "W"}},
        {KeyboardShortcutDefaults::contextDebug, "Super+Alt+Shift+C", {"Super", "Alt", "Shift", "C"}},
        // Every modifier key alone, by its side.
        {{55, "⌘", super}, "Left Super", {"Left Super"}},
        {{54, "⌘", super}, "Right Super", {"Right Super"}},
        {{58, "⌥", alt}, "Left Alt", {"Left Alt"}},
        {{61, "⌥", alt}, "Right Alt", {"Right Alt"}},
        {{59, "⌃", ctrl}, "Left Ctrl", {"Left Ctrl"}},
        {{62, "⌃", ctrl}, "Right Ctrl", {"Right Ctrl"}},
        {{56, "⇧", shift}, "Left Shift", {"Left Shift"}},
        {{60, "⇧", shift}, "Right Shift", {"Right Shift"}},
        {{63, "fn", fn}, "Fn", {"Fn"}},
        // A modifier key held with others says its side after them.
        {{61, "⌥", alt | ctrl}, "Ctrl+Right Alt", {"Ctrl", "Right Alt"}},
        // The order is the desktop's whatever the bits, and the keys without a character have names.
        {{8, "C", fn | super | alt | shift | ctrl}, "Super+Ctrl+Alt+Shift+Fn+C",
            {"Super", "Ctrl", "Alt", "Shift", "Fn", "C"}},
        {{49, "space", ctrl}, "Ctrl+Space", {"Ctrl", "Space"}},
        {{36, QStringLiteral("↩") + QChar(0xFE0E), super}, "Super+Return", {"Super", "Return"}},
        {{48, "⇥", alt}, "Alt+Tab", {"Alt", "Tab"}},
        {{51, "⌫", ctrl}, "Ctrl+Backspace", {"Ctrl", "Backspace"}},
        {{117, "⌦", ctrl | alt}, "Ctrl+Alt+Delete", {"Ctrl", "Alt", "Delete"}},
        {{116, "⇞", ctrl}, "Ctrl+Page Up", {"Ctrl", "Page Up"}},
        {{123, "←", alt}, "Alt+Left", {"Alt", "Left"}},
        {{53, "⎋", super}, "Super+Esc", {"Super", "Esc"}},
        // F1 to F19: fn is part of the key on a PC keyboard.
        {{96, "F5", fn}, "F5", {"F5"}},
        {{96, "F5", fn | super}, "Super+F5", {"Super", "F5"}},
        {{80, "F19", ctrl}, "Ctrl+F19", {"Ctrl", "F19"}},
        // A key the tables do not know keeps its label, or the name its label stands for.
        {{GlobalKeyEvent::unknownKeyCode, "Ü", ctrl}, "Ctrl+Ü", {"Ctrl", "Ü"}},
        {{GlobalKeyEvent::unknownKeyCode, "Space", alt}, "Alt+Space", {"Alt", "Space"}},
        {{GlobalKeyEvent::unknownKeyCode, "esc", 0}, "Esc", {"Esc"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(displayString(c.shortcut), c.text) << c.shortcut.keyCode;
        EXPECT_EQ(shortcutKeyNames(c.shortcut), c.caps) << c.shortcut.keyCode;
        // The recorder in the settings has to show the same caps as the tray, because both present
        // the same stored shortcut.
        EXPECT_EQ(GlobalShortcutRecorder::keyCapTexts(c.shortcut), c.caps) << c.shortcut.keyCode;
    }
    EXPECT_EQ(modifierSymbols(0, 0), "");
    // The key code is passed beside the flags because it decides the wording. For the letter key 9
    // the bits are listed in display order, Ctrl before Shift; key 61 is itself the option key, so
    // its bit reads "Right Alt".
    EXPECT_EQ(modifierSymbols(9, GlobalShortcut::shift | GlobalShortcut::control), "Ctrl+Shift");
    EXPECT_EQ(modifierSymbols(61, GlobalShortcut::option), "Right Alt");
}

// Not one text a shortcut can show has a glyph of another desktop's keyboard.
TEST(KeySymbolsTest, NoNameShowsAnotherDesktopsGlyph)
{
    // Each glyph here is a single UTF-16 unit, so comparing one QChar at a time cannot miss one.
    const QString glyphs = QStringLiteral("⌘⌥⌃⇧⎋↩⇥⌫⌦⇞⇟↖↘");
    auto clean = [&glyphs](const QString& text) {
        return std::none_of(text.begin(), text.end(), [&glyphs](QChar c) { return glyphs.contains(c); });
    };
    for (const KeyName& row : keyNames())
        EXPECT_TRUE(clean(row.name)) << qPrintable(row.name);
    for (const auto& [flag, name] : modifierDisplayOrder())
        EXPECT_TRUE(clean(name)) << qPrintable(name);
    // Every recordable key with every single modifier, as the recorder would store it.
    for (const KeyMapping& mapping : keyMappings()) {
        const auto info = modifierKeyInfo(mapping.keyCode);
        // Rebuilds the label a recording would leave: the modifier's symbol first, then the
        // special key's name, and only then the keysym as an upper-case character. The keysym has
        // to come last because it is cut to 16 bits and read as a character, which suits letters
        // but not named keys. A keysym of 0 leaves the label empty.
        const QString label = info ? info->symbol
                                   : specialKeyNames().value(mapping.keyCode,
                                       mapping.keysym ? QString(QChar(char16_t(mapping.keysym))).toUpper() : "");
        for (const auto& [flag, name] : modifierDisplayOrder()) {
            // A modifier key carries its own bit whichever modifier the loop has reached, so for
            // such a key the passes repeat one shortcut. Other keys are tried with one bit after
            // another.
            const GlobalShortcut shortcut{mapping.keyCode, label, info ? info->flag : flag};
            EXPECT_TRUE(clean(displayString(shortcut))) << qPrintable(displayString(shortcut));
        }
    }
}

// Qt's own menus write key sequences with the same words once the translator is in.
TEST(KeySymbolsTest, MenusWriteShortcutsInTheSameWords)
{
    // NativeText is the form Qt passes through its translations. PortableText ignores them, and
    // the checks below would then say nothing about the translator.
    const auto native = [](QKeyCombination key) { return QKeySequence(key).toString(QKeySequence::NativeText); };
    const QKeyCombination superShiftV(Qt::MetaModifier | Qt::ShiftModifier, Qt::Key_V);
    const QKeyCombination ctrlPageUp(Qt::ControlModifier, Qt::Key_PageUp);
    const QKeyCombination altDelete(Qt::AltModifier, Qt::Key_Delete);
    {
        // The block bounds the translator's lifetime. It takes effect when built, and its
        // destruction has to take it out again, which the check after the block depends on.
        KeyNameTranslator translator;
        EXPECT_EQ(native(superShiftV), displayString(KeyboardShortcutDefaults::pasteLastTranscription));
        EXPECT_EQ(native(ctrlPageUp), "Ctrl+Page Up");
        EXPECT_EQ(native(altDelete), "Alt+Delete");
        EXPECT_EQ(native(QKeyCombination(Qt::ControlModifier, Qt::Key_Q)), "Ctrl+Q");
        EXPECT_EQ(native(QKeyCombination(Qt::NoModifier, Qt::Key_Escape)), "Esc");
    }
    EXPECT_EQ(native(superShiftV), "Meta+Shift+V") << "gone with the translator";
}

TEST(KeySymbolsTest, ShortcutFromARecordedKeyEvent)
{
    // One builder serves the whole test and keeps the held keys from call to call. The releases
    // whose result is dropped are needed for that reason: without the one for key 54, the press of
    // the space bar would come with the command bit.
    GlobalKeyEventBuilder keys;
    EXPECT_EQ(shortcutFromKeyEvent(keys.build(54, true)), (GlobalShortcut{54, "⌘", GlobalShortcut::command}));
    keys.build(54, false);
    EXPECT_EQ(shortcutFromKeyEvent(keys.build(49, true, " ")), (GlobalShortcut{49, "space", 0}))
        << "the table names the space bar";
    EXPECT_EQ(shortcutFromKeyEvent(keys.build(49, true, " ")), std::nullopt) << "a repeat";
    keys.build(49, false);
    // An unknown code has no row in the name table, so the label is made from the typed character:
    // a blank becomes "Space" with a capital, where code 49 gives the table's "space".
    EXPECT_EQ(shortcutFromKeyEvent(keys.build(GlobalKeyEvent::unknownKeyCode, true, " ")),
        (GlobalShortcut{GlobalKeyEvent::unknownKeyCode, "Space", 0}));
    keys.build(GlobalKeyEvent::unknownKeyCode, false);
    keys.build(56, true);
    // The typed "v" is stored in upper case, and the shift bit comes from key 56, which is still
    // held.
    EXPECT_EQ(shortcutFromKeyEvent(keys.build(9, true, "v")), (GlobalShortcut{9, "V", GlobalShortcut::shift}));
    EXPECT_EQ(shortcutFromKeyEvent(keys.build(61, true)), std::nullopt) << "right Option with Shift held";
    keys.build(61, false);
    keys.build(56, false);
    keys.build(9, false);
    // These keys take their label from the typed text. Two characters do not make a label and
    // neither does a press without text, so neither becomes a shortcut.
    EXPECT_EQ(shortcutFromKeyEvent(keys.build(0, true, "ab")), std::nullopt);
    EXPECT_EQ(shortcutFromKeyEvent(keys.build(1, true)), std::nullopt);
}

// isModifierDown has three states: true when the event set a flag, false when it cleared one, and
// empty when the flags stayed as they were. Both Shift keys share one flag, so only the first
// press and the last release change it.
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
    // The builder tracks Caps Lock like a modifier although modifierKeyInfo has no entry for code
    // 57, so the two must not be taken for the same list.
    EXPECT_EQ(keys.build(57, true).isModifierDown, true) << "Caps Lock";
    keys.build(57, false);

    const auto down = keys.build(9, true, "v");
    EXPECT_EQ(down.type, GlobalKeyEvent::Type::keyDown);
    EXPECT_EQ(down.changedModifierFlags, 0u);
    EXPECT_FALSE(down.isARepeat);
    // The press counts as a repeat because key 9 is still down from the call before.
    EXPECT_TRUE(keys.build(9, true, "v").isARepeat);
    EXPECT_FALSE(keys.build(9, false).isARepeat);
}

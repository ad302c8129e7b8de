// A Wayland keyboard's keys as Qt's: keymaps compiled as a compositor sends them (US and German layouts), each key
// pressed under a modifier state, the Qt key, modifiers and text a Qt window would see.
#include "XkbKeyTranslator.h"

#include <QByteArray>
#include <QString>

#include <xkbcommon/xkbcommon.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <ios>
#include <optional>
#include <string>

using namespace orvix;

namespace {

// A layout's keymap in XKB's text form, with the terminating zero a compositor's keymap carries, and the masks of
// its modifiers by name.
struct XkbTestKeymap {
    // Its size counts the terminating zero. Empty when the layout did not compile, which the tests
    // check before they use anything else here.
    QByteArray text;
    xkb_keymap* keymap = nullptr;
    xkb_context* context = nullptr;

    // Each step runs only if the one before succeeded, so a failure leaves null pointers and an
    // empty text instead of stopping the test.
    explicit XkbTestKeymap(const char* layout)
    {
        context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        const xkb_rule_names names{"evdev", "pc105", layout, "", ""};
        keymap = context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
        if (char* string = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr) {
            // The 1 added keeps the terminating zero inside the array's size, since strlen()
            // leaves it out.
            text = QByteArray(string, qsizetype(std::strlen(string) + 1));
            std::free(string);
        }
    }
    ~XkbTestKeymap()
    {
        // Gives back the one reference held to each; either is null if it could not be made.
        if (keymap)
            xkb_keymap_unref(keymap);
        if (context)
            xkb_context_unref(context);
    }
    // A modifier's mask is the bit at its index in this keymap: index 2 gives 4. A name the keymap
    // does not know gives 0 and so holds nothing. Needs a compiled keymap.
    quint32 mask(const char* name) const
    {
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
        return index == XKB_MOD_INVALID ? 0 : 1u << index;
    }
};

struct XkbTestCase {
    const char* layout;
    const char* what;
    // The kernel's code, as a compositor sends it. XKB's own is 8 higher: 30 here is 38 there.
    quint32 evdevCode;
    // Modifier names held (depressed) and locked.
    std::initializer_list<const char*> held;
    std::initializer_list<const char*> locked;
    // A plain int, since a letter without a name in Qt::Key is given by its code point: the
    // Cyrillic row expects 0x0424, the capital Ф, while its text is the small ф.
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
};

} // namespace

TEST(XkbKeyTranslatorTest, KeysUnderTheirModifiersBecomeQtsKeysModifiersAndTexts)
{
    const auto shift = Qt::ShiftModifier;
    const auto keypad = Qt::KeypadModifier;
    // Some rows are easy to break. Shift leaves a letter's key alone but turns the digit 1 into
    // Key_Exclam and Tab into Key_Backtab. Caps Lock changes the text and adds no modifier.
    // Control turns the text of C into the control character 3, while Alt and Super leave the text
    // as it is. The keypad modifier stays with Num Lock on or off, though the key changes from Up
    // to 8. Pressing Shift itself does not yet report Shift as held.
    const XkbTestCase cases[] = {
        {"us", "a letter", 30, {}, {}, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")},
        {"us", "a capital through Shift", 30, {XKB_MOD_NAME_SHIFT}, {}, Qt::Key_A, shift, QStringLiteral("A")},
        {"us", "a capital through Caps Lock", 30, {}, {XKB_MOD_NAME_CAPS}, Qt::Key_A, Qt::NoModifier,
            QStringLiteral("A")},
        {"us", "Control and C", 46, {XKB_MOD_NAME_CTRL}, {}, Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03")},
        {"us", "Alt and a letter", 30, {XKB_MOD_NAME_ALT}, {}, Qt::Key_A, Qt::AltModifier, QStringLiteral("a")},
        {"us", "Super and a letter", 30, {XKB_MOD_NAME_LOGO}, {}, Qt::Key_A, Qt::MetaModifier, QStringLiteral("a")},
        {"us", "a digit's shifted sign", 2, {XKB_MOD_NAME_SHIFT}, {}, Qt::Key_Exclam, shift, QStringLiteral("!")},
        {"us", "Tab", 15, {}, {}, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t")},
        {"us", "Shift and Tab", 15, {XKB_MOD_NAME_SHIFT}, {}, Qt::Key_Backtab, shift, QString()},
        {"us", "Return", 28, {}, {}, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")},
        {"us", "Escape", 1, {}, {}, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b")},
        {"us", "Space", 57, {}, {}, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")},
        {"us", "Backspace", 14, {}, {}, Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b")},
        {"us", "Up", 103, {}, {}, Qt::Key_Up, Qt::NoModifier, QString()},
        {"us", "Down", 108, {}, {}, Qt::Key_Down, Qt::NoModifier, QString()},
        {"us", "Left", 105, {}, {}, Qt::Key_Left, Qt::NoModifier, QString()},
        {"us", "Right with Shift", 106, {XKB_MOD_NAME_SHIFT}, {}, Qt::Key_Right, shift, QString()},
        {"us", "Page Down", 109, {}, {}, Qt::Key_PageDown, Qt::NoModifier, QString()},
        {"us", "F5", 63, {}, {}, Qt::Key_F5, Qt::NoModifier, QString()},
        {"us", "the left Shift itself", 42, {}, {}, Qt::Key_Shift, Qt::NoModifier, QString()},
        {"us", "the left Super itself", 125, {}, {}, Qt::Key_Super_L, Qt::NoModifier, QString()},
        {"us", "the keypad's 8 without Num Lock", 72, {}, {}, Qt::Key_Up, keypad, QString()},
        {"us", "the keypad's 8 with Num Lock", 72, {}, {XKB_MOD_NAME_NUM}, Qt::Key_8, keypad, QStringLiteral("8")},
        {"us", "the keypad's Enter", 96, {}, {}, Qt::Key_Enter, keypad, QStringLiteral("\r")},
        {"de", "a German letter", 26, {}, {}, Qt::Key_Udiaeresis, Qt::NoModifier, QStringLiteral("ü")},
        {"de", "its capital", 26, {XKB_MOD_NAME_SHIFT}, {}, Qt::Key_Udiaeresis, shift, QStringLiteral("Ü")},
        {"de", "the layout's own letter at a US key", 44, {}, {}, Qt::Key_Y, Qt::NoModifier, QStringLiteral("y")},
        {"de", "sharp s, whose capital is itself", 12, {}, {}, Qt::Key_ssharp, Qt::NoModifier, QStringLiteral("ß")},
        {"ru", "a Cyrillic letter, named by its capital", 30, {}, {}, 0x0424, Qt::NoModifier, QStringLiteral("ф")},
    };
    for (const XkbTestCase& test : cases) {
        SCOPED_TRACE(std::string(test.layout) + ": " + test.what);
        // Keymap and translator are new for each row, so no modifier or layout carries over from
        // the row before.
        const XkbTestKeymap keymap(test.layout);
        ASSERT_FALSE(keymap.text.isEmpty()) << "XKB could not compile the layout";
        XkbKeyTranslator keys;
        ASSERT_TRUE(keys.setKeymap(keymap.text));
        // Masks are built from this row's keymap, because the index of a modifier belongs to the
        // keymap. Several names would be combined into one mask.
        quint32 held = 0;
        quint32 locked = 0;
        for (const char* name : test.held)
            held |= keymap.mask(name);
        for (const char* name : test.locked)
            locked |= keymap.mask(name);
        // The arguments are the held, latched and locked masks; the last one stays 0 throughout
        // these tests.
        keys.setModifiers(held, 0, locked, 0);
        const std::optional<LayerSurfaceKey> key = keys.translate(test.evdevCode, true);
        ASSERT_TRUE(key.has_value());
        // Qt's key codes are easier to recognise in hexadecimal, so a failure prints the key that
        // way.
        EXPECT_EQ(key->key, test.key) << std::hex << key->key;
        EXPECT_EQ(key->modifiers, test.modifiers) << key->modifiers.toInt();
        EXPECT_EQ(key->text, test.text) << key->text.toStdString();
        EXPECT_TRUE(key->pressed);
        EXPECT_EQ(key->nativeScanCode, test.evdevCode + 8) << "the native code is not XKB's";
    }
}

TEST(XkbKeyTranslatorTest, AReleaseTheModifiersLetGoAndWhatRepeatsFollowTheKeymap)
{
    const XkbTestKeymap keymap("us");
    ASSERT_FALSE(keymap.text.isEmpty());
    XkbKeyTranslator keys;
    ASSERT_TRUE(keys.setKeymap(keymap.text));
    keys.setModifiers(keymap.mask(XKB_MOD_NAME_SHIFT), 0, 0, 0);
    // A release is translated like a press, with the text of the modifiers then in force.
    // Translating does not use the state up: the second call below still gives the capital.
    EXPECT_EQ(keys.translate(30, false)->pressed, false);
    EXPECT_EQ(keys.translate(30, false)->text, QStringLiteral("A"));
    // The compositor's next state replaces the last one whole: Shift let go types the small letter again.
    keys.setModifiers(0, 0, 0, 0);
    EXPECT_EQ(keys.translate(30, true)->text, QStringLiteral("a"));
    EXPECT_EQ(keys.translate(30, true)->modifiers, Qt::NoModifier);
    // A latched Shift (sticky keys) counts as held for the next key.
    keys.setModifiers(0, keymap.mask(XKB_MOD_NAME_SHIFT), 0, 0);
    EXPECT_EQ(keys.translate(30, true)->text, QStringLiteral("A"));
    // The messages here are printed on failure, so they state the opposite of what is expected.
    EXPECT_TRUE(keys.repeats(30)) << "a letter does not repeat";
    EXPECT_TRUE(keys.repeats(108)) << "an arrow does not repeat";
    // Key 42 is the left Shift, as in the table above.
    EXPECT_FALSE(keys.repeats(42)) << "Shift repeats";
}

TEST(XkbKeyTranslatorTest, WithoutAReadableKeymapNoKeyTranslates)
{
    // A new translator has no keymap, and a key then gives no result instead of a guess.
    XkbKeyTranslator keys;
    EXPECT_FALSE(keys.hasKeymap());
    EXPECT_FALSE(keys.translate(30, true).has_value());
    // The 31 bytes are the 30 characters and the terminating zero, so it is refused for what it
    // says and not for a missing end.
    EXPECT_FALSE(keys.setKeymap(QByteArray("xkb_keymap { this is not one }", 31)));
    EXPECT_FALSE(keys.hasKeymap());
    EXPECT_FALSE(keys.translate(30, true).has_value());
    // A good keymap after a bad one, then a bad one again: the last word holds.
    const XkbTestKeymap keymap("us");
    ASSERT_TRUE(keys.setKeymap(keymap.text));
    EXPECT_TRUE(keys.translate(30, true).has_value());
    // A code beyond the keymap's keycodes.
    EXPECT_FALSE(keys.translate(100000, true).has_value());
    // An empty keymap is a failure that also drops the good one: key 30, which translated a moment
    // ago, now neither translates nor repeats.
    EXPECT_FALSE(keys.setKeymap(QByteArray()));
    EXPECT_FALSE(keys.translate(30, true).has_value());
    EXPECT_FALSE(keys.repeats(30));
}

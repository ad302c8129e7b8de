/*
 * Turns evdev key codes into Qt keys with the help of libxkbcommon. A keymap has to be set first;
 * after that the modifier masks update the XKB state, and each key is looked up under whatever
 * state was set last. Translating a key does not change that state, so a pressed Shift affects
 * later keys only once new masks arrive. The Qt key comes from the keysym through a table, the
 * function key range or the character typed, while the text comes from the XKB state directly.
 */
#include "XkbKeyTranslator.h"

#include <QChar>
#include <QString>

#include <xkbcommon/xkbcommon.h>

namespace orvix {

// Owns one reference to each XKB object. The keymap and its state come and go together in
// dropKeymap, while the context lives as long as the translator and serves each new keymap.
struct XkbKeyTranslator::State {
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;

    void dropKeymap()
    {
        if (state)
            xkb_state_unref(state);
        if (keymap)
            xkb_keymap_unref(keymap);
        state = nullptr;
        keymap = nullptr;
    }
    ~State()
    {
        dropKeymap();
        if (context)
            xkb_context_unref(context);
    }
};

namespace {

// XKB's keycodes are the kernel's evdev codes plus 8.
constexpr quint32 xkbEvdevOffset = 8;

struct XkbNamedKey {
    quint32 keysym;
    int key;
};

// The keysyms whose Qt keys are not the characters they type: editing, moving, the modifiers, the function keys'
// neighbours and the keypad's (the keypad's digits and operators are their characters, below).
constexpr XkbNamedKey xkbNamedKeys[] = {{XKB_KEY_Escape, Qt::Key_Escape}, {XKB_KEY_Tab, Qt::Key_Tab},
    {XKB_KEY_ISO_Left_Tab, Qt::Key_Backtab}, {XKB_KEY_BackSpace, Qt::Key_Backspace}, {XKB_KEY_Return, Qt::Key_Return},
    {XKB_KEY_KP_Enter, Qt::Key_Enter}, {XKB_KEY_Insert, Qt::Key_Insert}, {XKB_KEY_Delete, Qt::Key_Delete},
    {XKB_KEY_Pause, Qt::Key_Pause}, {XKB_KEY_Print, Qt::Key_Print}, {XKB_KEY_Sys_Req, Qt::Key_SysReq},
    {XKB_KEY_Home, Qt::Key_Home}, {XKB_KEY_End, Qt::Key_End}, {XKB_KEY_Left, Qt::Key_Left}, {XKB_KEY_Up, Qt::Key_Up},
    {XKB_KEY_Right, Qt::Key_Right}, {XKB_KEY_Down, Qt::Key_Down}, {XKB_KEY_Prior, Qt::Key_PageUp},
    {XKB_KEY_Next, Qt::Key_PageDown}, {XKB_KEY_Shift_L, Qt::Key_Shift}, {XKB_KEY_Shift_R, Qt::Key_Shift},
    {XKB_KEY_Control_L, Qt::Key_Control}, {XKB_KEY_Control_R, Qt::Key_Control}, {XKB_KEY_Alt_L, Qt::Key_Alt},
    {XKB_KEY_Alt_R, Qt::Key_Alt}, {XKB_KEY_Meta_L, Qt::Key_Meta}, {XKB_KEY_Meta_R, Qt::Key_Meta},
    {XKB_KEY_Super_L, Qt::Key_Super_L}, {XKB_KEY_Super_R, Qt::Key_Super_R}, {XKB_KEY_ISO_Level3_Shift, Qt::Key_AltGr},
    {XKB_KEY_Caps_Lock, Qt::Key_CapsLock}, {XKB_KEY_Num_Lock, Qt::Key_NumLock},
    {XKB_KEY_Scroll_Lock, Qt::Key_ScrollLock}, {XKB_KEY_Menu, Qt::Key_Menu}, {XKB_KEY_KP_Space, Qt::Key_Space},
    {XKB_KEY_KP_Tab, Qt::Key_Tab}, {XKB_KEY_KP_Home, Qt::Key_Home}, {XKB_KEY_KP_Left, Qt::Key_Left},
    {XKB_KEY_KP_Up, Qt::Key_Up}, {XKB_KEY_KP_Right, Qt::Key_Right}, {XKB_KEY_KP_Down, Qt::Key_Down},
    {XKB_KEY_KP_Prior, Qt::Key_PageUp}, {XKB_KEY_KP_Next, Qt::Key_PageDown}, {XKB_KEY_KP_End, Qt::Key_End},
    {XKB_KEY_KP_Begin, Qt::Key_Clear}, {XKB_KEY_KP_Insert, Qt::Key_Insert}, {XKB_KEY_KP_Delete, Qt::Key_Delete}};

bool xkbIsKeypad(quint32 keysym)
{
    // Tests the keysym's numeric range, not the key's position. A keypad Home therefore carries
    // KeypadModifier, which tells it from the other Home key although both map to Qt::Key_Home.
    return keysym >= XKB_KEY_KP_Space && keysym <= XKB_KEY_KP_Equal;
}

} // namespace

XkbKeyTranslator::XkbKeyTranslator() : m_state(std::make_unique<State>())
{
    m_state->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
}

XkbKeyTranslator::~XkbKeyTranslator() = default;

bool XkbKeyTranslator::setKeymap(const QByteArray& keymap)
{
    // Dropped before any check, so each failing return below leaves the translator without a
    // keymap and translate answers std::nullopt.
    m_state->dropKeymap();
    if (!m_state->context || keymap.isEmpty())
        return false;
    // The compositor's text ends with its terminating zero, which XKB's length must not count.
    const QByteArray text = keymap.endsWith('\0') ? keymap.left(keymap.size() - 1) : keymap;
    m_state->keymap = xkb_keymap_new_from_buffer(m_state->context, text.constData(), size_t(text.size()),
        XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!m_state->keymap)
        return false;
    // A new state has no modifier active and group 0, whatever the old one held; the masks must be
    // set again after a keymap change.
    m_state->state = xkb_state_new(m_state->keymap);
    if (!m_state->state) {
        m_state->dropKeymap();
        return false;
    }
    return true;
}

bool XkbKeyTranslator::hasKeymap() const
{
    return m_state->state != nullptr;
}

void XkbKeyTranslator::setModifiers(quint32 depressed, quint32 latched, quint32 locked, quint32 group)
{
    // The masks replace the earlier ones as a whole. The group goes in as the locked layout, with
    // the depressed and latched layouts at 0, so it alone decides the effective group.
    if (m_state->state)
        xkb_state_update_mask(m_state->state, depressed, latched, locked, 0, 0, group);
}

std::optional<LayerSurfaceKey> XkbKeyTranslator::translate(quint32 evdevCode, bool pressed) const
{
    xkb_state* state = m_state->state;
    if (!state)
        return std::nullopt;
    const xkb_keycode_t code = evdevCode + xkbEvdevOffset;
    // Evdev code 30 becomes XKB code 38 here; codes outside the keymap's range are refused before
    // any lookup.
    if (code < xkb_keymap_min_keycode(m_state->keymap) || code > xkb_keymap_max_keycode(m_state->keymap))
        return std::nullopt;
    LayerSurfaceKey key;
    key.pressed = pressed;
    key.nativeScanCode = code;
    // XKB_KEY_NoSymbol when the key gives no keysym or several at once; such a key is still
    // returned, as Qt::Key_unknown, and may still have text.
    const xkb_keysym_t keysym = xkb_state_key_get_one_sym(state, code);
    key.nativeVirtualKey = keysym;
    key.nativeModifiers = xkb_state_serialize_mods(state, XKB_STATE_MODS_EFFECTIVE);
    // XKB answers -1 for a modifier the keymap does not name, hence the test for more than 0 and
    // not for non-zero.
    const auto active
        = [state](const char* name) { return xkb_state_mod_name_is_active(state, name, XKB_STATE_MODS_EFFECTIVE) > 0; };
    if (active(XKB_MOD_NAME_SHIFT))
        key.modifiers |= Qt::ShiftModifier;
    if (active(XKB_MOD_NAME_CTRL))
        key.modifiers |= Qt::ControlModifier;
    if (active(XKB_MOD_NAME_ALT))
        key.modifiers |= Qt::AltModifier;
    // The Super key is Qt's Meta.
    if (active(XKB_MOD_NAME_LOGO))
        key.modifiers |= Qt::MetaModifier;
    if (xkbIsKeypad(keysym))
        key.modifiers |= Qt::KeypadModifier;
    key.key = keysym == XKB_KEY_NoSymbol ? Qt::Key_unknown : qtKeyForKeysym(keysym);
    char utf8[64] = {};
    const int length = xkb_state_key_get_utf8(state, code, utf8, sizeof utf8);
    // The length excludes the terminating zero and is the size needed, not the size written. From
    // 64 up the buffer holds a cut-off text, so the text stays empty.
    if (length > 0 && size_t(length) < sizeof utf8)
        key.text = QString::fromUtf8(utf8, length);
    return key;
}

bool XkbKeyTranslator::repeats(quint32 evdevCode) const
{
    return m_state->keymap && xkb_keymap_key_repeats(m_state->keymap, evdevCode + xkbEvdevOffset);
}

int XkbKeyTranslator::qtKeyForKeysym(quint32 keysym)
{
    // The table comes first because Escape or Return would otherwise end as control characters
    // (0x1b, 0x0d) and be rejected below.
    for (const XkbNamedKey& named : xkbNamedKeys) {
        if (named.keysym == keysym)
            return named.key;
    }
    // Both ranges are contiguous: XKB_KEY_F5 lies 4 above XKB_KEY_F1 and gives Qt::Key_F1 + 4,
    // Qt::Key_F5.
    if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F35)
        return Qt::Key_F1 + int(keysym - XKB_KEY_F1);
    // Every other key is the character it types, a letter by its capital as Qt's key codes are; a key that types
    // nothing (a dead key, a media key) has no name here.
    const char32_t character = xkb_keysym_to_utf32(keysym);
    if (character < 0x20 || character == 0x7f)
        return Qt::Key_unknown;
    // "a" (0x61) gives 0x41, Qt::Key_A. The micro sign 0xb5 has its capital at 0x39c and so stays
    // 0xb5, while a Cyrillic letter, already above 0xff, takes its capital.
    const char32_t upper = QChar::toUpper(character);
    // ÿ's capital lies outside Latin-1, and Qt's key for it stays the small letter's.
    return int(character <= 0xff && upper > 0xff ? character : upper);
}

} // namespace orvix

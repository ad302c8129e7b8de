/*
 * Predicts which keysyms a compositor can type with a given layout, and finds the key that carries
 * a keysym. Both factories compile a keymap, from its text or from layout names, and return null
 * on failure, so an existing object has a compiled keymap. Text is first turned into keysyms,
 * which are then tested group by group: the first place of a keysym is found, the needed modifier
 * is pressed in a scratch XKB state, and the result is compared with the keysym wanted. The keymap
 * is not changed after construction.
 */
#include "XkbTypingLayout.h"

#include <xkbcommon/xkbcommon.h>

#include <cstdlib>

namespace orvix {

// Owns the context and the keymap, so a factory that returns early releases what it had built. An
// empty activeGroup means the group is unknown, which differs from group 0.
struct XkbTypingLayout::Keymap {
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    std::optional<quint32> activeGroup;

    ~Keymap()
    {
        if (keymap)
            xkb_keymap_unref(keymap);
        if (context)
            xkb_context_unref(context);
    }
};

namespace {

// XKB's keycodes are the kernel's evdev codes plus 8.
constexpr quint32 typingEvdevOffset = 8;

// Levels count from 0: plain, then Shift (1), then AltGr (2). On a US layout "A" is at keycode 38,
// level 1.
struct TypingKeyPlace {
    xkb_keycode_t keycode = 0;
    xkb_level_index_t level = 0;
};

// The first key and level of the group that hold the keysym, in keycode order, as the compositor's lookup finds
// it (a key with fewer groups, as the modifiers have, counts by XKB's wrapping of the group).
std::optional<TypingKeyPlace> typingPlaceOf(xkb_keymap* keymap, xkb_keysym_t keysym, xkb_layout_index_t group)
{
    const xkb_keycode_t last = xkb_keymap_max_keycode(keymap);
    // Stops at the first match even if a later key holds the keysym at a lower level. With matches
    // at keycode 24, level 3, and keycode 40, level 0, the answer is keycode 24, which
    // reachableInGroup then turns down. Unused keycodes have no levels and fall through.
    for (xkb_keycode_t keycode = xkb_keymap_min_keycode(keymap); keycode <= last; ++keycode) {
        const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, keycode, group);
        for (xkb_level_index_t level = 0; level < levels; ++level) {
            const xkb_keysym_t* syms = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(keymap, keycode, group, level, &syms);
            for (int i = 0; i < count; ++i) {
                if (syms[i] == keysym)
                    return TypingKeyPlace{keycode, level};
            }
        }
    }
    return std::nullopt;
}

xkb_context* newTypingContext()
{
    // The XKB_DEFAULT_ environment variables are ignored, so the names left null in fromNames
    // resolve to the library's own defaults and not to this process's environment.
    return xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
}

} // namespace

XkbTypingLayout::XkbTypingLayout(std::unique_ptr<Keymap> keymap) : m_keymap(std::move(keymap)) { }

XkbTypingLayout::~XkbTypingLayout() = default;

std::shared_ptr<const XkbTypingLayout> XkbTypingLayout::fromKeymap(
    const QByteArray& keymap, std::optional<quint32> activeGroup)
{
    auto compiled = std::make_unique<Keymap>();
    compiled->context = newTypingContext();
    // The compositor's text ends with its terminating zero, which XKB's length must not count.
    const QByteArray text = keymap.endsWith('\0') ? keymap.left(keymap.size() - 1) : keymap;
    if (!compiled->context || text.isEmpty())
        return nullptr;
    compiled->keymap = xkb_keymap_new_from_buffer(compiled->context, text.constData(), size_t(text.size()),
        XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!compiled->keymap)
        return nullptr;
    compiled->activeGroup = activeGroup;
    return std::shared_ptr<const XkbTypingLayout>(new XkbTypingLayout(std::move(compiled)));
}

std::shared_ptr<const XkbTypingLayout> XkbTypingLayout::fromNames(
    const QString& layouts, const QString& variants, std::optional<quint32> activeGroup)
{
    auto compiled = std::make_unique<Keymap>();
    compiled->context = newTypingContext();
    if (!compiled->context)
        return nullptr;
    const QByteArray layout = layouts.toUtf8();
    const QByteArray variant = variants.toUtf8();
    // The fields are rules, model, layout, variant and options. The struct only borrows the text,
    // so both byte arrays must outlive the call below. Variants pair with layouts by comma
    // position: "us,ru" with ",phonetic" gives the variant to "ru".
    const xkb_rule_names names{nullptr, nullptr, layout.constData(), variant.constData(), nullptr};
    compiled->keymap = xkb_keymap_new_from_names(compiled->context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!compiled->keymap)
        return nullptr;
    compiled->activeGroup = activeGroup;
    return std::shared_ptr<const XkbTypingLayout>(new XkbTypingLayout(std::move(compiled)));
}

QList<qint32> XkbTypingLayout::keysymsOf(const QString& text)
{
    QList<qint32> keysyms;
    // Code points and not UTF-16 units, so a character outside the basic plane stays one keysym.
    const QList<uint> codePoints = text.toUcs4();
    for (qsizetype i = 0; i < codePoints.size(); ++i) {
        const uint point = codePoints[i];
        if (point == '\r') {
            // A Windows line break is one Return.
            if (i + 1 < codePoints.size() && codePoints[i + 1] == '\n')
                continue;
            keysyms.append(XKB_KEY_Return);
        } else if (point == '\n') {
            keysyms.append(XKB_KEY_Return);
        } else if (point == '\t') {
            keysyms.append(XKB_KEY_Tab);
        } else if (point < 0x20 || (point >= 0x7f && point < 0xa0)) {
            continue;
        } else {
            // "é" gives 0xe9, "ł" the legacy keysym 0x1b3, and U+1F600, which has no legacy
            // keysym, 0x0101f600.
            keysyms.append(qint32(xkb_utf32_to_keysym(point)));
        }
    }
    return keysyms;
}

bool XkbTypingLayout::reachableInGroup(quint32 keysym, quint32 group) const
{
    xkb_keymap* keymap = m_keymap->keymap;
    const std::optional<TypingKeyPlace> place = typingPlaceOf(keymap, keysym, group);
    // The compositor presses Shift for the second level and AltGr for the third, nothing for the others.
    if (!place || place->level > 2)
        return false;
    // A scratch state for each call, so no modifier from an earlier check carries over. It must be
    // released on the way out, which is why the steps below set a flag and do not return early.
    xkb_state* state = xkb_state_new(keymap);
    if (!state)
        return false;
    xkb_state_update_mask(state, 0, 0, 0, 0, 0, group);
    bool reached = true;
    if (place->level > 0) {
        // The modifier has to exist in the same group: a keysym at level 2 is unreachable in a
        // group without ISO_Level3_Shift.
        const std::optional<TypingKeyPlace> modifier
            = typingPlaceOf(keymap, place->level == 1 ? XKB_KEY_Shift_L : XKB_KEY_ISO_Level3_Shift, group);
        if (modifier)
            xkb_state_update_key(state, modifier->keycode, XKB_KEY_DOWN);
        reached = modifier.has_value();
    }
    // Finding the modifier is not enough, since the key's type decides which level it selects. The
    // key is therefore looked up again with the modifier held.
    if (reached) {
        // What the key gives under that state, as the focused application reads it.
        const xkb_keysym_t* syms = nullptr;
        const int count = xkb_state_key_get_syms(state, place->keycode, &syms);
        reached = false;
        for (int i = 0; i < count; ++i)
            reached = reached || syms[i] == keysym;
    }
    xkb_state_unref(state);
    return reached;
}

QList<qint32> XkbTypingLayout::unreachable(const QList<qint32>& keysyms) const
{
    QList<qint32> missing;
    const xkb_layout_index_t groups = xkb_keymap_num_layouts(m_keymap->keymap);
    for (qint32 keysym : keysyms) {
        bool reached = true;
        if (m_keymap->activeGroup) {
            // The range check comes first because XKB wraps a group that is too high into a valid
            // one, which would test the wrong layout. With 2 groups an active group of 2 makes
            // each keysym unreachable.
            reached = *m_keymap->activeGroup < groups && reachableInGroup(quint32(keysym), *m_keymap->activeGroup);
        } else {
            // The group the compositor will look in is not known: only what every group types is sure to arrive.
            for (xkb_layout_index_t group = 0; group < groups && reached; ++group)
                reached = reachableInGroup(quint32(keysym), group);
        }
        if (!reached)
            missing.append(keysym);
    }
    return missing;
}

std::optional<quint32> XkbTypingLayout::evdevCodeOf(qint32 keysym) const
{
    xkb_keymap* keymap = m_keymap->keymap;
    const auto firstLevel = [&](xkb_layout_index_t group) -> std::optional<quint32> {
        const std::optional<TypingKeyPlace> place = typingPlaceOf(keymap, xkb_keysym_t(keysym), group);
        // The first level is required because a shortcut brings its own modifiers: on a US layout
        // "v" gives 55 - 8 = 47, while "V" sits at level 1 and gives none. The last test keeps the
        // unsigned subtraction from wrapping.
        if (!place || place->level != 0 || place->keycode < typingEvdevOffset)
            return std::nullopt;
        return place->keycode - typingEvdevOffset;
    };
    if (m_keymap->activeGroup) {
        if (const std::optional<quint32> code = firstLevel(*m_keymap->activeGroup))
            return code;
    }
    const xkb_layout_index_t groups = xkb_keymap_num_layouts(keymap);
    // Reached when no active group is known or it lacks the keysym; the lowest group that has it
    // wins.
    for (xkb_layout_index_t group = 0; group < groups; ++group) {
        if (const std::optional<quint32> code = firstLevel(group))
            return code;
    }
    return std::nullopt;
}

QByteArray XkbTypingLayout::keymapText() const
{
    // XKB allocates the string with malloc and hands it over, so it is copied and then freed. A
    // failed export gives an empty array.
    char* text = xkb_keymap_get_as_string(m_keymap->keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    QByteArray result(text ? text : "");
    std::free(text);
    return result;
}

} // namespace orvix

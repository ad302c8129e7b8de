#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace orvix {

// What a keyboard layout lets a compositor type when it is handed keysyms (the remote desktop's keys): the
// compositor looks each keysym up in the active group of its keymap and presses the key it finds there, with
// Shift or AltGr for the key's second or third level, and drops a keysym it finds nowhere in that group without a
// word. So text is sent as the keysyms a layout holds (xkbcommon's legacy keysyms, `lstroke`, `Cyrillic_a`,
// `EuroSign`, where one exists) and checked against the group before anything is sent; shortcuts go by the key
// that carries the letter, which applications match whatever group is active.
class XkbTypingLayout {
public:
    // The compositor's keymap (XKB's text form, as wl_keyboard.keymap gives it) with the group it says is active,
    // or none told: then a keysym counts as reachable only where every group reaches it. Nothing for a keymap XKB
    // cannot read.
    static std::shared_ptr<const XkbTypingLayout> fromKeymap(
        const QByteArray& keymap, std::optional<quint32> activeGroup);
    // A keymap compiled from layout names ("us,ru", variants and options as a desktop's settings hold them).
    static std::shared_ptr<const XkbTypingLayout> fromNames(
        const QString& layouts, const QString& variants, std::optional<quint32> activeGroup);
    ~XkbTypingLayout();
    XkbTypingLayout(const XkbTypingLayout&) = delete;
    XkbTypingLayout& operator=(const XkbTypingLayout&) = delete;

    // The keysyms that type `text`, one per character: the layouts' own keysym for it where one exists, else the
    // Unicode keysym (0x01000000 plus the code point); line breaks as Return (a Windows one once), tabs as Tab,
    // other control characters none.
    static QList<qint32> keysymsOf(const QString& text);
    // Those of `keysyms` the compositor would not find where it looks, in the order given (empty: all typable).
    QList<qint32> unreachable(const QList<qint32>& keysyms) const;
    // The evdev code of the key that carries `keysym` at its first level, in the active group where it does, else
    // in the first group that has it (Ctrl+V by the V key while a Cyrillic group is active); none where no group
    // has it.
    std::optional<quint32> evdevCodeOf(qint32 keysym) const;
    // The keymap in XKB's text form.
    QByteArray keymapText() const;

    struct Keymap;

private:
    explicit XkbTypingLayout(std::unique_ptr<Keymap> keymap);
    bool reachableInGroup(quint32 keysym, quint32 group) const;

    std::unique_ptr<Keymap> m_keymap;
};

} // namespace orvix

#pragma once

#include "LayerSurfaces.h"

#include <QByteArray>

#include <memory>
#include <optional>

namespace orvix {

// A Wayland keyboard's keys as Qt's: the keymap the compositor sends (XKB's text form), the modifiers' state it
// sends with each change, and each key's evdev code turned into the Qt key, modifiers and text that a Qt window of
// that keyboard would see. Without a keymap no key translates.
class XkbKeyTranslator {
public:
    XkbKeyTranslator();
    ~XkbKeyTranslator();
    XkbKeyTranslator(const XkbKeyTranslator&) = delete;
    XkbKeyTranslator& operator=(const XkbKeyTranslator&) = delete;

    // False (and the old keymap dropped) for a keymap XKB cannot read.
    bool setKeymap(const QByteArray& keymap);
    bool hasKeymap() const;
    // The state the compositor sends (wl_keyboard.modifiers).
    void setModifiers(quint32 depressed, quint32 latched, quint32 locked, quint32 group);
    // The key under the current state; `std::nullopt` without a keymap or for a code outside it.
    std::optional<LayerSurfaceKey> translate(quint32 evdevCode, bool pressed) const;
    // Whether the keymap has the key repeat while held (letters and arrows do, modifiers do not).
    bool repeats(quint32 evdevCode) const;

    // The Qt key of a keysym, Qt::Key_unknown for one Qt has no name for.
    static int qtKeyForKeysym(quint32 keysym);

    struct State;

private:
    std::unique_ptr<State> m_state;
};

} // namespace orvix

#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace orvix {

// One keyboard event of the whole session, in the stored shortcut vocabulary: key codes of
// `keyMappings()` and GlobalShortcut's modifier bits (plus capsLock). A modifier key (or Caps Lock) gives
// flagsChanged events; every other key gives keyDown and keyUp.
struct GlobalKeyEvent {
    enum class Type { keyDown, keyUp, flagsChanged };
    static constexpr quint64 capsLock = 0x10000;
    // The code of a key the stored vocabulary has no name for: it matches no shortcut but still counts
    // as a key pressed.
    static constexpr quint16 unknownKeyCode = 0xFFFF;

    Type type = Type::keyDown;
    quint16 keyCode = unknownKeyCode;
    quint64 modifierFlags = 0;
    // flagsChanged only: the modifier bits that differ from the previous flagsChanged event.
    quint64 changedModifierFlags = 0;
    // flagsChanged only: whether the event pressed (true) or released (false) `keyCode`'s modifier; empty
    // when its flag did not change (the other key of the pair is still held) or the key is no modifier.
    std::optional<bool> isModifierDown;
    std::optional<QString> charactersIgnoringModifiers;
    // keyDown only: the key was already down (auto-repeat).
    bool isARepeat = false;
    // Whether a shortcut recorder captures keys at the moment the event is handed out.
    bool isShortcutRecordingActive = false;
};

// Turns presses and releases of keys, by stored key code, into GlobalKeyEvents. It keeps which keys are
// down: the flags of both keys of a modifier pair merge, a press of a key already down is a repeat, and
// Caps Lock counts while it is held (X11 reports its lock state apart).
class GlobalKeyEventBuilder {
public:
    GlobalKeyEvent build(quint16 keyCode, bool down, std::optional<QString> characters = std::nullopt);
    quint64 modifierFlags() const;
    // The flag of a modifier key or Caps Lock by key code; 0 for other keys.
    static quint64 flagOfKey(quint16 keyCode);

private:
    QList<quint16> m_down;
    quint64 m_lastModifierFlags = 0;
};

} // namespace orvix

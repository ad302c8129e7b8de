/*
 * Turns raw presses and releases into events, modifiers as flag changes and other keys as key down
 * or up. The flags are derived from the keys remembered as held, so each release must be passed in
 * too, or its key stays held.
 */
#include "shortcuts/GlobalKeyEvent.h"

#include "dictation/GlobalShortcut.h"

namespace orvix {

quint64 GlobalKeyEventBuilder::flagOfKey(quint16 keyCode)
{
    switch (keyCode) {
    case 54:
    case 55:
        return GlobalShortcut::command;
    case 56:
    case 60:
        return GlobalShortcut::shift;
    case 57:
        return GlobalKeyEvent::capsLock;
    case 58:
    case 61:
        return GlobalShortcut::option;
    case 59:
    case 62:
        return GlobalShortcut::control;
    case 63:
        return GlobalShortcut::function;
    default:
        return 0;
    }
}

quint64 GlobalKeyEventBuilder::modifierFlags() const
{
    quint64 flags = 0;
    for (quint16 code : m_down)
        flags |= flagOfKey(code);
    return flags;
}

GlobalKeyEvent GlobalKeyEventBuilder::build(quint16 keyCode, bool down, std::optional<QString> characters)
{
    // Read before m_down changes: a key going down while already held is a repeat.
    const bool wasDown = m_down.contains(keyCode);
    if (down && !wasDown)
        m_down.append(keyCode);
    else if (!down)
        m_down.removeAll(keyCode);

    GlobalKeyEvent event;
    event.keyCode = keyCode;
    event.modifierFlags = modifierFlags();
    const quint64 flag = flagOfKey(keyCode);
    if (flag == 0 || keyCode == GlobalKeyEvent::unknownKeyCode) {
        event.type = down ? GlobalKeyEvent::Type::keyDown : GlobalKeyEvent::Type::keyUp;
        event.isARepeat = down && wasDown;
        event.charactersIgnoringModifiers = std::move(characters);
        return event;
    }
    event.type = GlobalKeyEvent::Type::flagsChanged;
    // Pressing 56 changes the shift flag and sets isModifierDown. Pressing 60 as well leaves the
    // flags as they were, so the change is 0 and isModifierDown keeps its default.
    event.changedModifierFlags = m_lastModifierFlags ^ event.modifierFlags;
    if (event.changedModifierFlags & flag)
        event.isModifierDown = (event.modifierFlags & flag) != 0;
    m_lastModifierFlags = event.modifierFlags;
    return event;
}

} // namespace orvix

#pragma once

#include <QHash>
#include <QKeyCombination>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

// Stored shortcuts keep their key as a virtual key code of the original desktop (the vocabulary the
// settings and companion processes share) and their modifiers as its flag word (GlobalShortcut). These
// tables turn such codes into the symbols shown for a shortcut, and map them to Qt keys and X11 keysyms,
// which is what this desktop delivers and grabs.
namespace orvix {

struct GlobalKeyEvent;
struct GlobalShortcut;

struct ModifierKeyInfo {
    quint64 flag; // a GlobalShortcut modifier bit
    QString symbol;
    bool operator==(const ModifierKeyInfo&) const = default;
};

// Key code → (modifier flag, symbol) for the nine modifier keys.
const QHash<quint16, ModifierKeyInfo>& modifierKeyTable();
// Key code → display text of the keys that have no printable character.
const QHash<quint16, QString>& specialKeyNames();
// The key codes of F1 to F19.
const QSet<quint16>& functionKeyCodes();

std::optional<ModifierKeyInfo> modifierKeyInfo(quint16 keyCode);
bool isFunctionKey(quint16 keyCode);

// Key code → (flag, name) of the modifier keys shown by their side when pressed alone ("Right ⌘").
const QHash<quint16, std::pair<quint64, QString>>& sidedModifierNames();
// The modifier flags with their symbols in the order they are written: ⌃ ⌥ ⇧ ⌘ fn.
const QList<std::pair<quint64, QString>>& modifierDisplayOrder();

// The shortcut a recorder captures from a key event: nothing for a repeat, a modifier pressed together
// with another one, or a key without a name of one character.
std::optional<GlobalShortcut> shortcutFromKeyEvent(const GlobalKeyEvent& event);
// The symbols of a shortcut's modifiers, space-separated ("⇧ ⌘"), or the side name of a lone modifier.
QString modifierSymbols(quint16 keyCode, quint64 modifiers);
// The text shown for a shortcut everywhere ("⇧ ⌘ V", "Right ⌃", "esc").
QString displayString(const GlobalShortcut& shortcut);

// One key in the three vocabularies. `keysym` is 0 where X11 has no key of its own (the Function key).
struct KeyMapping {
    quint16 keyCode;
    Qt::Key qtKey;
    quint32 keysym;
};

// Every key the shortcut code can record, by stored key code.
const QList<KeyMapping>& keyMappings();
std::optional<KeyMapping> keyMapping(quint16 keyCode);
// The stored key code of a Qt key (letters in either case); nothing for keys outside the table.
std::optional<quint16> keyCodeForQtKey(int qtKey);
std::optional<quint16> keyCodeForKeysym(quint32 keysym);

// Stored modifier flags ↔ Qt modifiers: Command is the Super key (Qt's Meta), Option is Alt.
Qt::KeyboardModifiers qtModifiers(quint64 flags);
quint64 modifierFlags(Qt::KeyboardModifiers modifiers);

} // namespace orvix

#pragma once

#include <QHash>
#include <QKeyCombination>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// Stored shortcuts keep their key as a virtual key code of the original desktop (the vocabulary the
// settings and companion processes share), their modifiers as its flag word and a label of the key
// (GlobalShortcut). These tables turn such codes into the Linux names shown for a shortcut ("Ctrl+Shift+V",
// "Right Alt", "Esc"), and map them to Qt keys and X11 keysyms, which is what this desktop delivers and grabs.
// The stored labels ("⌘", "esc") stay what they always were, so that every stored shortcut reads back the
// same; they are never shown where the key code has a name.
namespace orvix {

struct GlobalKeyEvent;
struct GlobalShortcut;

struct ModifierKeyInfo {
    quint64 flag; // a GlobalShortcut modifier bit
    QString symbol; // the label a stored shortcut of this key carries
    bool operator==(const ModifierKeyInfo&) const = default;
};

// One key's names: the label stored with a shortcut of it and the name shown for it. A modifier key's
// name says its side ("Right Alt"); `flag` is its modifier bit, 0 for the other keys.
struct KeyName {
    quint16 keyCode;
    quint64 flag;
    QString storedLabel;
    QString name;
};

// Every key with a name of its own (the modifier keys, the keys without a character, F1 to F19), by
// stored key code: the one table the texts of shortcuts come from.
const QList<KeyName>& keyNames();
std::optional<KeyName> keyName(quint16 keyCode);

// Key code → (modifier flag, stored label) for the nine modifier keys.
const QHash<quint16, ModifierKeyInfo>& modifierKeyTable();
// Key code → stored label of the keys that have no printable character.
const QHash<quint16, QString>& specialKeyNames();
// The key codes of F1 to F19.
const QSet<quint16>& functionKeyCodes();

std::optional<ModifierKeyInfo> modifierKeyInfo(quint16 keyCode);
bool isFunctionKey(quint16 keyCode);

// The modifier flags with their names in the order the desktop writes them: Super, Ctrl, Alt, Shift, Fn.
const QList<std::pair<quint64, QString>>& modifierDisplayOrder();

// The shortcut a recorder captures from a key event: nothing for a repeat, a modifier pressed together
// with another one, or a key without a name of one character.
std::optional<GlobalShortcut> shortcutFromKeyEvent(const GlobalKeyEvent& event);
// The names of a shortcut's modifiers, joined by "+" ("Ctrl+Shift"), or the side name of a lone modifier.
QString modifierSymbols(quint16 keyCode, quint64 modifiers);
// The key names of a shortcut, one per key cap: its modifiers in order, then its key (["Ctrl", "Shift",
// "V"]); a lone modifier is its side name alone (["Right Alt"]).
QStringList shortcutKeyNames(const GlobalShortcut& shortcut);
// The text shown for a shortcut everywhere ("Ctrl+Shift+V", "Right Ctrl", "Esc").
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

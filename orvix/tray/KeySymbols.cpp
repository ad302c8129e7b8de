/*
 * Holds the key tables and the conversions between stored key codes, shown names, Qt keys and X11
 * keysyms. Two lists are the source of the rest: keyNames() feeds the modifier, special-key and
 * label lookups, while keyMappings() feeds the Qt and X11 conversions. Both append F1 to F19 from
 * the one functionKeys array, so its order decides the numbering everywhere. A captured event
 * becomes a shortcut in shortcutFromKeyEvent(), and shortcutKeyNames() later turns that shortcut
 * into the words displayString() joins. Each table is built at its first use and then handed out
 * by reference.
 */
#include "tray/KeySymbols.h"

#include "dictation/GlobalShortcut.h"
#include "shortcuts/GlobalKeyEvent.h"

#include <QStringList>

namespace orvix {

namespace {

// Text presentation selector: keeps the arrows from turning into emoji.
const QString textStyle = QString(QChar(0xFE0E));

// F1 … F19 in order.
constexpr quint16 functionKeys[]
    = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107, 113, 106, 64, 79, 80};

} // namespace

// A row's flag decides which lookup it lands in: non-zero goes to modifierKeyTable(), zero to
// specialKeyNames(). The first use must come after this file's static objects are built, since
// some labels append textStyle.
const QList<KeyName>& keyNames()
{
    static const QList<KeyName> table = [] {
        QList<KeyName> names{
            // The modifier keys, each by its side: Command is the Super key here, Option the Alt key.
            {55, GlobalShortcut::command, QStringLiteral("⌘"), QStringLiteral("Left Super")},
            {54, GlobalShortcut::command, QStringLiteral("⌘"), QStringLiteral("Right Super")},
            {58, GlobalShortcut::option, QStringLiteral("⌥"), QStringLiteral("Left Alt")},
            {61, GlobalShortcut::option, QStringLiteral("⌥"), QStringLiteral("Right Alt")},
            {59, GlobalShortcut::control, QStringLiteral("⌃"), QStringLiteral("Left Ctrl")},
            {62, GlobalShortcut::control, QStringLiteral("⌃"), QStringLiteral("Right Ctrl")},
            {56, GlobalShortcut::shift, QStringLiteral("⇧"), QStringLiteral("Left Shift")},
            {60, GlobalShortcut::shift, QStringLiteral("⇧"), QStringLiteral("Right Shift")},
            {63, GlobalShortcut::function, QStringLiteral("fn"), QStringLiteral("Fn")},
            // The keys without a character.
            {36, 0, QStringLiteral("↩") + textStyle, QStringLiteral("Return")},
            {48, 0, QStringLiteral("⇥"), QStringLiteral("Tab")},
            {49, 0, QStringLiteral("space"), QStringLiteral("Space")},
            {51, 0, QStringLiteral("⌫"), QStringLiteral("Backspace")},
            {53, 0, QStringLiteral("esc"), QStringLiteral("Esc")},
            {114, 0, QStringLiteral("Help"), QStringLiteral("Help")},
            {115, 0, QStringLiteral("↖") + textStyle, QStringLiteral("Home")},
            {116, 0, QStringLiteral("⇞"), QStringLiteral("Page Up")},
            {117, 0, QStringLiteral("⌦"), QStringLiteral("Delete")},
            {119, 0, QStringLiteral("↘") + textStyle, QStringLiteral("End")},
            {121, 0, QStringLiteral("⇟"), QStringLiteral("Page Down")},
            {123, 0, QStringLiteral("←"), QStringLiteral("Left")},
            {124, 0, QStringLiteral("→"), QStringLiteral("Right")},
            {125, 0, QStringLiteral("↓"), QStringLiteral("Down")},
            {126, 0, QStringLiteral("↑"), QStringLiteral("Up")},
        };
        int number = 1;
        // The position in functionKeys gives the number: 122 comes first and becomes "F1", 80
        // comes last and becomes "F19". Label and shown name are the same for these keys.
        for (quint16 code : functionKeys) {
            const QString name = QStringLiteral("F%1").arg(number++);
            names.append({code, 0, name, name});
        }
        return names;
    }();
    return table;
}

// Scans the rows in order; a character key such as V (code 9) has no row and gives nothing, which
// sends keyDisplayName() to the stored label.
std::optional<KeyName> keyName(quint16 keyCode)
{
    for (const KeyName& row : keyNames()) {
        if (row.keyCode == keyCode)
            return row;
    }
    return std::nullopt;
}

// Derived from keyNames(), so a modifier key added there turns up here as well, and a code found
// here has a row there. modifierSymbols() and shortcutKeyNames() rely on that.
const QHash<quint16, ModifierKeyInfo>& modifierKeyTable()
{
    static const QHash<quint16, ModifierKeyInfo> table = [] {
        QHash<quint16, ModifierKeyInfo> modifiers;
        for (const KeyName& row : keyNames()) {
            if (row.flag != 0)
                modifiers.insert(row.keyCode, {row.flag, row.storedLabel});
        }
        return modifiers;
    }();
    return table;
}

// The counterpart of modifierKeyTable(): the two share no code, so a modifier key is not found
// here.
const QHash<quint16, QString>& specialKeyNames()
{
    static const QHash<quint16, QString> table = [] {
        QHash<quint16, QString> labels;
        for (const KeyName& row : keyNames()) {
            if (row.flag == 0)
                labels.insert(row.keyCode, row.storedLabel);
        }
        return labels;
    }();
    return table;
}

// Serves membership tests only; a set loses the F-key order, so numbering has to use the array
// itself.
const QSet<quint16>& functionKeyCodes()
{
    static const QSet<quint16> codes(std::begin(functionKeys), std::end(functionKeys));
    return codes;
}

std::optional<ModifierKeyInfo> modifierKeyInfo(quint16 keyCode)
{
    const auto& table = modifierKeyTable();
    if (auto it = table.constFind(keyCode); it != table.constEnd())
        return *it;
    return std::nullopt;
}

bool isFunctionKey(quint16 keyCode)
{
    return functionKeyCodes().contains(keyCode);
}

// modifierNames() walks this list, so a flag left out of it would never be shown.
// KeyNameTranslator also takes its word for Qt's "Meta" from the command row.
const QList<std::pair<quint64, QString>>& modifierDisplayOrder()
{
    // The order Qt writes a key sequence in on Linux, so that menus and settings agree.
    static const QList<std::pair<quint64, QString>> order{
        {GlobalShortcut::command, QStringLiteral("Super")},
        {GlobalShortcut::control, QStringLiteral("Ctrl")},
        {GlobalShortcut::option, QStringLiteral("Alt")},
        {GlobalShortcut::shift, QStringLiteral("Shift")},
        {GlobalShortcut::function, QStringLiteral("Fn")},
    };
    return order;
}

namespace {

// The comparison is exact: Right Alt (61) with only the option flag is alone, but with option and
// shift it is not. A modifier key with no flags at all does not count either.
bool isLoneModifier(quint16 keyCode, quint64 modifiers)
{
    const auto info = modifierKeyInfo(keyCode);
    return info && modifiers == info->flag;
}

// The names of the modifiers held with a key, in order: fn is part of F1 to F19 on a PC keyboard, and a
// modifier key's own flag is said by the key itself.
QStringList modifierNames(quint16 keyCode, quint64 modifiers)
{
    if (isFunctionKey(keyCode))
        modifiers &= ~GlobalShortcut::function;
    // Without this the key would be named twice: Right Alt held with Ctrl carries control and
    // option, and should give "Ctrl" here, with "Right Alt" added by the caller.
    if (const auto info = modifierKeyInfo(keyCode))
        modifiers &= ~info->flag;
    QStringList names;
    for (const auto& [flag, name] : modifierDisplayOrder()) {
        if (modifiers & flag)
            names.append(name);
    }
    return names;
}

// The name of a shortcut's key: the table's by its code; else, for a code the table does not know, the
// name of the key its stored label stands for; else the label itself (a character key's, "V").
QString keyDisplayName(quint16 keyCode, const QString& storedLabel)
{
    // The code wins over the label, so code 53 reads "Esc" whatever label was stored with it.
    if (const auto row = keyName(keyCode))
        return row->name;
    // Labels that older versions stored or that came in by hand for a key of an unknown code.
    static const QHash<QString, QString> byLabel = [] {
        QHash<QString, QString> names;
        for (const KeyName& row : keyNames()) {
            if (row.flag == 0) {
                names.insert(row.storedLabel, row.name);
                // The lower-case spelling is entered too, so both "F5" and "f5" find "F5". The
                // lookup itself does not change case.
                names.insert(row.storedLabel.toLower(), row.name);
            }
        }
        // These spellings are not labels in keyNames(), where the same keys are stored as "esc"
        // and "space".
        names.insert(QStringLiteral("⎋"), QStringLiteral("Esc"));
        names.insert(QStringLiteral("Space"), QStringLiteral("Space"));
        names.insert(QStringLiteral(" "), QStringLiteral("Space"));
        return names;
    }();
    // The label doubles as the default, so "V" comes back as "V" and an empty label stays empty.
    return byLabel.value(storedLabel, storedLabel);
}

} // namespace

// Tries a lone modifier first, then the keys with a fixed label, then the typed character. For
// example, code 9 with "v" and the command and shift flags gives the label "V", shown as
// "Super+Shift+V".
std::optional<GlobalShortcut> shortcutFromKeyEvent(const GlobalKeyEvent& event)
{
    if (event.isARepeat)
        return std::nullopt;
    // Other bits of the flag word must go, because the lone-modifier tests compare the whole value
    // and one stray bit would make them fail.
    const quint64 modifiers = event.modifierFlags & 0x9E0000;
    if (event.type == GlobalKeyEvent::Type::flagsChanged) {
        // Equality also drops releases: letting go of Shift while Ctrl is held leaves only the
        // control flag, which is not Shift's own.
        if (const auto info = modifierKeyInfo(event.keyCode); info && modifiers == info->flag)
            return GlobalShortcut{event.keyCode, info->symbol, modifiers};
    }
    // Looked up before the characters, so that a key like Return or Tab gets its fixed label even
    // if its event carries a one-character text.
    if (const auto it = specialKeyNames().constFind(event.keyCode); it != specialKeyNames().constEnd())
        return GlobalShortcut{event.keyCode, *it, modifiers};
    const QString characters = event.charactersIgnoringModifiers.value_or(QString());
    // Absent text counts as empty and ends here, as does a modifier event that was not accepted
    // above.
    if (characters.size() != 1)
        return std::nullopt;
    const QString display = characters == QStringLiteral(" ") ? QStringLiteral("Space") : characters.toUpper();
    return GlobalShortcut{event.keyCode, display, modifiers};
}

// Names only the modifiers, never an ordinary key: V with control and shift gives "Ctrl+Shift". A
// modifier key stored without flags gives an empty string.
QString modifierSymbols(quint16 keyCode, quint64 modifiers)
{
    // The row exists whenever the test holds, because modifier codes are taken from keyNames().
    if (isLoneModifier(keyCode, modifiers))
        return keyName(keyCode)->name;
    return modifierNames(keyCode, modifiers).join(QLatin1Char('+'));
}

QStringList shortcutKeyNames(const GlobalShortcut& shortcut)
{
    if (isLoneModifier(shortcut.keyCode, shortcut.modifiers))
        return {keyName(shortcut.keyCode)->name};
    QStringList names = modifierNames(shortcut.keyCode, shortcut.modifiers);
    const QString key = keyDisplayName(shortcut.keyCode, shortcut.display);
    // An unknown code with an empty label adds no name, which keeps displayString() from ending in
    // a bare "+".
    if (!key.isEmpty())
        names.append(key);
    return names;
}

QString displayString(const GlobalShortcut& shortcut)
{
    return shortcutKeyNames(shortcut).join(QLatin1Char('+'));
}

// Row order matters where keys share a Qt key: the left-hand modifiers stand before the right-hand
// ones, and keyCodeForQtKey() returns the first match.
const QList<KeyMapping>& keyMappings()
{
    static const QList<KeyMapping> mappings = [] {
        QList<KeyMapping> list{
            // Letters: the keysym is the lower-case character.
            {0, Qt::Key_A, 'a'},
            {11, Qt::Key_B, 'b'},
            {8, Qt::Key_C, 'c'},
            {2, Qt::Key_D, 'd'},
            {14, Qt::Key_E, 'e'},
            {3, Qt::Key_F, 'f'},
            {5, Qt::Key_G, 'g'},
            {4, Qt::Key_H, 'h'},
            {34, Qt::Key_I, 'i'},
            {38, Qt::Key_J, 'j'},
            {40, Qt::Key_K, 'k'},
            {37, Qt::Key_L, 'l'},
            {46, Qt::Key_M, 'm'},
            {45, Qt::Key_N, 'n'},
            {31, Qt::Key_O, 'o'},
            {35, Qt::Key_P, 'p'},
            {12, Qt::Key_Q, 'q'},
            {15, Qt::Key_R, 'r'},
            {1, Qt::Key_S, 's'},
            {17, Qt::Key_T, 't'},
            {32, Qt::Key_U, 'u'},
            {9, Qt::Key_V, 'v'},
            {13, Qt::Key_W, 'w'},
            {7, Qt::Key_X, 'x'},
            {16, Qt::Key_Y, 'y'},
            {6, Qt::Key_Z, 'z'},
            // Digits of the main row.
            {29, Qt::Key_0, '0'},
            {18, Qt::Key_1, '1'},
            {19, Qt::Key_2, '2'},
            {20, Qt::Key_3, '3'},
            {21, Qt::Key_4, '4'},
            {23, Qt::Key_5, '5'},
            {22, Qt::Key_6, '6'},
            {26, Qt::Key_7, '7'},
            {28, Qt::Key_8, '8'},
            {25, Qt::Key_9, '9'},
            // Punctuation.
            {27, Qt::Key_Minus, '-'},
            {24, Qt::Key_Equal, '='},
            {33, Qt::Key_BracketLeft, '['},
            {30, Qt::Key_BracketRight, ']'},
            {42, Qt::Key_Backslash, '\\'},
            {41, Qt::Key_Semicolon, ';'},
            {39, Qt::Key_Apostrophe, '\''},
            {43, Qt::Key_Comma, ','},
            {47, Qt::Key_Period, '.'},
            {44, Qt::Key_Slash, '/'},
            {50, Qt::Key_QuoteLeft, '`'},
            // Keys without a character.
            {36, Qt::Key_Return, 0xff0d},
            {48, Qt::Key_Tab, 0xff09},
            {49, Qt::Key_Space, 0x20},
            {51, Qt::Key_Backspace, 0xff08},
            {53, Qt::Key_Escape, 0xff1b},
            {114, Qt::Key_Help, 0xff6a},
            {115, Qt::Key_Home, 0xff50},
            {116, Qt::Key_PageUp, 0xff55},
            {117, Qt::Key_Delete, 0xffff},
            {119, Qt::Key_End, 0xff57},
            {121, Qt::Key_PageDown, 0xff56},
            {123, Qt::Key_Left, 0xff51},
            {124, Qt::Key_Right, 0xff53},
            {125, Qt::Key_Down, 0xff54},
            {126, Qt::Key_Up, 0xff52},
            // Modifier keys: Command is the Super key here.
            {55, Qt::Key_Meta, 0xffeb},
            {54, Qt::Key_Meta, 0xffec},
            {58, Qt::Key_Alt, 0xffe9},
            {61, Qt::Key_Alt, 0xffea},
            {59, Qt::Key_Control, 0xffe3},
            {62, Qt::Key_Control, 0xffe4},
            {56, Qt::Key_Shift, 0xffe1},
            {60, Qt::Key_Shift, 0xffe2},
            {57, Qt::Key_CapsLock, 0xffe5},
            // The Function key is handled by the keyboard itself on most PCs: no keysym reaches X11.
            {63, Qt::Key_unknown, 0},
        };
        int index = 0;
        for (quint16 code : functionKeys) {
            // Relies on both vocabularies numbering the F keys consecutively: index 0 gives Key_F1
            // and 0xffbe, index 18 gives Key_F19 and 0xffd0.
            list.append({code, Qt::Key(Qt::Key_F1 + index), quint32(0xffbe + index)});
            ++index;
        }
        return list;
    }();
    return mappings;
}

// Covers more codes than keyName(): letters, digits, punctuation and Caps Lock have a mapping but
// no name row.
std::optional<KeyMapping> keyMapping(quint16 keyCode)
{
    for (const KeyMapping& mapping : keyMappings()) {
        if (mapping.keyCode == keyCode)
            return mapping;
    }
    return std::nullopt;
}

std::optional<quint16> keyCodeForQtKey(int qtKey)
{
    // The Function key's row holds Key_unknown, so without this check every unidentified key would
    // be taken for code 63.
    if (qtKey == Qt::Key_unknown)
        return std::nullopt;
    // Qt reports Shift+Tab as Backtab and a keypad Enter as Enter.
    if (qtKey == Qt::Key_Backtab)
        qtKey = Qt::Key_Tab;
    else if (qtKey == Qt::Key_Enter)
        qtKey = Qt::Key_Return;
    else if (qtKey == Qt::Key_Super_L || qtKey == Qt::Key_Super_R)
        qtKey = Qt::Key_Meta;
    // A Qt key does not tell the sides apart: Key_Alt gives 58, the left key, even when the right
    // one was pressed. keyCodeForKeysym() does keep the side.
    for (const KeyMapping& mapping : keyMappings()) {
        if (mapping.qtKey == qtKey)
            return mapping.keyCode;
    }
    return std::nullopt;
}

std::optional<quint16> keyCodeForKeysym(quint32 keysym)
{
    // Zero is the placeholder in the Function key's row and must not match it.
    if (keysym == 0)
        return std::nullopt;
    // The table lists letters in lower case, so 'V' (0x56) becomes 'v' (0x76) and finds code 9.
    if (keysym >= 'A' && keysym <= 'Z')
        keysym += 'a' - 'A';
    // Layouts whose right Alt key chooses the third level (AltGr) give it ISO_Level3_Shift, or Mode_switch
    // in older maps, instead of Alt_R: it is the same key, and a lone press of it the same shortcut.
    if (keysym == 0xfe03 || keysym == 0xff7e)
        keysym = 0xffea;
    for (const KeyMapping& mapping : keyMappings()) {
        if (mapping.keysym == keysym)
            return mapping.keyCode;
    }
    return std::nullopt;
}

// Qt has no counterpart here for the function flag, so it is dropped, and a trip through
// modifierFlags() does not bring it back.
Qt::KeyboardModifiers qtModifiers(quint64 flags)
{
    Qt::KeyboardModifiers modifiers;
    modifiers.setFlag(Qt::MetaModifier, flags & GlobalShortcut::command);
    modifiers.setFlag(Qt::AltModifier, flags & GlobalShortcut::option);
    modifiers.setFlag(Qt::ControlModifier, flags & GlobalShortcut::control);
    modifiers.setFlag(Qt::ShiftModifier, flags & GlobalShortcut::shift);
    return modifiers;
}

// Qt modifiers other than these four, such as the keypad's, leave no trace in the result.
quint64 modifierFlags(Qt::KeyboardModifiers modifiers)
{
    quint64 flags = 0;
    if (modifiers & Qt::MetaModifier)
        flags |= GlobalShortcut::command;
    if (modifiers & Qt::AltModifier)
        flags |= GlobalShortcut::option;
    if (modifiers & Qt::ControlModifier)
        flags |= GlobalShortcut::control;
    if (modifiers & Qt::ShiftModifier)
        flags |= GlobalShortcut::shift;
    return flags;
}

} // namespace orvix

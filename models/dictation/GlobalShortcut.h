#pragma once

#include "Coding.h"

#include <QHashFunctions>
#include <QString>

namespace orvix {

// One keyboard shortcut: a key (by its virtual key code), the label shown for
// it and the modifier keys held with it. Matching, formatting and checking are
// the business of the shortcut code; this is only the value and its JSON form.
struct GlobalShortcut {
    // Modifier-flag bits of `modifiers`.
    static constexpr quint64 shift = 0x20000;
    static constexpr quint64 control = 0x40000;
    static constexpr quint64 option = 0x80000;
    static constexpr quint64 command = 0x100000;
    static constexpr quint64 function = 0x800000;

    quint16 keyCode = 0;
    QString display;
    quint64 modifiers = 0;

    bool operator==(const GlobalShortcut&) const = default;

    // {"keyCode": n, "display": "…", "modifiers": n}, all three required.
    static GlobalShortcut decode(const JsonDecoder& decoder);
    void encode(JsonEncoder& encoder) const;
};

size_t qHash(const GlobalShortcut& shortcut, size_t seed = 0) noexcept;

// The factory shortcut of each global shortcut action. The settings hold none
// until the shortcut manager seeds them from these once. X11 never sees a Function
// key, so toggling and holding share the right Control key alone.
namespace KeyboardShortcutDefaults {
inline const GlobalShortcut toggleRecording{62, QStringLiteral("⌃"), GlobalShortcut::control};
inline const GlobalShortcut holdToRecord{62, QStringLiteral("⌃"), GlobalShortcut::control};
inline const GlobalShortcut cancelDictation{53, QStringLiteral("esc"), 0};
inline const GlobalShortcut pasteLastTranscription{
    9, QStringLiteral("V"), GlobalShortcut::shift | GlobalShortcut::command};
inline const GlobalShortcut goToLatestTranscript{
    17, QStringLiteral("T"), GlobalShortcut::shift | GlobalShortcut::command};
inline const GlobalShortcut showWritingToolsMenu{
    13, QStringLiteral("W"), GlobalShortcut::control | GlobalShortcut::option};
inline const GlobalShortcut contextDebug{
    8, QStringLiteral("C"), GlobalShortcut::shift | GlobalShortcut::option | GlobalShortcut::command};
} // namespace KeyboardShortcutDefaults

} // namespace orvix

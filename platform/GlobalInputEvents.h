#pragma once

#include "ShortcutsConsent.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

#include <optional>

namespace orvix {

// A key combination the application takes from every other application while it holds it: an X11
// keysym and GlobalShortcut's modifier bits (Command is the Super key, Option is Alt).
struct GrabbedKey {
    quint32 keysym = 0;
    quint64 modifiers = 0;
    bool operator==(const GrabbedKey&) const = default;
};

// One of the user's dictation shortcuts as a desktop that runs it for us is asked to bind it: a keysym and
// GlobalShortcut's modifier bits (a lone modifier's own bit left out), and which shortcut it is.
struct DictationShortcutKey {
    DictationShortcutRole role = DictationShortcutRole::holdAndToggle;
    GrabbedKey key;
    bool operator==(const DictationShortcutKey&) const = default;
};

// Keys and extra mouse buttons of the whole desktop session, whichever application has focus. Events
// are only observed: nothing here changes them, and they are neither logged nor kept. What the
// application claims for itself is grabbed ahead of time, since X11 decides who gets a key when it is
// pressed, not after a listener has looked at it.
class GlobalInputEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the desktop lets an application see keys pressed in other applications (not under
    // Wayland).
    virtual bool isAvailable() const = 0;
    // Events flow between start() and stop(); both are safe to repeat.
    virtual void start() = 0;
    virtual void stop() = 0;
    // Replaces the set of grabbed combinations. Returns those another application holds already, which
    // stay with it.
    virtual QList<GrabbedKey> setGrabbedKeys(const QList<GrabbedKey>& keys) = 0;
    // Whether another application holds the combination, so that grabbing it would fail.
    virtual bool isHeldElsewhere(const GrabbedKey& key) = 0;
    // The desktop's consent to a shortcut it runs for us (the global shortcuts portal); none where the keys come
    // without one.
    virtual ShortcutsConsent* shortcutsConsent() { return nullptr; }
    // Whether this source now delivers the key from every window itself (the portal's bound dictation key), so
    // that another source's report of it would be a second one.
    virtual bool delivers(quint32 keysym) const
    {
        Q_UNUSED(keysym);
        return false;
    }
    // The user's dictation shortcuts, which a desktop that runs them for us is asked to bind: the hold and the toggle
    // shortcut each, or one for both where they are the same key; none when the user has none.
    virtual void setDictationShortcuts(const QList<DictationShortcutKey>& shortcuts) { Q_UNUSED(shortcuts); }

signals:
    // A key went down or up: its keysym (of the keyboard's first level) and the text it types without
    // modifiers. An auto-repeated press comes again as a press without a release in between.
    void keyChanged(quint32 keysym, bool down, const QString& text);
    // The desktop's shortcut that stands for one of the user's dictation shortcuts (`role`) went down or up,
    // whichever window has the focus. It is no key of its own: the dictation takes it as that shortcut's press and
    // release whatever keys the desktop runs it on, and the shortcut recorder, which records keys, never hears it.
    void dictationShortcutChanged(DictationShortcutRole role, bool down);
    // Extra mouse buttons, numbered 2 for the middle button and 3, 4 … for the further ones; the left and
    // right buttons and the wheel never come.
    void mouseButton(int buttonNumber, bool down);
    // A press of the left (1), middle (2) or right (3) button anywhere on the desktop, with the pointer's
    // position on the root window in device pixels. Floating panels close on presses outside them.
    void pointerPressed(int button, QPoint rootPosition);
};

// For tests: events are emitted by hand and grabs recorded.
class FakeGlobalInputEvents final : public GlobalInputEvents {
public:
    bool available = true;
    bool running = false;
    QList<GrabbedKey> grabbed;
    // Combinations another application holds.
    QList<GrabbedKey> heldElsewhere;

    bool isAvailable() const override { return available; }
    void start() override { running = true; }
    void stop() override { running = false; }
    QList<GrabbedKey> setGrabbedKeys(const QList<GrabbedKey>& keys) override
    {
        grabbed.clear();
        QList<GrabbedKey> refused;
        for (const GrabbedKey& key : keys)
            (heldElsewhere.contains(key) ? refused : grabbed).append(key);
        return refused;
    }
    bool isHeldElsewhere(const GrabbedKey& key) override { return heldElsewhere.contains(key); }
    // A desktop whose portal runs the shortcut, in the state the test sets.
    bool usesShortcutsPortal = false;
    ShortcutsConsent portalShortcut;
    ShortcutsConsent* shortcutsConsent() override { return usesShortcutsPortal ? &portalShortcut : nullptr; }
    // The keys this source delivers from every window.
    QList<quint32> delivered;
    bool delivers(quint32 keysym) const override { return delivered.contains(keysym); }
    // What the dictation shortcuts were last told to be.
    QList<DictationShortcutKey> dictationShortcuts;
    void setDictationShortcuts(const QList<DictationShortcutKey>& shortcuts) override
    {
        dictationShortcuts = shortcuts;
    }
    // The desktop's shortcut for `role` pressed or let go.
    void pressDictationShortcut(bool down, DictationShortcutRole role = DictationShortcutRole::holdAndToggle)
    {
        emit dictationShortcutChanged(role, down);
    }

    void press(quint32 keysym, const QString& text = {}) { emit keyChanged(keysym, true, text); }
    void release(quint32 keysym) { emit keyChanged(keysym, false, {}); }
    void button(int number, bool down) { emit mouseButton(number, down); }
    void pointerPress(int button, QPoint rootPosition) { emit pointerPressed(button, rootPosition); }
};

} // namespace orvix

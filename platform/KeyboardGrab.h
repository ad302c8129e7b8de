#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>

namespace orvix {

// A key that reached the shortcut recorder while it held the keyboard: its keysym (of the keyboard's first
// level), the modifiers held as it changed (GlobalShortcut's bits; a modifier's own press does not count
// itself) and whether it went down or up.
struct GrabbedKeyEvent {
    quint32 keysym = 0;
    quint64 modifiers = 0;
    bool down = false;
    bool operator==(const GrabbedKeyEvent&) const = default;
};

// The whole keyboard for the shortcut recorder. While a grab is held, every key of the session comes to the
// recorder, the combinations that other applications (and Orvix's own global shortcuts) have claimed among
// them, so that the user can record any of them; no other application sees them meanwhile.
//
// A grab lasts as long as its handle, and ends on every way out of the recorder: release(), the handle's
// destruction with the recorder's view that owns it, the view's destruction when it only watches the handle
// (releaseWith), and the destruction of the grabber itself, which ends whatever grab is still held. Within the
// process a recorder's view "crashes" in two ways, and both destroy the handle: an exception unwinding through
// the code that holds it, and the view object being destroyed under the recorder (its window closed, its QML
// item deleted). A crash of the whole process closes its X connection, and the X server ends the grab then.
class KeyboardGrabber {
public:
    class Grab {
    public:
        Grab() = default;
        virtual ~Grab();
        Grab(const Grab&) = delete;
        Grab& operator=(const Grab&) = delete;

        // Ends the grab now; safe to repeat.
        virtual void release() = 0;
        virtual bool isHeld() const = 0;
        // Ends the grab, at the latest, when `view` is destroyed.
        void releaseWith(QObject* view);

    private:
        QMetaObject::Connection m_viewDestroyed;
    };

    virtual ~KeyboardGrabber() = default;
    // Takes the keyboard and hands its keys to `onKey` until the grab ends; a newer grab ends an older one. Empty
    // when the keyboard cannot be had: another application holds it grabbed, or there is no display.
    virtual std::unique_ptr<Grab> grabKeyboard(std::function<void(const GrabbedKeyEvent&)> onKey) = 0;
};

// For tests: keys are typed by hand to whoever holds the grab.
class FakeKeyboardGrabber final : public KeyboardGrabber {
public:
    FakeKeyboardGrabber();
    ~FakeKeyboardGrabber() override;

    // Another application holds the keyboard: every grab is refused.
    bool heldElsewhere = false;

    std::unique_ptr<Grab> grabKeyboard(std::function<void(const GrabbedKeyEvent&)> onKey) override;
    bool isGrabbed() const;
    // Hands the key to the grab's holder; false when nobody holds the keyboard.
    bool type(const GrabbedKeyEvent& key);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace orvix

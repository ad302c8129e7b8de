#pragma once

#include "GlobalInputEvents.h"

#include <QSet>

namespace orvix {

// The session's keys from two sources as one: on Wayland, XWayland's (X clients' windows, the shortcut recorder in
// our own windows, and the combinations grabbed there) and the desktop portal's bound dictation key, which
// reaches us from every window. Grabs and their questions are the first source's; events come from both. A key
// the second source delivers itself (the bound portal key, while an X client has the focus) is the second's
// alone: the first's report of it would come as a second press, late enough to make a tap a double tap. A
// release of a press the first source did pass always passes.
class MergedGlobalInputEvents final : public GlobalInputEvents {
public:
    MergedGlobalInputEvents(GlobalInputEvents& first, GlobalInputEvents& second, QObject* parent = nullptr)
        : GlobalInputEvents(parent)
        , m_first(first)
        , m_second(second)
    {
        connect(&first, &GlobalInputEvents::keyChanged, this, [this](quint32 keysym, bool down, const QString& text) {
            if (down ? m_second.delivers(keysym) : !m_passedDown.contains(keysym))
                return;
            if (down)
                m_passedDown.insert(keysym);
            else
                m_passedDown.remove(keysym);
            emit keyChanged(keysym, down, text);
        });
        connect(&second, &GlobalInputEvents::keyChanged, this, &GlobalInputEvents::keyChanged);
        for (GlobalInputEvents* source : {&first, &second})
            connect(source, &GlobalInputEvents::dictationShortcutChanged, this,
                &GlobalInputEvents::dictationShortcutChanged);
        for (GlobalInputEvents* source : {&first, &second}) {
            connect(source, &GlobalInputEvents::mouseButton, this, &GlobalInputEvents::mouseButton);
            connect(source, &GlobalInputEvents::pointerPressed, this, &GlobalInputEvents::pointerPressed);
        }
    }

    bool isAvailable() const override { return m_first.isAvailable() || m_second.isAvailable(); }
    void start() override
    {
        m_first.start();
        m_second.start();
    }
    void stop() override
    {
        m_first.stop();
        m_second.stop();
    }
    QList<GrabbedKey> setGrabbedKeys(const QList<GrabbedKey>& keys) override { return m_first.setGrabbedKeys(keys); }
    bool isHeldElsewhere(const GrabbedKey& key) override { return m_first.isHeldElsewhere(key); }
    void setDictationShortcuts(const QList<DictationShortcutKey>& shortcuts) override
    {
        m_first.setDictationShortcuts(shortcuts);
        m_second.setDictationShortcuts(shortcuts);
    }
    ShortcutsConsent* shortcutsConsent() override
    {
        ShortcutsConsent* second = m_second.shortcutsConsent();
        return second ? second : m_first.shortcutsConsent();
    }

private:
    GlobalInputEvents& m_first;
    GlobalInputEvents& m_second;
    // The first source's keys down whose press was passed on.
    QSet<quint32> m_passedDown;
};

} // namespace orvix

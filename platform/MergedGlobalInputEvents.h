#pragma once

#include "GlobalInputEvents.h"

namespace orvix {

// The session's keys from two sources as one: on Wayland, XWayland's (X clients' windows, the shortcut recorder in
// our own windows, and the combinations grabbed there) and the desktop portal's bound dictation key, which
// reaches us from every window. Grabs and their questions are the first source's; events come from both.
class MergedGlobalInputEvents final : public GlobalInputEvents {
public:
    MergedGlobalInputEvents(GlobalInputEvents& first, GlobalInputEvents& second, QObject* parent = nullptr)
        : GlobalInputEvents(parent)
        , m_first(first)
        , m_second(second)
    {
        for (GlobalInputEvents* source : {&first, &second}) {
            connect(source, &GlobalInputEvents::keyChanged, this, &GlobalInputEvents::keyChanged);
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
    ShortcutsConsent* shortcutsConsent() override
    {
        ShortcutsConsent* second = m_second.shortcutsConsent();
        return second ? second : m_first.shortcutsConsent();
    }

private:
    GlobalInputEvents& m_first;
    GlobalInputEvents& m_second;
};

} // namespace orvix

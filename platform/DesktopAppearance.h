#pragma once

#include <QObject>

namespace orvix {

// What the desktop tells of its look: the colour scheme the user prefers and whether the user wants animations.
// Both may change while the application runs; `changed()` tells.
class DesktopAppearance : public QObject {
    Q_OBJECT
public:
    // The desktop's colour-scheme preference, in the values the desktop portal sends (0, 1, 2).
    enum class ColorPreference { noPreference = 0, dark = 1, light = 2 };

    using QObject::QObject;
    ~DesktopAppearance() override = default;

    // None while the desktop has not said (or cannot).
    virtual ColorPreference colorPreference() const = 0;
    // True while the desktop has not said (or cannot).
    virtual bool animationsEnabled() const = 0;

signals:
    void changed();
};

// For tests: the preferences set here.
class FakeDesktopAppearance final : public DesktopAppearance {
    Q_OBJECT
public:
    using DesktopAppearance::DesktopAppearance;

    ColorPreference colorPreference() const override { return m_preference; }
    bool animationsEnabled() const override { return m_animations; }

    void setColorPreference(ColorPreference preference)
    {
        if (preference == m_preference)
            return;
        m_preference = preference;
        emit changed();
    }
    void setAnimationsEnabled(bool enabled)
    {
        if (enabled == m_animations)
            return;
        m_animations = enabled;
        emit changed();
    }

private:
    ColorPreference m_preference = ColorPreference::noPreference;
    bool m_animations = true;
};

} // namespace orvix

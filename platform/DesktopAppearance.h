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

// The first source's colour scheme where it says dark or light, else the second's; the first's animation switch.
// The desktop portal goes first, the toolkits' own settings after it, for desktops whose portal is missing or
// answers "no preference" while their GTK theme is dark.
class LayeredDesktopAppearance final : public DesktopAppearance {
    Q_OBJECT
public:
    LayeredDesktopAppearance(DesktopAppearance& first, DesktopAppearance& second, QObject* parent = nullptr)
        : DesktopAppearance(parent)
        , m_first(first)
        , m_second(second)
    {
        connect(&first, &DesktopAppearance::changed, this, &LayeredDesktopAppearance::followChange);
        connect(&second, &DesktopAppearance::changed, this, &LayeredDesktopAppearance::followChange);
        m_preference = layered();
        m_animations = m_first.animationsEnabled();
    }

    ColorPreference colorPreference() const override { return m_preference; }
    bool animationsEnabled() const override { return m_animations; }

private:
    ColorPreference layered() const
    {
        const ColorPreference first = m_first.colorPreference();
        return first != ColorPreference::noPreference ? first : m_second.colorPreference();
    }
    void followChange()
    {
        const ColorPreference preference = layered();
        const bool animations = m_first.animationsEnabled();
        if (preference == m_preference && animations == m_animations)
            return;
        m_preference = preference;
        m_animations = animations;
        emit changed();
    }

    DesktopAppearance& m_first;
    DesktopAppearance& m_second;
    ColorPreference m_preference = ColorPreference::noPreference;
    bool m_animations = true;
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

/*
 * Keeps the theme's colour scheme and animation switch in step with the user's choice, the
 * desktop's preference and the application palette. A change in any of these leads to update(),
 * which works everything out afresh, so the order of changes does not matter.
 */
#include "shell/ThemeFeed.h"

#include "style/Theme.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace orvix {

ThemeFeed::ThemeFeed(Theme& theme, AppScenes& scenes, DesktopAppearance& desktop, QObject* parent)
    : QObject(parent)
    , m_theme(theme)
    , m_scenes(scenes)
    , m_desktop(desktop)
{
    connect(&m_scenes, &AppScenes::preferredColorSchemeChanged, this, &ThemeFeed::update);
    connect(&m_desktop, &DesktopAppearance::changed, this, &ThemeFeed::update);
    // The application's palette changes with the desktop's theme (and Qt tells the application object).
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
    // Nothing has changed yet at this point, so the theme needs this first call to get its values.
    update();
}

std::optional<AppScenes::ColorScheme> ThemeFeed::desktopScheme(DesktopAppearance::ColorPreference preference)
{
    switch (preference) {
    case DesktopAppearance::ColorPreference::dark:
        return AppScenes::ColorScheme::dark;
    case DesktopAppearance::ColorPreference::light:
        return AppScenes::ColorScheme::light;
    case DesktopAppearance::ColorPreference::noPreference:
        break;
    }
    return std::nullopt;
}

// The user's choice wins over the desktop's, and the palette decides only when both are silent: a
// window colour of #202020 has a lightness of about 0.13 and gives Dark, while exactly 0.5 gives
// Light.
ColorScheme ThemeFeed::schemeFor(
    std::optional<AppScenes::ColorScheme> user, DesktopAppearance::ColorPreference desktop, const QColor& paletteWindow)
{
    std::optional<AppScenes::ColorScheme> scheme = user ? user : desktopScheme(desktop);
    if (!scheme)
        scheme = paletteWindow.lightnessF() < 0.5 ? AppScenes::ColorScheme::dark : AppScenes::ColorScheme::light;
    return *scheme == AppScenes::ColorScheme::dark ? ColorScheme::Dark : ColorScheme::Light;
}

bool ThemeFeed::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application object sees the events of other objects too, hence the check of
    // the receiver. The event is passed on, not consumed.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
        update();
    return QObject::eventFilter(watched, event);
}

void ThemeFeed::update()
{
    m_scenes.setDesktopColorScheme(desktopScheme(m_desktop.colorPreference()));
    m_theme.setScheme(schemeFor(
        m_scenes.preferredColorScheme(), m_desktop.colorPreference(), QGuiApplication::palette().window().color()));
    m_theme.setAnimationsEnabled(m_desktop.animationsEnabled());
}

} // namespace orvix

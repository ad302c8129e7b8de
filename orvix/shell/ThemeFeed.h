#pragma once

#include "DesktopAppearance.h"
#include "shell/AppScenes.h"
#include "style/ColorScheme.h"

#include <QColor>
#include <QObject>

#include <optional>

namespace orvix {

class Theme;

// Keeps the kit's `Theme` (and the windows' palettes) in the scheme the user sees: the user's own choice
// ("userColorSchemeMacOS" light or dark), else the desktop's preference, else the lightness of the application's
// palette (the desktop's, as Qt read it); and animations as the desktop wants them. It follows each of them as
// it changes.
class ThemeFeed final : public QObject {
    Q_OBJECT
public:
    ThemeFeed(Theme& theme, AppScenes& scenes, DesktopAppearance& desktop, QObject* parent = nullptr);

    static std::optional<AppScenes::ColorScheme> desktopScheme(DesktopAppearance::ColorPreference preference);
    // The scheme shown: the user's, else the desktop's, else dark for a dark window colour.
    static ColorScheme schemeFor(std::optional<AppScenes::ColorScheme> user, DesktopAppearance::ColorPreference desktop,
        const QColor& paletteWindow);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();

    Theme& m_theme;
    AppScenes& m_scenes;
    DesktopAppearance& m_desktop;
};

} // namespace orvix

#pragma once

#include "ui/OrvixWindow.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QSize>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQuickWindow;
class QWindow;

namespace orvix {

class Settings;

// What the application's windows show: the main window holds onboarding until it is complete and the main
// view after it, and the two live dictation preview windows get their floating chrome here.
class AppScenes : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the application")
    Q_PROPERTY(bool hasCompletedOnboarding READ hasCompletedOnboarding NOTIFY hasCompletedOnboardingChanged)
    Q_PROPERTY(QSize onboardingSize READ onboardingSize CONSTANT)
    Q_PROPERTY(QSize mainViewMinimumSize READ mainViewMinimumSize CONSTANT)
    Q_PROPERTY(QString accessibilityAlertTitle READ accessibilityAlertTitle CONSTANT)
    Q_PROPERTY(QString accessibilityAlertText READ accessibilityAlertText CONSTANT)
public:
    enum class ColorScheme { light, dark };

    explicit AppScenes(Settings& settings, QObject* parent = nullptr);

    bool hasCompletedOnboarding() const { return m_hasCompletedOnboarding; }
    static QSize onboardingSize() { return {650, 850}; }
    static QSize mainViewMinimumSize() { return {995, 650}; }
    // The sheet over the main view that explains the accessibility permission.
    static QString accessibilityAlertTitle();
    static QString accessibilityAlertText();

    // The two preview windows by identifier: their title and size.
    struct PreviewWindow {
        OrvixWindow identifier;
        QString title;
        QSize size;
        bool fullChrome;
    };
    static const QList<PreviewWindow>& previewWindows();

    // Floating above other windows, kept out of window cycling; with full chrome a titled window over a
    // translucent tint, otherwise a frameless, transparent strip. Applying it again changes nothing.
    static void configureDictationPreviewWindowChrome(QWindow& window, OrvixWindow identifier, bool fullChrome);
    // The preview manager's own floating panel: titled but without a title text, with its close, minimise and
    // maximise buttons, over the same tint as the full preview window, floating above other windows on every
    // workspace and kept out of window cycling. The view lets the user drag it by its background.
    static void configureDictationPreviewPanel(QWindow& window);
    // The tint behind the full preview window: light black on a dark desktop, the window colour otherwise.
    static QColor dictationPreviewTintColor(const QColor& windowBackground);

    // The user's colour scheme ("userColorSchemeMacOS"): "light" and "dark" force one, "system" and any
    // other text leave the desktop's appearance.
    static std::optional<ColorScheme> colorScheme(const QString& text);
    std::optional<ColorScheme> preferredColorScheme() const { return m_colorScheme; }
    // The desktop's preference, which the windows follow where the user has none (none: the desktop's palette).
    void setDesktopColorScheme(std::optional<ColorScheme> scheme);
    std::optional<ColorScheme> desktopColorScheme() const { return m_desktopColorScheme; }
    // What the windows show: the user's scheme, else the desktop's preference (none: the desktop's palette).
    std::optional<ColorScheme> effectiveColorScheme() const
    {
        return m_colorScheme ? m_colorScheme : m_desktopColorScheme;
    }
    static QPalette palette(ColorScheme scheme);
    // Gives the window (and the controls in it, which inherit it) the scheme's palette, or the desktop's
    // again when there is no preference.
    static void applyColorScheme(QQuickWindow& window, std::optional<ColorScheme> scheme);

    // Windows that follow the preference from now on: the main window (only while it shows the main view,
    // not onboarding) and the preview windows (a full-chrome one also retints).
    enum class SceneWindow { mainWindow, preview, compactPreview };
    void adoptWindow(QQuickWindow* window, SceneWindow kind);

signals:
    void hasCompletedOnboardingChanged();
    // The user's scheme changed.
    void preferredColorSchemeChanged();

private:
    void applyToAdoptedWindows();

    bool m_hasCompletedOnboarding = false;
    std::optional<ColorScheme> m_colorScheme;
    std::optional<ColorScheme> m_desktopColorScheme;
    struct Adopted {
        QPointer<QQuickWindow> window;
        SceneWindow kind;
    };
    QList<Adopted> m_windows;
};

} // namespace orvix

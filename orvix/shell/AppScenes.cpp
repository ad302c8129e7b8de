#include "AppScenes.h"

#include "Settings.h"
#include "SettingsKeys.h"
#include "UnifiedPermissionsManager.h"

#include <QGuiApplication>
#include <QPalette>
#include <QQuickWindow>
#include <QWindow>

namespace orvix {

AppScenes::AppScenes(Settings& settings, QObject* parent)
    : QObject(parent)
    , m_hasCompletedOnboarding(settings.value(SettingsKeys::hasCompletedMacOSOnboarding))
{
    settings.observe(SettingsKeys::hasCompletedMacOSOnboarding, this, [this](bool completed, const auto&) {
        if (completed == m_hasCompletedOnboarding)
            return;
        m_hasCompletedOnboarding = completed;
        emit hasCompletedOnboardingChanged();
        applyToAdoptedWindows();
    });
    m_colorScheme = colorScheme(settings.value(SettingsKeys::userColorSchemeMacOS));
    settings.observe(SettingsKeys::userColorSchemeMacOS, this, [this](const QString& text, const auto&) {
        const std::optional<ColorScheme> scheme = colorScheme(text);
        if (scheme == m_colorScheme)
            return;
        m_colorScheme = scheme;
        emit preferredColorSchemeChanged();
        applyToAdoptedWindows();
    });
}

std::optional<AppScenes::ColorScheme> AppScenes::colorScheme(const QString& text)
{
    if (text == u"light")
        return ColorScheme::light;
    if (text == u"dark")
        return ColorScheme::dark;
    return std::nullopt;
}

QString AppScenes::preferredColorSchemeName() const
{
    if (!m_colorScheme)
        return QStringLiteral("system");
    return *m_colorScheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

QPalette AppScenes::palette(ColorScheme scheme)
{
    struct Role {
        QPalette::ColorRole role;
        const char* light;
        const char* dark;
    };
    static const Role roles[] = {
        {QPalette::Window, "#ececec", "#2b2b2b"},        {QPalette::WindowText, "#1d1d1f", "#e8e8e8"},
        {QPalette::Base, "#ffffff", "#1e1e1e"},          {QPalette::AlternateBase, "#f5f5f5", "#262626"},
        {QPalette::Text, "#1d1d1f", "#e8e8e8"},          {QPalette::PlaceholderText, "#8a8a8e", "#8d8d92"},
        {QPalette::Button, "#f6f6f6", "#3a3a3c"},        {QPalette::ButtonText, "#1d1d1f", "#e8e8e8"},
        {QPalette::BrightText, "#ffffff", "#ffffff"},    {QPalette::Highlight, "#2f6fde", "#3d7ff0"},
        {QPalette::HighlightedText, "#ffffff", "#ffffff"}, {QPalette::Link, "#2f6fde", "#6ea4ff"},
        {QPalette::LinkVisited, "#7b4fd6", "#b08cff"},   {QPalette::Light, "#ffffff", "#4a4a4c"},
        {QPalette::Midlight, "#e3e3e3", "#3f3f41"},      {QPalette::Mid, "#bdbdbd", "#5a5a5e"},
        {QPalette::Dark, "#9e9e9e", "#1a1a1a"},          {QPalette::Shadow, "#6e6e6e", "#000000"},
        {QPalette::ToolTipBase, "#ffffe6", "#3a3a3c"},   {QPalette::ToolTipText, "#1d1d1f", "#e8e8e8"},
    };
    QPalette result;
    for (const Role& role : roles)
        result.setColor(role.role, QColor(QLatin1StringView(scheme == ColorScheme::dark ? role.dark : role.light)));
    return result;
}

void AppScenes::applyColorScheme(QQuickWindow& window, std::optional<ColorScheme> scheme)
{
    // Marks a window whose palette came from here, so that only such a palette is ever reset.
    static constexpr const char* appliedMark = "orvixColorSchemeApplied";
    // A Qt Quick window's palette is an object with one colour property per role; child items inherit it.
    // Reading it first also makes sure it exists: resetting a palette that was never made crashes Qt 6.4.
    auto* target = qvariant_cast<QObject*>(window.property("palette"));
    if (!target)
        return;
    if (!scheme) {
        // Resetting the palette hands the window back to the application's (the desktop's) palette.
        if (window.property(appliedMark).toBool()) {
            window.setProperty("palette", QVariant());
            window.setProperty(appliedMark, false);
        }
        return;
    }
    window.setProperty(appliedMark, true);
    static const std::pair<QPalette::ColorRole, const char*> names[] = {
        {QPalette::Window, "window"},           {QPalette::WindowText, "windowText"},
        {QPalette::Base, "base"},               {QPalette::AlternateBase, "alternateBase"},
        {QPalette::Text, "text"},               {QPalette::PlaceholderText, "placeholderText"},
        {QPalette::Button, "button"},           {QPalette::ButtonText, "buttonText"},
        {QPalette::BrightText, "brightText"},   {QPalette::Highlight, "highlight"},
        {QPalette::HighlightedText, "highlightedText"}, {QPalette::Link, "link"},
        {QPalette::LinkVisited, "linkVisited"}, {QPalette::Light, "light"},
        {QPalette::Midlight, "midlight"},       {QPalette::Mid, "mid"},
        {QPalette::Dark, "dark"},               {QPalette::Shadow, "shadow"},
        {QPalette::ToolTipBase, "toolTipBase"}, {QPalette::ToolTipText, "toolTipText"},
    };
    const QPalette colors = palette(*scheme);
    for (const auto& [role, name] : names)
        target->setProperty(name, colors.color(QPalette::Active, role));
}

void AppScenes::adoptWindow(QQuickWindow* window, SceneWindow kind)
{
    if (!window)
        return;
    m_windows.erase(std::remove_if(m_windows.begin(), m_windows.end(),
                                   [window](const Adopted& a) { return !a.window || a.window == window; }),
                    m_windows.end());
    m_windows.append({window, kind});
    applyToAdoptedWindows();
}

void AppScenes::applyToAdoptedWindows()
{
    for (const Adopted& adopted : std::as_const(m_windows)) {
        if (!adopted.window)
            continue;
        // Onboarding keeps the desktop's appearance.
        const bool follows = adopted.kind != SceneWindow::mainWindow || m_hasCompletedOnboarding;
        const std::optional<ColorScheme> scheme = follows ? m_colorScheme : std::nullopt;
        applyColorScheme(*adopted.window, scheme);
        if (adopted.kind == SceneWindow::preview) {
            const QColor background =
                scheme ? palette(*scheme).window().color() : QGuiApplication::palette().window().color();
            adopted.window->setColor(dictationPreviewTintColor(background));
        }
    }
}

QString AppScenes::accessibilityAlertTitle()
{
    return permissionTypeInfo(PermissionType::accessibility).instructionsTitle;
}

QString AppScenes::accessibilityAlertText()
{
    return permissionTypeInfo(PermissionType::accessibility).instructions;
}

const QList<AppScenes::PreviewWindow>& AppScenes::previewWindows()
{
    static const QList<PreviewWindow> windows {
        {OrvixWindow::dictationPreview, QStringLiteral("Dictation Preview"), QSize(420, 392), true},
        {OrvixWindow::dictationPreviewCompact, QStringLiteral("Live Transcript"), QSize(350, 170), false},
    };
    return windows;
}

QColor AppScenes::dictationPreviewTintColor(const QColor& windowBackground)
{
    if (windowBackground.lightnessF() < 0.5)
        return QColor::fromRgbF(0, 0, 0, 0.18);
    QColor tint = windowBackground;
    tint.setAlphaF(0.88);
    return tint;
}

void AppScenes::configureDictationPreviewWindowChrome(QWindow& window, OrvixWindow identifier, bool fullChrome)
{
    window.setObjectName(identifier.rawValue());
    // A tool window stays out of the task switcher and the window cycling; it floats over the others.
    Qt::WindowFlags flags = Qt::Tool | Qt::WindowStaysOnTopHint;
    if (!fullChrome)
        flags |= Qt::FramelessWindowHint;
    window.setFlags(flags);
    if (auto* quick = qobject_cast<QQuickWindow*>(&window)) {
        quick->setColor(fullChrome ? dictationPreviewTintColor(QGuiApplication::palette().window().color())
                                   : QColor(Qt::transparent));
    }
}

} // namespace orvix

/*
 * Keeps the application's windows in the colours the user or the desktop asks for and sets up the
 * dictation preview windows. A window joins through adoptWindow(), which remembers it with its
 * kind. From then on a change to the stored scheme, the desktop's scheme or the onboarding state
 * runs applyToAdoptedWindows() over the whole list. One table of colours feeds both the QPalette
 * and the Qt Quick palettes, so the two agree.
 */
#include "shell/AppScenes.h"

#include "permissions/UnifiedPermissionsManager.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"

#include <QGuiApplication>
#include <QPalette>
#include <QQuickWindow>
#include <QWindow>

namespace orvix {

AppScenes::AppScenes(Settings& settings, QObject* parent)
    : QObject(parent)
    , m_hasCompletedOnboarding(settings.value(SettingsKeys::hasCompletedMacOSOnboarding))
{
    // Completing onboarding restyles the windows because the main window follows the scheme only
    // from then on. A notification that brings no change is dropped.
    settings.observe(SettingsKeys::hasCompletedMacOSOnboarding, this, [this](bool completed, const auto&) {
        if (completed == m_hasCompletedOnboarding)
            return;
        m_hasCompletedOnboarding = completed;
        emit hasCompletedOnboardingChanged();
        applyToAdoptedWindows();
    });
    // Takes the stored scheme without a signal or restyling, since no window is adopted yet.
    m_colorScheme = colorScheme(settings.value(SettingsKeys::userColorSchemeMacOS));
    settings.observe(SettingsKeys::userColorSchemeMacOS, this, [this](const QString& text, const auto&) {
        const std::optional<ColorScheme> scheme = colorScheme(text);
        // Compares the parsed schemes, not the texts, so going from one unrecognised text to
        // another changes nothing.
        if (scheme == m_colorScheme)
            return;
        m_colorScheme = scheme;
        applyToAdoptedWindows();
        emit preferredColorSchemeChanged();
    });
}

void AppScenes::setDesktopColorScheme(std::optional<ColorScheme> scheme)
{
    if (scheme == m_desktopColorScheme)
        return;
    m_desktopColorScheme = scheme;
    applyToAdoptedWindows();
}

// Matches exactly and in lower case. Any other text, "Dark" or an empty one included, means no
// scheme is chosen.
std::optional<AppScenes::ColorScheme> AppScenes::colorScheme(const QString& text)
{
    if (text == u"light")
        return ColorScheme::light;
    if (text == u"dark")
        return ColorScheme::dark;
    return std::nullopt;
}

namespace {

// Each role of a scheme's palette: the name of its colour on a Qt Quick palette, and its light and dark colour.
struct SchemeRole {
    QPalette::ColorRole role;
    const char* quickName;
    const char* light;
    const char* dark;
};
// The quick names must be the property names of Qt Quick's palette object, as applyColorScheme()
// sets them by name. A role added here reaches both kinds of palette.
constexpr SchemeRole schemeRoles[] = {
    {QPalette::Window, "window", "#ececec", "#2b2b2b"},
    {QPalette::WindowText, "windowText", "#1d1d1f", "#e8e8e8"},
    {QPalette::Base, "base", "#ffffff", "#1e1e1e"},
    {QPalette::AlternateBase, "alternateBase", "#f5f5f5", "#262626"},
    {QPalette::Text, "text", "#1d1d1f", "#e8e8e8"},
    {QPalette::PlaceholderText, "placeholderText", "#6e6e73", "#8d8d92"},
    {QPalette::Button, "button", "#f6f6f6", "#3a3a3c"},
    {QPalette::ButtonText, "buttonText", "#1d1d1f", "#e8e8e8"},
    {QPalette::BrightText, "brightText", "#ffffff", "#ffffff"},
    {QPalette::Highlight, "highlight", "#2f6fde", "#3d7ff0"},
    {QPalette::HighlightedText, "highlightedText", "#ffffff", "#ffffff"},
    {QPalette::Link, "link", "#2f6fde", "#6ea4ff"},
    {QPalette::LinkVisited, "linkVisited", "#7b4fd6", "#b08cff"},
    {QPalette::Light, "light", "#ffffff", "#4a4a4c"},
    {QPalette::Midlight, "midlight", "#e3e3e3", "#3f3f41"},
    {QPalette::Mid, "mid", "#bdbdbd", "#5a5a5e"},
    {QPalette::Dark, "dark", "#9e9e9e", "#1a1a1a"},
    {QPalette::Shadow, "shadow", "#6e6e6e", "#000000"},
    {QPalette::ToolTipBase, "toolTipBase", "#ffffe6", "#3a3a3c"},
    {QPalette::ToolTipText, "toolTipText", "#1d1d1f", "#e8e8e8"},
};

QColor schemeColor(const SchemeRole& role, AppScenes::ColorScheme scheme)
{
    return QColor(QLatin1StringView(scheme == AppScenes::ColorScheme::dark ? role.dark : role.light));
}

} // namespace

// Each colour is set for the active, inactive and disabled groups alike. Roles outside the table
// keep what a default QPalette holds.
QPalette AppScenes::palette(ColorScheme scheme)
{
    QPalette result;
    for (const SchemeRole& role : schemeRoles)
        result.setColor(role.role, schemeColor(role, scheme));
    return result;
}

void AppScenes::applyColorScheme(QQuickWindow& window, std::optional<ColorScheme> scheme)
{
    // Marks a window whose palette came from here, so that only such a palette is ever reset.
    static constexpr const char* appliedMark = "orvixColorSchemeApplied";
    // A Qt Quick window's palette is an object with one colour property per role; child items inherit it.
    // Reading it first also makes sure it exists: resetting a palette that was never made crashes Qt 6.4.
    auto* target = qvariant_cast<QObject*>(window.property("palette"));
    // Leaves before the mark is set, so a window without a palette object is never taken for a
    // styled one.
    if (!target)
        return;
    if (!scheme) {
        // Resetting the palette hands the window back to the application's (the desktop's) palette.
        if (window.property(appliedMark).toBool()) {
            // An invalid QVariant makes Qt call the property's reset function rather than assign a
            // value.
            window.setProperty("palette", QVariant());
            // Cleared so that a second call without a scheme finds nothing to undo.
            window.setProperty(appliedMark, false);
        }
        return;
    }
    window.setProperty(appliedMark, true);
    // Writes every role of the table, so a change from light to dark leaves no light colour
    // behind.
    for (const SchemeRole& role : schemeRoles)
        target->setProperty(role.quickName, schemeColor(role, *scheme));
}

void AppScenes::adoptWindow(QQuickWindow* window, SceneWindow kind)
{
    if (!window)
        return;
    // Drops entries whose window is gone along with any earlier entry for this one. Adopting a
    // window twice therefore leaves one entry, with the newer kind.
    m_windows.erase(std::remove_if(m_windows.begin(), m_windows.end(),
                        [window](const Adopted& a) { return !a.window || a.window == window; }),
        m_windows.end());
    m_windows.append({window, kind});
    // Styles the new window at once; the others are gone over again with the values they already
    // have.
    applyToAdoptedWindows();
}

void AppScenes::applyToAdoptedWindows()
{
    for (const Adopted& adopted : std::as_const(m_windows)) {
        // A window may have been destroyed since it was adopted; its entry stays until the next
        // adoption clears it out.
        if (!adopted.window)
            continue;
        // Onboarding keeps the desktop's appearance.
        const bool follows = adopted.kind != SceneWindow::mainWindow || m_hasCompletedOnboarding;
        // Before onboarding is done the main window gets no scheme, which resets a palette set
        // earlier, while windows of other kinds follow the scheme already.
        const std::optional<ColorScheme> scheme = follows ? effectiveColorScheme() : std::nullopt;
        applyColorScheme(*adopted.window, scheme);
        // A preview's background is a tint worked out from the window colour, so the palette alone
        // doesn't update it. Without a scheme the application's own window colour is the base.
        if (adopted.kind == SceneWindow::preview) {
            const QColor background
                = scheme ? palette(*scheme).window().color() : QGuiApplication::palette().window().color();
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
    static const QList<PreviewWindow> windows{
        {OrvixWindow::dictationPreview, QStringLiteral("Dictation Preview"), QSize(420, 392), true},
        {OrvixWindow::dictationPreviewCompact, QStringLiteral("Live Transcript"), QSize(350, 170), false},
    };
    return windows;
}

// Picks the tint by how light the background is. The dark scheme's #2b2b2b has a lightness of
// about 0.17 and gives black at 18% opacity; the light scheme's #ececec, about 0.93, keeps its
// colour at 88%.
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
    // Replaces the window's flags as a whole, so whatever was set before is lost unless it is
    // listed above.
    window.setFlags(flags);
    // Only a Qt Quick window has a background colour to set; a plain QWindow gets just the name
    // and flags. Without full chrome the background is fully transparent, leaving the content to
    // draw its own.
    if (auto* quick = qobject_cast<QQuickWindow*>(&window)) {
        quick->setColor(fullChrome ? dictationPreviewTintColor(QGuiApplication::palette().window().color())
                                   : QColor(Qt::transparent));
    }
}

// Gives the window the full preview's name whatever it was called before, and empties its title
// while keeping the title bar.
void AppScenes::configureDictationPreviewPanel(QWindow& window)
{
    window.setObjectName(OrvixWindow(OrvixWindow::dictationPreview).rawValue());
    window.setTitle(QString());
    // The title bar and its buttons are asked for one by one, since setFlags() keeps nothing from
    // before.
    window.setFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint);
    // Starts from the application's palette; once the window is adopted as a preview,
    // applyToAdoptedWindows() sets the tint again from the scheme in force.
    if (auto* quick = qobject_cast<QQuickWindow*>(&window))
        quick->setColor(dictationPreviewTintColor(QGuiApplication::palette().window().color()));
}

} // namespace orvix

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
    });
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

/*
 * Decides from two settings and the login state whether the question shows, and carries out the
 * answer. Both answers end in answered(), which stores that the question is settled; a failed
 * switch returns before it.
 */
#include "tray/LaunchAtLoginQuestion.h"

#include "LaunchAtLogin.h"
#include "logging/AppLogger.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"

namespace orvix {

namespace {

const Logger& launchQuestionLog()
{
    static const Logger logger(QStringLiteral("LaunchAtLogin"));
    return logger;
}

} // namespace

LaunchAtLoginQuestion::LaunchAtLoginQuestion(Settings& settings, LaunchAtLogin& launchAtLogin, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_launchAtLogin(launchAtLogin)
{
    // Both settings feed isShown(), so a change to either makes the bound view read it again.
    settings.observe(
        SettingsKeys::hasCompletedMacOSOnboarding, this, [this](bool, const auto&) { emit isShownChanged(); });
    settings.observe(SettingsKeys::hasInitializedDefaults, this, [this](bool, const auto&) { emit isShownChanged(); });
}

bool LaunchAtLoginQuestion::isShown() const
{
    return m_settings.value(SettingsKeys::hasCompletedMacOSOnboarding)
        && !m_settings.value(SettingsKeys::hasInitializedDefaults) && !m_launchAtLogin.isEnabled();
}

void LaunchAtLoginQuestion::accept()
{
    // A call that arrives when the question is not showing changes nothing.
    if (!isShown())
        return;
    if (!m_launchAtLogin.setEnabled(true)) {
        launchQuestionLog().warning(QStringLiteral("Launch at login could not be switched on"));
        m_failure
            = QStringLiteral("Orvix could not add itself to the programs started at login (~/.config/autostart).");
        emit failureChanged();
        return;
    }
    launchQuestionLog().info(QStringLiteral("Launch at login switched on"));
    answered();
}

void LaunchAtLoginQuestion::decline()
{
    if (!isShown())
        return;
    launchQuestionLog().info(QStringLiteral("Launch at login declined"));
    answered();
}

void LaunchAtLoginQuestion::answered()
{
    // Clears the message of an earlier failed attempt, whether a retry worked or the user
    // declined.
    if (!m_failure.isEmpty()) {
        m_failure.clear();
        emit failureChanged();
    }
    // Once stored, this keeps the question hidden even if launch at login is off later.
    m_settings.setValue(SettingsKeys::hasInitializedDefaults, true);
    emit isShownChanged();
}

} // namespace orvix

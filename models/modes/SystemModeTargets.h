#pragma once

// The applications and web hosts the built-in modes are meant for, shared by
// every catalogue that lists them. Identifiers and hosts are data, verbatim.

#include "constants/LinuxApplicationIdentifiers.h"

#include <QStringList>

namespace orvix::SystemModeTargets {

inline QStringList emailApplications()
{
    return {QStringLiteral("com.apple.mail"), QStringLiteral("com.microsoft.Outlook")};
}
inline QStringList emailDomains()
{
    return {QStringLiteral("mail.google.com"), QStringLiteral("outlook.live.com"), QStringLiteral("mail.yahoo.com")};
}
inline QStringList documentApplications()
{
    return {
        QStringLiteral("com.microsoft.Word"), QStringLiteral("com.apple.Pages"), QStringLiteral("com.google.Chrome")};
}
inline QStringList documentDomains()
{
    return {QStringLiteral("docs.google.com"), QStringLiteral("office.com")};
}
inline QStringList vibeCodingApplications()
{
    return {QStringLiteral("com.todesktop.230313mzl4w4u92"), QStringLiteral("com.googlecode.iterm2"),
        QStringLiteral("com.apple.Terminal"), QStringLiteral("com.mitchellh.ghostty"),
        QStringLiteral("net.kovidgoyal.kitty"), QStringLiteral("com.microsoft.VSCode")};
}
inline QStringList promptImproverApplications()
{
    return {QStringLiteral("com.anthropic.claude-macos"), QStringLiteral("com.openai.chat"),
        QStringLiteral("com.lmstudio.app")};
}
inline QStringList promptImproverDomains()
{
    return {QStringLiteral("claude.ai"), QStringLiteral("chatgpt.com"), QStringLiteral("gemini.google.com")};
}
inline QStringList meetingApplications()
{
    return {QStringLiteral("us.zoom.xos"), QStringLiteral("com.microsoft.teams"), QStringLiteral("com.google.Chrome")};
}
inline QStringList meetingDomains()
{
    return {QStringLiteral("zoom.us"), QStringLiteral("teams.microsoft.com"), QStringLiteral("meet.google.com")};
}

// The Linux applications of the same kind, which the modes of the current catalogue target as well. The older
// catalogues (schema/OlderSystemModes.h) seeded without them and stay as they were.
inline QStringList linuxEmailApplications()
{
    return ApplicationIdentifiers::linuxApplicationIdentifiers({ApplicationIdentifiers::LinuxApplicationKind::mail});
}
inline QStringList linuxDocumentApplications()
{
    return ApplicationIdentifiers::linuxApplicationIdentifiers(
        {ApplicationIdentifiers::LinuxApplicationKind::wordProcessor});
}
inline QStringList linuxVibeCodingApplications()
{
    return ApplicationIdentifiers::linuxApplicationIdentifiers(
        {ApplicationIdentifiers::LinuxApplicationKind::terminal});
}

} // namespace orvix::SystemModeTargets

/*
 * Translates Linux desktop ids into the identifiers used by the application tables, so that one
 * application has the same key on different platforms. bundleIdentifierForDesktopId strips the
 * file suffix, looks the id up in lower case in a static alias hash, and falls back to the
 * stripped id with its case kept. The hash is built on first use and not changed afterwards.
 */
#include "constants/DesktopApplicationAliases.h"

#include <QHash>

namespace orvix::ApplicationIdentifiers {

namespace {

// Desktop ids of Debian packages, Flatpaks and common vendor packages, lower-cased.
const QHash<QString, QString>& desktopIdAliases()
{
    // Keys must be written in lower case, because the lookup lower-cases the id and a key with a
    // capital would never match. Values must keep the exact case of the application tables, which
    // are compared exactly. Several keys may lead to one value, so the mapping can't be reversed.
    // The entry that maps "org.mozilla.firefox" to itself has a use: "org.mozilla.Firefox" reaches
    // it after lower-casing and comes out in the spelling that browserApps holds.
    static const QHash<QString, QString> aliases{
        {"firefox", "org.mozilla.firefox"},
        {"firefox-esr", "org.mozilla.firefox"},
        {"org.mozilla.firefox", "org.mozilla.firefox"},
        {"firefox-developer-edition", "org.mozilla.firefoxdeveloperedition"},
        {"google-chrome", "com.google.Chrome"},
        {"com.google.chrome", "com.google.Chrome"},
        {"google-chrome-beta", "com.google.Chrome.beta"},
        {"google-chrome-unstable", "com.google.Chrome.dev"},
        {"microsoft-edge", "com.microsoft.edgemac"},
        {"com.microsoft.edge", "com.microsoft.edgemac"},
        {"microsoft-edge-beta", "com.microsoft.edgemac.Beta"},
        {"microsoft-edge-dev", "com.microsoft.edgemac.Dev"},
        {"brave-browser", "com.brave.Browser"},
        {"com.brave.browser", "com.brave.Browser"},
        {"vivaldi-stable", "com.vivaldi.Vivaldi"},
        {"com.vivaldi.vivaldi", "com.vivaldi.Vivaldi"},
        {"chromium", "org.chromium.Chromium"},
        {"chromium-browser", "org.chromium.Chromium"},
        {"org.chromium.chromium", "org.chromium.Chromium"},
        {"google-chrome-stable", "com.google.Chrome"},
        {"vivaldi", "com.vivaldi.Vivaldi"},
        {"opera", "com.operasoftware.Opera"},
        {"opera-stable", "com.operasoftware.Opera"},
        {"com.opera.opera", "com.operasoftware.Opera"},
        {"code", "com.microsoft.VSCode"},
        {"code-url-handler", "com.microsoft.VSCode"},
        {"com.visualstudio.code", "com.microsoft.VSCode"},
        {"cursor", "com.todesktop.230313mzl4w4u92"},
        {"sublime_text", "com.sublimetext.4"},
        {"com.sublimetext.three", "com.sublimetext.3"},
        {"sublime_merge", "com.sublimemerge"},
        {"slack", "com.tinyspeck.slackmacgap"},
        {"com.slack.slack", "com.tinyspeck.slackmacgap"},
        {"discord", "com.hnc.Discord"},
        {"com.discordapp.discord", "com.hnc.Discord"},
        {"zoom", "us.zoom.xos"},
        {"us.zoom.zoom", "us.zoom.xos"},
        {"teams-for-linux", "com.microsoft.teams"},
        {"com.github.ismaelmartinez.teams_for_linux", "com.microsoft.teams"},
        {"teams", "com.microsoft.teams"},
        {"telegram-desktop", "com.telegram.desktop"},
        {"org.telegram.desktop", "com.telegram.desktop"},
        {"figma-linux", "com.figma.Desktop"},
        {"io.github.figma_linux.figma_linux", "com.figma.Desktop"},
        {"1password", "com.1password.1password"},
        {"github-desktop", "com.github.GitHubDesktop"},
        {"io.github.shiftey.desktop", "com.github.GitHubDesktop"},
        {"jetbrains-idea", "com.jetbrains.intellij"},
        {"jetbrains-idea-ce", "com.jetbrains.intellij.ce"},
        {"com.jetbrains.intellij-idea-community", "com.jetbrains.intellij.ce"},
        {"jetbrains-webstorm", "com.jetbrains.WebStorm"},
        {"jetbrains-pycharm", "com.jetbrains.PyCharm"},
        {"jetbrains-pycharm-ce", "com.jetbrains.PyCharm"},
        {"jetbrains-phpstorm", "com.jetbrains.PhpStorm"},
        {"jetbrains-clion", "com.jetbrains.CLion"},
        {"jetbrains-goland", "com.jetbrains.GoLand"},
        {"jetbrains-rider", "com.jetbrains.rider"},
        {"resolve", "com.blackmagic-design.DaVinciResolve"},
        {"com.blackmagicdesign.resolve", "com.blackmagic-design.DaVinciResolve"},
    };
    return aliases;
}

} // namespace

QString bundleIdentifierForDesktopId(const QString& desktopId)
{
    // A copy, because the suffix is cut off in place while the caller's string must stay as it is.
    QString id = desktopId;
    // The 8 is the length of ".desktop" and has to change with it: "firefox.desktop" has 15
    // characters and leaves the 7 of "firefox". One suffix is removed, not repeated ones, so
    // "org.telegram.desktop.desktop" becomes "org.telegram.desktop", which is a key above.
    if (id.endsWith(QLatin1String(".desktop")))
        id.chop(8);
    // Lower case serves the search alone. An id without an alias, such as "org.gnome.TextEditor",
    // comes back with its capitals, as the exact lookup in utilityApps needs it.
    return desktopIdAliases().value(id.toLower(), id);
}

} // namespace orvix::ApplicationIdentifiers

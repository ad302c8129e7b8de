/*
 * Builds the category tables that map application identifiers to display names, and answers name
 * lookups and default-list queries. The tables are function-local statics, built on first call and
 * then shared by const reference until the program exits. Where a category has Linux kinds,
 * withLinuxApplications adds the matching rows of linuxApplications() to the literal entries.
 * allApps merges the category tables, and displayName searches the merged one. The default lists
 * join fixed identifiers with those from linuxApplicationIdentifiers, except for the prompt
 * editors, whose list is wholly fixed.
 */
#include "constants/ApplicationIdentifiers.h"

#include "constants/LinuxApplicationIdentifiers.h"

#include "writing/Capitalized.h"

#include <algorithm>

#ifndef ORVIX_BUNDLE_IDENTIFIER
// A build that defines the macro itself must supply a quoted string, because current() hands it to
// QStringLiteral, which needs a literal. This default equals mainApp, so isMainApp(current())
// holds with it.
#define ORVIX_BUNDLE_IDENTIFIER "com.brentavox.orvix"
#endif

namespace orvix {

namespace {

// The published bundle identifiers of the two terminals.
constexpr char kGhostty[] = "com.mitchellh.ghostty";
// Both constants feed developmentApps and vibeCodingDefaultApps. isTerminal spells the same two
// strings out itself, so a change here has to be made there too, or the application stays listed
// but is no longer treated as a terminal.
constexpr char kKitty[] = "net.kovidgoyal.kitty";

// A table of the catalogue with the Linux applications of the same kinds after its own.
ApplicationIdentifiers::AppTable withLinuxApplications(
    ApplicationIdentifiers::AppTable table, std::initializer_list<ApplicationIdentifiers::LinuxApplicationKind> kinds)
{
    // The table was taken by value, so the rows go into this function's own hash. The views are
    // turned into QStrings because the hash owns its keys and values.
    for (const ApplicationIdentifiers::LinuxApplication& application : ApplicationIdentifiers::linuxApplications()) {
        // A membership test, so the order of the kinds has no effect. With {mail, chat}, "geary"
        // is added as "Geary" and "xterm" is passed over. An equal key would have its name
        // replaced by the Linux one.
        if (std::find(kinds.begin(), kinds.end(), application.kind) != kinds.end())
            table.insert(application.identifier.toString(), application.displayName.toString());
    }
    return table;
}

} // namespace

namespace ApplicationIdentifiers {

const AppTable& communicationApps()
{
    // Initialised once, on the first call, and C++ makes that safe when several threads arrive
    // together. The same holds for the other static tables and lists here. A QHash has no defined
    // order, so nothing may rely on the order of the entries below.
    static const AppTable table = withLinuxApplications(
        {
            {"com.apple.mail", "Mail"},
            {"com.microsoft.Outlook", "Microsoft Outlook"},
            {"com.tinyspeck.slackmacgap", "Slack"},
            {"com.hnc.Discord", "Discord"},
            {"us.zoom.xos", "Zoom"},
            {"com.microsoft.teams", "Microsoft Teams"},
            {"com.apple.FaceTime", "FaceTime"},
            {"com.apple.iChat", "Messages"},
            {"com.readdle.smartemail-Mac", "Spark"},
            {"com.freron.MailMate", "MailMate"},
            {"com.telegram.desktop", "Telegram"},
            {"com.tapbots.Ivory", "Ivory"},
        },
        {LinuxApplicationKind::mail, LinuxApplicationKind::chat});
    return table;
}

// Terminals count as development applications here, both the literal ones and the Linux kind.
// Different identifiers may share a name, as the two Sublime Text entries do, so a name can't be
// turned back into one identifier.
const AppTable& developmentApps()
{
    static const AppTable table = withLinuxApplications(
        {
            {"com.apple.dt.Xcode", "Xcode"},
            {"com.microsoft.VSCode", "Visual Studio Code"},
            {"com.sublimetext.4", "Sublime Text"},
            {"com.sublimetext.3", "Sublime Text"},
            {"com.github.Atom", "Atom"},
            {"com.panic.Nova", "Nova"},
            {"com.barebones.bbedit", "BBEdit"},
            {"com.apple.Terminal", "Terminal"},
            {"com.googlecode.iterm2", "iTerm"},
            {kGhostty, "Ghostty"},
            {kKitty, "Kitty"},
            {"com.todesktop.230313mzl4w4u92", "Cursor"},
            {"com.jetbrains.intellij.ce", "IntelliJ IDEA CE"},
            {"com.jetbrains.intellij", "IntelliJ IDEA"},
            {"com.jetbrains.WebStorm", "WebStorm"},
            {"com.jetbrains.PyCharm", "PyCharm"},
            {"com.jetbrains.PhpStorm", "PhpStorm"},
            {"com.jetbrains.CLion", "CLion"},
            {"com.jetbrains.GoLand", "GoLand"},
            {"com.jetbrains.rider", "Rider"},
            {"com.github.GitHubDesktop", "GitHub Desktop"},
            {"com.torusknot.SourceTreeNotMAS", "Sourcetree"},
            {"com.git-tower.Tower3", "Tower"},
            {"com.sublimemerge", "Sublime Merge"},
        },
        {LinuxApplicationKind::codeEditor, LinuxApplicationKind::terminal});
    return table;
}

// Takes four Linux kinds. Plain-text editors are not among them: they go to utilityApps, although
// documentDefaultApps lists them beside the word processors.
const AppTable& officeApps()
{
    static const AppTable table = withLinuxApplications(
        {
            {"com.microsoft.Word", "Microsoft Word"},
            {"com.microsoft.Excel", "Microsoft Excel"},
            {"com.microsoft.Powerpoint", "Microsoft PowerPoint"},
            {"com.microsoft.onenote.mac", "Microsoft OneNote"},
            {"com.apple.iWork.Pages", "Pages"},
            {"com.apple.iWork.Numbers", "Numbers"},
            {"com.apple.iWork.Keynote", "Keynote"},
            {"com.readdle.PDFExpert-Mac", "PDF Expert"},
            {"com.adobe.Acrobat", "Adobe Acrobat"},
            {"net.shinyfrog.bear", "Bear"},
            {"com.culturedcode.ThingsMac", "Things 3"},
            {"com.omnigroup.OmniFocus3.MacAppStore", "OmniFocus 3"},
            {"com.agiletortoise.Drafts-OSX", "Drafts"},
            {"com.flexibits.fantastical2.mac", "Fantastical"},
            {"com.seriflabs.affinityphoto2", "Affinity Photo 2"},
            {"com.seriflabs.affinitydesigner2", "Affinity Designer 2"},
            {"com.seriflabs.affinitypublisher2", "Affinity Publisher 2"},
        },
        {LinuxApplicationKind::wordProcessor, LinuxApplicationKind::spreadsheet, LinuxApplicationKind::presentation,
            LinuxApplicationKind::notes});
    return table;
}

const AppTable& creativeApps()
{
    // Filled from literals alone, since no LinuxApplicationKind stands for creative work.
    static const AppTable table{
        {"com.adobe.Photoshop", "Adobe Photoshop"},
        {"com.adobe.Illustrator", "Adobe Illustrator"},
        {"com.adobe.InDesign", "Adobe InDesign"},
        {"com.adobe.Premiere Pro", "Adobe Premiere Pro"},
        {"com.adobe.After Effects", "Adobe After Effects"},
        {"com.adobe.Lightroom", "Adobe Lightroom"},
        {"com.adobe.LightroomCC", "Adobe Lightroom CC"},
        {"com.apple.FinalCut", "Final Cut Pro"},
        {"com.apple.Motion", "Motion"},
        {"com.apple.Compressor", "Compressor"},
        {"com.apple.Logic10", "Logic Pro"},
        {"com.apple.garageband10", "GarageBand"},
        {"com.blackmagic-design.DaVinciResolve", "DaVinci Resolve"},
        {"com.bohemiancoding.sketch3", "Sketch"},
        {"com.figma.Desktop", "Figma"},
        {"com.seriflabs.affinityphoto", "Affinity Photo"},
        {"com.seriflabs.affinitydesigner", "Affinity Designer"},
        {"com.seriflabs.affinitypublisher", "Affinity Publisher"},
        {"com.pixelmator.pixelmator.x", "Pixelmator Pro"},
    };
    return table;
}

// Chromium enters through the Linux browser rows as "org.chromium.Chromium", the identifier that
// the desktop aliases "chromium" and "chromium-browser" lead to.
const AppTable& browserApps()
{
    static const AppTable table = withLinuxApplications(
        {
            {"com.apple.Safari", "Safari"},
            {"com.google.Chrome", "Google Chrome"},
            {"com.google.Chrome.beta", "Chrome Beta"},
            {"com.google.Chrome.dev", "Chrome Dev"},
            {"com.google.Chrome.canary", "Chrome Canary"},
            {"org.mozilla.firefox", "Firefox"},
            {"org.mozilla.firefoxdeveloperedition", "Firefox Developer Edition"},
            {"com.microsoft.edgemac", "Microsoft Edge"},
            {"com.microsoft.edgemac.Dev", "Edge Dev"},
            {"com.microsoft.edgemac.Beta", "Edge Beta"},
            {"com.microsoft.edgemac.Canary", "Edge Canary"},
            {"com.brave.Browser", "Brave"},
            {"com.vivaldi.Vivaldi", "Vivaldi"},
            {"com.operasoftware.Opera", "Opera"},
            {"com.operasoftware.OperaGX", "Opera GX"},
            {"company.thebrowser.Browser", "Arc"},
            {"com.sidekick.browser", "Sidekick"},
            {"com.sigmaos.sigmaos.macos", "SigmaOS"},
            {"com.pushplaylabs.sidekick", "Sidekick"},
        },
        {LinuxApplicationKind::browser});
    return table;
}

const AppTable& utilityApps()
{
    static const AppTable table = withLinuxApplications(
        {
            {"com.apple.Preview", "Preview"},
            {"com.apple.TextEdit", "TextEdit"},
            {"com.apple.ActivityMonitor", "Activity Monitor"},
            {"com.apple.DiskUtility", "Disk Utility"},
            {"com.apple.finder", "Finder"},
            {"com.apple.systempreferences", "System Preferences"},
            {"com.apple.systemsettings", "System Settings"},
            {"com.agilebits.onepassword7", "1Password 7"},
            {"com.1password.1password", "1Password 8"},
            {"com.lastpass.LastPass", "LastPass"},
            {"com.dashlane.Dashlane", "Dashlane"},
            {"com.tinyapp.TablePlus", "TablePlus"},
            {"com.sequelpro.SequelPro", "Sequel Pro"},
            {"com.luckymarmot.Paw", "Paw"},
            {"com.postmanlabs.mac", "Postman"},
            {"com.insomnia.app", "Insomnia"},
        },
        {LinuxApplicationKind::textEditor});
    return table;
}

const AppTable& aiApps()
{
    // "com.google.Chrome" is also in browserApps under another name. Each table keeps its own
    // wording, and the clash is settled only when allApps merges them.
    static const AppTable table{
        {"com.anthropic.claude-macos", "Claude"},
        {"com.openai.chat", "ChatGPT"},
        {"com.lmstudio.app", "LM Studio"},
        {"com.google.Chrome", "Chrome (for web AI apps)"},
    };
    return table;
}

const AppTable& allApps()
{
    // The first call also builds whichever category tables don't exist yet. The result is a
    // separate hash, so later lookups don't go through the seven tables again.
    static const AppTable all = [] {
        AppTable merged;
        // The order of this list decides which name survives, because inserting a hash overwrites
        // the values of keys already present. aiApps comes after browserApps, so moving it forward
        // would change the name shown for "com.google.Chrome". The pointers stay valid because
        // they refer to static tables.
        for (const AppTable* table : {&communicationApps(), &developmentApps(), &officeApps(), &creativeApps(),
                 &browserApps(), &utilityApps(), &aiApps()})
            merged.insert(*table);
        return merged;
    }();
    return all;
}

QString displayName(const QString& bundleId)
{
    // One lookup serves both the test and the result. The iterator may be compared with cend()
    // from a second call because allApps() returns the same object each time.
    const auto it = allApps().constFind(bundleId);
    if (it != allApps().cend())
        return *it;
    // For "org.example.notepad" the last dot is at index 11, so the view starts at 12 and
    // "notepad" is passed on. Without a dot lastIndexOf gives -1, the start becomes 0 and the
    // whole identifier is used. An identifier that is empty or ends in a dot passes on an empty
    // view.
    return capitalizedWords(QStringView(bundleId).mid(bundleId.lastIndexOf(QLatin1Char('.')) + 1));
}

// Relies on isTerminal, which ignores case, unlike the exact lookup in displayName. An identifier
// it doesn't know, the empty one included, gives true.
bool smartInsertionReadsSurroundingText(const QString& bundleId)
{
    return !isTerminal(bundleId);
}

const QStringList& emailDefaultApps()
{
    // The left operand is written as a QStringList because a bare braced list can't be an operand
    // of +. The fixed identifiers come first, then the Linux ones in their table's order.
    static const QStringList apps
        = QStringList{"com.apple.mail", "com.microsoft.Outlook", "com.readdle.smartemail-Mac", "com.freron.MailMate"}
        + linuxApplicationIdentifiers({LinuxApplicationKind::mail});
    return apps;
}

const QStringList& codeDefaultApps()
{
    static const QStringList apps
        = QStringList{"com.apple.dt.Xcode", "com.microsoft.VSCode", "com.sublimetext.4", "com.sublimetext.3",
              "com.jetbrains.intellij", "com.jetbrains.intellij.ce", "com.apple.Terminal", "com.googlecode.iterm2"}
        + linuxApplicationIdentifiers({LinuxApplicationKind::codeEditor, LinuxApplicationKind::terminal});
    return apps;
}

const QStringList& documentDefaultApps()
{
    // The Linux part follows the order of linuxApplications(), not of the kinds named here: text
    // editors come first, then word processors, then notes.
    static const QStringList apps = QStringList{"com.microsoft.Word", "com.apple.iWork.Pages", "com.apple.TextEdit",
                                        "net.shinyfrog.bear", "com.agiletortoise.Drafts-OSX"}
        + linuxApplicationIdentifiers(
            {LinuxApplicationKind::wordProcessor, LinuxApplicationKind::textEditor, LinuxApplicationKind::notes});
    return apps;
}

// Of the Linux kinds this takes terminals alone, so code editors such as "org.kde.kate" are in
// codeDefaultApps but not here.
const QStringList& vibeCodingDefaultApps()
{
    static const QStringList apps = QStringList{"com.todesktop.230313mzl4w4u92", "com.googlecode.iterm2",
                                        "com.apple.Terminal", kGhostty, kKitty, "com.microsoft.VSCode"}
        + linuxApplicationIdentifiers({LinuxApplicationKind::terminal});
    return apps;
}

// These are the aiApps identifiers without "com.google.Chrome", so a browser isn't a prompt editor
// by default.
const QStringList& promptEditorDefaultApps()
{
    static const QStringList apps{"com.anthropic.claude-macos", "com.openai.chat", "com.lmstudio.app"};
    return apps;
}

} // namespace ApplicationIdentifiers

namespace OrvixBundleIdentifiers {

QString current()
{
    return QStringLiteral(ORVIX_BUNDLE_IDENTIFIER);
}

bool isMainApp(const std::optional<QString>& bundleId)
{
    // Whole identifiers are compared, with case. A prefix test would not do, because the keyboard
    // identifiers begin with the main application's.
    static const QSet<QString> mainApps{mainApp, mainAppDev};
    // The optional is tested first, so an absent identifier gives false and is never dereferenced.
    return bundleId && mainApps.contains(*bundleId);
}

} // namespace OrvixBundleIdentifiers

} // namespace orvix

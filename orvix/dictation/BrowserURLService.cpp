#include "dictation/BrowserURLService.h"

#include "logging/AppLogger.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <functional>

namespace orvix {

namespace {

const Logger& browserURLLog()
{
    static const Logger logger(QStringLiteral("BrowserURLService"));
    return logger;
}

bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

// The browsers whose windows are read for their pages; Firefox goes by its window title instead.
const QSet<QString>& snapshotBrowsers()
{
    static const QSet<QString> browsers{QStringLiteral("com.apple.Safari"), QStringLiteral("com.google.Chrome"),
        QStringLiteral("com.google.Chrome.beta"), QStringLiteral("com.google.Chrome.dev"),
        QStringLiteral("com.google.Chrome.canary"), QStringLiteral("com.microsoft.edgemac"),
        QStringLiteral("com.microsoft.edgemac.Beta"), QStringLiteral("com.microsoft.edgemac.Dev"),
        QStringLiteral("com.microsoft.edgemac.Canary"), QStringLiteral("com.brave.Browser"),
        QStringLiteral("com.brave.Browser.beta"), QStringLiteral("com.brave.Browser.nightly"),
        QStringLiteral("com.vivaldi.Vivaldi"), QStringLiteral("com.operasoftware.Opera"),
        QStringLiteral("com.arc.browser"), QStringLiteral("org.chromium.Chromium")};
    return browsers;
}

// Both sides of a pair count only from 3 characters on; equal, or one containing the other, matches.
bool titlesMatch(const QString& focused, const QString& candidate)
{
    if (focused.size() < 3 || candidate.size() < 3)
        return false;
    return focused == candidate || focused.contains(candidate) || candidate.contains(focused);
}

} // namespace

BrowserURLService::BrowserURLService(
    ActiveApplicationMonitor& applications, DesktopAccessibility& accessibility, BrowserWindows& windows)
    : m_applications(applications)
    , m_accessibility(accessibility)
    , m_windows(windows)
{
}

QCoro::Task<std::optional<QString>> BrowserURLService::currentBrowserURL()
{
    const std::optional<RunningApplication> application = m_applications.frontmostApplication();
    if (!application || !application->bundleIdentifier) {
        browserURLLog().debug(QStringLiteral("No frontmost application or bundle ID"));
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<std::optional<QString>>> reading = m_readThread.read<std::optional<QString>>(
        std::bind(&BrowserURLService::readBrowserURL, this, application->processIdentifier,
            *application->bundleIdentifier, m_accessibility.isProcessTrusted()),
        QDeadlineTimer(m_readDeadline));
    const std::optional<std::optional<QString>> address = co_await std::move(reading);
    if (!address) {
        browserURLLog().info(QStringLiteral("The browser did not answer within the read deadline"));
        co_return std::nullopt;
    }
    co_return *address;
}

std::optional<QString> BrowserURLService::readBrowserURL(
    qint64 pid, const QString& bundleIdentifier, bool accessibilityOn)
{
    std::optional<FocusedBrowserWindow> focused;
    if (accessibilityOn)
        focused = m_windows.focusedAccessibleWindow(pid);
    if (focused && isBlank(focused->title))
        focused.reset();
    if (!focused)
        focused = m_windows.frontWindowFromWindowList(pid);
    if (focused && isBlank(focused->title))
        focused.reset();
    if (focused && focused->documentURL && isBlank(*focused->documentURL))
        focused->documentURL.reset();

    if (bundleIdentifier == QLatin1String("org.mozilla.firefox"))
        return firefoxPageTitle(pid);
    if (snapshotBrowsers().contains(bundleIdentifier))
        return fetchBrowserURL(pid, focused);
    browserURLLog().debug(QStringLiteral("Unsupported browser: %1").arg(bundleIdentifier));
    return std::nullopt;
}

std::optional<QString> BrowserURLService::fetchBrowserURL(
    qint64 pid, const std::optional<FocusedBrowserWindow>& focusedWindow)
{
    if (focusedWindow && focusedWindow->documentURL && !isBlank(*focusedWindow->documentURL)) {
        browserURLLog().debug(QStringLiteral("Selected browser URL from focused accessibility window document"));
        return focusedWindow->documentURL;
    }
    const std::optional<QString> snapshots = m_windows.windowSnapshots(pid);
    if (!snapshots) {
        browserURLLog().debug(QStringLiteral("Browser window snapshot lookup returned no value"));
        return std::nullopt;
    }
    return selectSnapshotURL(parseSnapshots(*snapshots), focusedWindow);
}

std::optional<QString> BrowserURLService::firefoxPageTitle(qint64 pid)
{
    const std::optional<FocusedBrowserWindow> front = m_windows.frontWindowFromWindowList(pid);
    if (!front)
        return std::nullopt;
    browserURLLog().debug(QStringLiteral("Firefox window title: %1").arg(front->title));
    return firefoxPageTitleFromWindowTitle(front->title);
}

std::optional<QString> BrowserURLService::firefoxPageTitleFromWindowTitle(const QString& windowTitle)
{
    const qsizetype dash = windowTitle.lastIndexOf(QChar(0x2014));
    if (dash < 0)
        return std::nullopt;
    // White space, not line breaks, is trimmed from both ends.
    QString title = windowTitle.left(dash);
    auto isSpace = [](QChar c) { return c.isSpace() && c != QLatin1Char('\n') && c != QLatin1Char('\r'); };
    qsizetype start = 0;
    qsizetype end = title.size();
    while (start < end && isSpace(title[start]))
        ++start;
    while (end > start && isSpace(title[end - 1]))
        --end;
    return title.mid(start, end - start);
}

QList<BrowserURLService::BrowserWindowSnapshot> BrowserURLService::parseSnapshots(const QString& text)
{
    QList<BrowserWindowSnapshot> snapshots;
    for (const QString& piece : text.split(recordSeparator, Qt::SkipEmptyParts)) {
        if (std::optional<BrowserWindowSnapshot> snapshot = parseSnapshot(piece))
            snapshots.append(*snapshot);
    }
    return snapshots;
}

std::optional<BrowserURLService::BrowserWindowSnapshot> BrowserURLService::parseSnapshot(const QString& piece)
{
    const QStringList fields = piece.split(fieldSeparator, Qt::KeepEmptyParts);
    if (fields.size() != 4)
        return std::nullopt;
    const QString url = fields[3].trimmed();
    if (url.isEmpty())
        return std::nullopt;
    BrowserWindowSnapshot snapshot{
        .windowID = std::nullopt, .windowTitle = fields[1], .tabTitle = fields[2], .url = url};
    bool ok = false;
    const qint64 id = fields[0].trimmed().toLongLong(&ok, 10);
    if (ok)
        snapshot.windowID = id;
    return snapshot;
}

QString BrowserURLService::normalizedTitle(const QString& title)
{
    // Case and diacritics folded, runs of white space made one space.
    QString folded = QLocale().toLower(title.trimmed()).normalized(QString::NormalizationForm_D);
    folded.removeIf([](QChar c) { return c.category() == QChar::Mark_NonSpacing; });
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    return folded.replace(whiteSpace, QStringLiteral(" "));
}

std::optional<QString> BrowserURLService::selectSnapshotURL(
    const QList<BrowserWindowSnapshot>& snapshots, const std::optional<FocusedBrowserWindow>& focusedWindow)
{
    if (snapshots.isEmpty())
        return std::nullopt;
    if (!focusedWindow) {
        if (snapshots.size() == 1) {
            browserURLLog().debug(QStringLiteral("Selected only browser URL snapshot with no focused window signal"));
            return snapshots.first().url;
        }
        browserURLLog().debug(QStringLiteral("No browser URL snapshot matched the focused window; refusing to guess"));
        return std::nullopt;
    }
    const QString focused = normalizedTitle(focusedWindow->title);
    for (const BrowserWindowSnapshot& snapshot : snapshots) {
        if (titlesMatch(focused, normalizedTitle(snapshot.windowTitle))
            || titlesMatch(focused, normalizedTitle(snapshot.tabTitle))) {
            browserURLLog().debug(QStringLiteral("Selected browser URL by focused window title"));
            return snapshot.url;
        }
    }
    browserURLLog().debug(QStringLiteral("No browser URL snapshot matched the focused window; refusing to guess"));
    return std::nullopt;
}

} // namespace orvix

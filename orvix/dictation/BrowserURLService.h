#pragma once

#include "ActiveApplicationMonitor.h"
#include "BrowserWindows.h"
#include "DeadlineReadThread.h"
#include "DesktopAccessibility.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace orvix {

// The address of the page the user looks at in the browser in front, for recognising meetings held in a
// browser tab. It takes the focused window's title (and address, where accessibility tells it), reads each
// window's page, and picks the page whose window or page title matches; when nothing matches it gives no
// answer rather than guessing. For Firefox it gives the page's title.
//
// The browser's windows are read from its accessibility tree, and a browser that hangs never answers: the
// reads run on a reading thread of the service's own (their accessibility calls going on to the accessibility
// layer's thread) and the caller awaits them for at most the read deadline, getting no address past it. The
// application in front is named on the main thread, where the application monitor lives.
class BrowserURLService {
public:
    struct BrowserWindowSnapshot {
        std::optional<qint64> windowID;
        QString windowTitle;
        QString tabTitle;
        QString url;
        bool operator==(const BrowserWindowSnapshot&) const = default;
    };
    using FocusedBrowserWindow = BrowserWindows::Window;

    static inline const QString fieldSeparator = QString(QChar(0x1f));
    static inline const QString recordSeparator = QString(QChar(0x1e));

    // How long a caller waits for the browser's windows.
    static constexpr std::chrono::milliseconds defaultReadDeadline{2000};

    BrowserURLService(
        ActiveApplicationMonitor& applications, DesktopAccessibility& accessibility, BrowserWindows& windows);

    void setReadDeadline(std::chrono::milliseconds deadline) { m_readDeadline = deadline; }
    QCoro::Task<std::optional<QString>> currentBrowserURL();
    // The reads themselves, which wait for the browser: on the reading thread, or in a test.
    std::optional<QString> readBrowserURL(qint64 pid, const QString& bundleIdentifier, bool accessibilityOn);

    std::optional<QString> fetchBrowserURL(qint64 pid, const std::optional<FocusedBrowserWindow>& focusedWindow);
    std::optional<QString> firefoxPageTitle(qint64 pid);
    static QList<BrowserWindowSnapshot> parseSnapshots(const QString& text);
    static std::optional<BrowserWindowSnapshot> parseSnapshot(const QString& piece);
    static std::optional<QString> selectSnapshotURL(
        const QList<BrowserWindowSnapshot>& snapshots, const std::optional<FocusedBrowserWindow>& focusedWindow);
    // The page title of a Firefox window title ("Page — Mozilla Firefox"); none without an em dash.
    static std::optional<QString> firefoxPageTitleFromWindowTitle(const QString& windowTitle);
    static QString normalizedTitle(const QString& title);

private:
    ActiveApplicationMonitor& m_applications;
    DesktopAccessibility& m_accessibility;
    BrowserWindows& m_windows;
    std::chrono::milliseconds m_readDeadline = defaultReadDeadline;
    // Declared last: destroyed first, it waits for a read still running, which the accessibility layer bounds.
    DeadlineReadThread m_readThread;
};

} // namespace orvix

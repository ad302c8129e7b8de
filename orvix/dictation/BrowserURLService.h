#pragma once

#include "ActiveApplicationMonitor.h"
#include "BrowserWindows.h"
#include "DesktopAccessibility.h"

#include <QList>
#include <QString>

#include <optional>

namespace orvix {

// The address of the page the user looks at in the browser in front, for recognising meetings held in a
// browser tab. It takes the focused window's title (and address, where accessibility tells it), reads each
// window's page, and picks the page whose window or page title matches; when nothing matches it gives no
// answer rather than guessing. For Firefox it gives the page's title.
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

    BrowserURLService(
        ActiveApplicationMonitor& applications, DesktopAccessibility& accessibility, BrowserWindows& windows);

    std::optional<QString> currentBrowserURL();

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
};

} // namespace orvix

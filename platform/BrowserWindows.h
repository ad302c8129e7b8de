#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace orvix {

// What the desktop tells of a browser's windows, for finding the address of the page the user looks at.
// Every member blocks briefly and may answer nothing (no window system, accessibility off).
class BrowserWindows {
public:
    struct Window {
        // The window system's id for the window; none when it came from accessibility.
        std::optional<qint64> windowID;
        QString title;
        // The address of the document it shows, when accessibility tells.
        std::optional<QString> documentURL;
    };

    virtual ~BrowserWindows() = default;
    // The process's active window as accessibility sees it, with the address of its document.
    virtual std::optional<Window> focusedAccessibleWindow(qint64 pid) = 0;
    // The process's frontmost window with a title that is not blank, from the window system.
    virtual std::optional<Window> frontWindowFromWindowList(qint64 pid) = 0;
    // One record per window with an address: id, window title, page title and address separated by U+001F,
    // each record ended by U+001E; none when there is none.
    virtual std::optional<QString> windowSnapshots(qint64 pid) = 0;
};

// Windows in memory for tests.
class FakeBrowserWindows final : public BrowserWindows {
public:
    QHash<qint64, Window> focused;
    QHash<qint64, Window> front;
    QHash<qint64, QString> snapshots;
    int snapshotReads = 0;

    std::optional<Window> focusedAccessibleWindow(qint64 pid) override
    {
        return focused.contains(pid) ? std::optional(focused.value(pid)) : std::nullopt;
    }
    std::optional<Window> frontWindowFromWindowList(qint64 pid) override
    {
        return front.contains(pid) ? std::optional(front.value(pid)) : std::nullopt;
    }
    std::optional<QString> windowSnapshots(qint64 pid) override
    {
        ++snapshotReads;
        return snapshots.contains(pid) ? std::optional(snapshots.value(pid)) : std::nullopt;
    }
};

} // namespace orvix

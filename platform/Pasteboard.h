#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class SelectionReader;

// The desktop's clipboard as the dictation uses it: what it holds in every format, a change count that
// moves with every change, plain-text writes that tell when another application has fetched them, and
// the primary selection (the text selected last anywhere). Main thread only; nothing here waits for
// another application.
class Pasteboard : public QObject {
    Q_OBJECT
public:
    struct Representation {
        QString typeIdentifier;
        QByteArray data;
        bool operator==(const Representation&) const = default;
    };
    struct Item {
        QList<Representation> representations;
        bool operator==(const Item&) const = default;
    };

    // The primary selection's text, and whether the application in front holds it.
    struct PrimarySelection {
        QString text;
        bool ownedByFocusedApplication = false;
        bool operator==(const PrimarySelection&) const = default;
    };

    using QObject::QObject;

    // Moves on every change, ours included.
    virtual qint64 changeCount() const = 0;
    // The clipboard's plain text; nothing when it holds no text.
    virtual std::optional<QString> plainText() const = 0;
    // Every item with the data of every format it offers; no items when the clipboard is empty.
    virtual QList<Item> items() const = 0;
    // Replaces the content with plain text; false when the desktop refused it.
    virtual bool writeText(const QString& text) = 0;
    // Replaces the content with these items; no items empties the clipboard.
    virtual bool writeItems(const QList<Item>& items) = 0;
    // Makes the text of the latest writeText() the primary selection as well, for a target whose paste key
    // inserts that (xterm); its fetch there counts as the fetch of that write. False where there is no primary
    // selection or the desktop refused it.
    virtual bool writePrimaryText(const QString& text)
    {
        Q_UNUSED(text);
        return false;
    }
    // Gives the primary selection up while it still holds our text, as the clipboard is given back.
    virtual void releasePrimaryText() { }
    // Whether the desktop has confirmed us as the clipboard's owner (after a write).
    virtual bool ownsContent() const = 0;
    // Whether another application has read the text of our latest writeText().
    virtual bool lastWriteFetched() const = 0;
    // The paste key for the latest writeText() goes next (told before it, so that no read the key brings comes
    // first): where a clipboard manager reads every new selection at once (Wayland's data control), only reads from
    // now on count as the target's fetch.
    virtual void notePasteKeySent() { }
    // Whether the paste key should wait a moment more for clipboard managers, which read every new selection at
    // once, to read our latest writeText() first (bounded by the pasteboard itself).
    virtual bool awaitsClipboardManagers() const { return false; }
    // Until another application's content, announced by the change count, has been read (at most `limit`): true
    // when items() holds the clipboard's content as it is, false when it is not known (still being read, or its
    // read failed), which a restore must not write back.
    virtual QCoro::Task<bool> waitUntilContentRead(std::chrono::milliseconds limit);
    // The primary selection, asked of its owner; nothing when there is none or the owner has not answered
    // by the deadline.
    virtual QCoro::Task<std::optional<PrimarySelection>> primarySelection(std::chrono::milliseconds deadline) = 0;
    // The primary selection as it stands now is read no more, until its owner claims a new one: for a selection
    // we have pasted over, which its application goes on holding with no text selected any more.
    virtual void setPrimarySelectionAside() = 0;

signals:
    void changed();
    void lastWriteWasFetched();
};

inline QCoro::Task<bool> Pasteboard::waitUntilContentRead(std::chrono::milliseconds)
{
    co_return true;
}

// A clipboard in memory; "another application" reads it with fetchLastWrite().
class FakePasteboard final : public Pasteboard {
public:
    using Pasteboard::Pasteboard;

    QList<Item> content;
    qint64 count = 0;
    bool fetched = false;
    bool owned = true;
    // As a desktop that refuses our writes: the clipboard keeps what it held.
    bool refuseWrites = false;
    // As another application's copy that could not be read: `content` is not what the clipboard holds.
    bool contentKnown = true;
    std::optional<PrimarySelection> primary;

    qint64 changeCount() const override { return count; }
    std::optional<QString> plainText() const override
    {
        for (const Item& item : content) {
            for (const Representation& r : item.representations) {
                if (r.typeIdentifier == QLatin1String("text/plain"))
                    return QString::fromUtf8(r.data);
            }
        }
        return std::nullopt;
    }
    QList<Item> items() const override { return content; }
    bool writeText(const QString& text) override
    {
        if (refuseWrites)
            return false;
        fetched = false;
        return writeItems({Item{{Representation{QStringLiteral("text/plain"), text.toUtf8()}}}});
    }
    bool writeItems(const QList<Item>& items) override
    {
        content = items;
        ++count;
        emit changed();
        return true;
    }
    bool ownsContent() const override { return owned; }
    bool lastWriteFetched() const override { return fetched; }
    QCoro::Task<bool> waitUntilContentRead(std::chrono::milliseconds) override
    {
        const bool known = contentKnown;
        co_return known;
    }
    QCoro::Task<std::optional<PrimarySelection>> primarySelection(std::chrono::milliseconds) override
    {
        // A copy: GCC 12 would move from a member named in co_return.
        std::optional<PrimarySelection> value = primary;
        co_return value;
    }
    // Until a test selects again (sets `primary`).
    void setPrimarySelectionAside() override { primary.reset(); }
    // Our text in the primary selection, as writePrimaryText() left it.
    std::optional<QString> primaryText;
    bool writePrimaryText(const QString& text) override
    {
        primaryText = text;
        return true;
    }
    void releasePrimaryText() override { primaryText.reset(); }

    // As a user's copy in another application.
    void copyByUser(const QString& text)
    {
        writeItems({Item{{Representation{QStringLiteral("text/plain"), text.toUtf8()}}}});
    }
    void fetchLastWrite()
    {
        fetched = true;
        emit lastWriteWasFetched();
    }
};

// The Qt clipboard (X11 on Linux). Ownership is confirmed by the X server before a write returns; data is
// handed over only when another application asks for it, which is what lastWriteFetched() reports.
//
// Qt reads another application's clipboard by waiting on the calling thread for that application's answer
// (up to seconds, for a hung one), and Qt's clipboard belongs to the main thread. With a selection reader,
// which asks on a thread and an X connection of its own, nothing here waits: each change by another
// application is read in the background (every format, within `foreignReadDeadline`), the change count
// moves once that content is here, and the reads answer from it. What we wrote ourselves is read from Qt,
// which answers for its own content without asking anyone. Without a reader (no X11), reads go to Qt.
class QtPasteboard final : public Pasteboard {
public:
    static constexpr std::chrono::milliseconds foreignReadDeadline{3000};

    explicit QtPasteboard(QObject* parent = nullptr);
    explicit QtPasteboard(SelectionReader* reader, QObject* parent = nullptr);
    ~QtPasteboard() override;

    // Reads other applications' clipboard no more, for an X clipboard that is not the application's: where the
    // compositor's data control is (`WaylandPasteboard`), the compositor hands every new Wayland selection, ours
    // among them, to X clients while one of them has the keyboard, and this pasteboard's read of our dictated or
    // restored text passed for a clipboard manager's, so that the next paste into a native window was judged unread.
    void stopReadingForeignContent();

    qint64 changeCount() const override { return m_changeCount; }
    std::optional<QString> plainText() const override;
    QList<Item> items() const override;
    bool writeText(const QString& text) override;
    bool writeItems(const QList<Item>& items) override;
    bool ownsContent() const override;
    bool lastWriteFetched() const override { return m_fetched; }
    // A clipboard manager reads a new selection at once: only reads after the paste key count as the target's. A
    // manager slower than the key reads after it, so where the window the key went to is known (the X input focus, or
    // the active window), a read counts when it comes from that window's X client or from another client of the same
    // process (a program reading on an X connection of its own); where the server names no processes, from any client
    // but those seen reading a selection of ours at once. Where no window is known, any read counts. Under XWayland a
    // Wayland window's focus is mutter's own hidden X window: its client, which carries the selection over to the
    // Wayland clients and keeps GNOME's clipboard history too, is then taken for the target, its reads all counting.
    void notePasteKeySent() override;
    QCoro::Task<std::optional<PrimarySelection>> primarySelection(std::chrono::milliseconds deadline) override;
    void setPrimarySelectionAside() override;
    bool writePrimaryText(const QString& text) override;
    void releasePrimaryText() override;

    // The X server's time now, which a take of the clipboard is stamped with (nothing when it cannot be read:
    // Qt's own, older clock is used then). By default read on a connection of its own; tests replace it.
    using ServerTime = std::function<std::optional<quint32>()>;
    void setServerTime(ServerTime serverTime) { m_serverTime = std::move(serverTime); }
    // The process of the X client that made a window, where the server names it (nothing for a client on another
    // machine, or a server that does not tell). Asked of the server by default; tests replace it.
    using ClientProcess = std::function<std::optional<qint64>(quint32 window)>;
    void setClientProcess(ClientProcess clientProcess) { m_clientProcess = std::move(clientProcess); }

    // Clipboard managers read a restored clipboard within this window of its write.
    static constexpr std::chrono::milliseconds managerReadWindow{500};
    // How many clipboard managers are remembered, the latest seen.
    static constexpr qsizetype remembersClipboardManagers = 16;

private:
    class SelectionRequests;

    void noteChange();
    // A read of the latest write, by the requestor of the selection request being answered (nothing when the
    // read comes from no request: this process's own).
    void noteFetch(std::optional<quint32> requestor);
    // Another application's read of our latest write (`pasteFollows`: its text, else a restored clipboard), by the
    // requestor of the request being answered.
    void noteRead(quint64 generation, bool pasteFollows);
    // Whether a read after the paste key, by this requestor window, is the target's (the target being known).
    bool isTargetsRead(quint32 requestor) const;
    void noteClipboardManager(quint32 client);
    void clipboardChanged();
    // Reads another application's new content; `announce` counts it as a change once it is here.
    void readForeignContent(bool announce);

    SelectionReader* m_reader = nullptr;
    // Another application's content as last read; nothing when it could not be read.
    std::optional<Item> m_foreign;
    quint64 m_foreignGeneration = 0;

    qint64 m_changeCount = 0;
    bool m_fetched = false;
    // Our own reads of content we own must not count as another application's fetch.
    mutable int m_ownReads = 0;
    quint64 m_writeGeneration = 0;
    // The write whose paste key has gone.
    quint64 m_pasteKeyFor = 0;
    // The resource base of the X client whose window had the keyboard at the paste key, and of the active window's
    // client where the window manager names another (it may have focused a frame of its own); none when unknown.
    QList<quint32> m_targetClients;
    // Their processes, where the server names them.
    QList<qint64> m_targetProcesses;
    // The resource bases of the clients that have read the latest text before its paste key.
    QList<quint32> m_readersBeforeKey;
    // Those of the clients seen reading our selections at once, the latest last.
    QList<quint32> m_clipboardManagers;
    // When the latest restored clipboard was written.
    QElapsedTimer m_writtenAt;
    quint32 m_resourceMask = 0;
    std::unique_ptr<SelectionRequests> m_requests;
    // The text writePrimaryText() put in the primary selection, while it may still be ours.
    std::optional<QString> m_primaryText;
    ServerTime m_serverTime;
    ClientProcess m_clientProcess;
};

} // namespace orvix

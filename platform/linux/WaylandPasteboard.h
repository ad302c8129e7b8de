#pragma once

#include "Pasteboard.h"

#include <QStringList>

#include <memory>
#include <utility>

struct wl_callback;
struct zwlr_data_control_source_v1;

namespace orvix {

class WaylandConnection;
struct WaylandPipe;
struct WaylandPipesRead;

// The clipboard on Wayland through the compositor's data control (zwlr_data_control_manager_v1), which needs no
// keyboard focus: a Wayland client's own clipboard is only its while one of its windows has the keyboard, and a
// dictation pastes into another application's window.
//
// As on X11, nothing here waits for another application: each new selection of another client is read in the
// background (the formats a restore needs, within `foreignReadDeadline`), the change count moves when it is
// announced and again once its content is here, and reads answer from the content as last read. What we offer
// is written to the reader's pipe on a thread of its own, and a read of our text after the paste key has gone is
// what lastWriteFetched() reports. Our sources are asked and answer on a thread of their own too, the main thread
// told in order: a read that comes while the main thread waits (Qt's read of the X clipboard, which the compositor
// hands over from our own selection while an X window of ours has the keyboard) is answered all the same.
class WaylandPasteboard final : public Pasteboard {
public:
    static constexpr std::chrono::milliseconds foreignReadDeadline{3000};
    // The most read of another client's text, and of each other format when its selection comes (what is larger
    // is read only when a restore needs it, up to `foreignFormatLimit`).
    static constexpr qsizetype textFormatLimit = 16 << 20;
    static constexpr qsizetype eagerFormatLimit = 256 << 10;
    static constexpr qsizetype foreignFormatLimit = 64 << 20;
    // Clipboard managers read a new selection at once: the reads of a restored clipboard within this window are
    // theirs, and a paste key waits as long for as many reads of the dictated text (a briefer while before any
    // restore has told how many there are).
    static constexpr std::chrono::milliseconds managerReadWindow{500};
    static constexpr std::chrono::milliseconds unknownManagersWait{50};

    explicit WaylandPasteboard(WaylandConnection& connection, QObject* parent = nullptr);
    ~WaylandPasteboard() override;

    // Whether the compositor offers data control, on a connection that has not been lost.
    bool isAvailable() const;
    // Waits until the compositor has handled every request sent so far and everything it told before then has been
    // taken in, our sources' reads among them (for tests): false when the connection failed.
    bool roundTrip();

    qint64 changeCount() const override { return m_changeCount; }
    std::optional<QString> plainText() const override;
    QList<Item> items() const override;
    bool writeText(const QString& text) override;
    bool writeItems(const QList<Item>& items) override;
    bool ownsContent() const override;
    bool lastWriteFetched() const override { return m_fetched; }
    void notePasteKeySent() override;
    bool awaitsClipboardManagers() const override;
    QCoro::Task<bool> waitUntilContentRead(std::chrono::milliseconds limit) override;
    QCoro::Task<std::optional<PrimarySelection>> primarySelection(std::chrono::milliseconds deadline) override;
    void setPrimarySelectionAside() override;

    // The protocol's objects and their listeners; defined in the source, which alone includes the protocol.
    struct Device;
    struct Answering;

private:
    struct Reading;
    void makeDevice();
    void noteChange();
    // Another client's selection (none: the clipboard is empty): each format's pipe, read in the background.
    void readForeign(const QList<WaylandPipe>& pipes, bool offered);
    void takeForeignRead(quint64 generation);
    // What the answering thread tells, in the order it came: a source by its id there.
    void ownTextRead(zwlr_data_control_source_v1* source, quint64 id);
    void ownSourceCancelled(zwlr_data_control_source_v1* source, quint64 id);
    void pasteKeyRoundTripBack(wl_callback* callback, quint64 id);
    void markerBack(wl_callback* callback, quint64 id);
    void heldOfferChecked(wl_callback* callback, quint64 id);
    void learnClipboardManagers();
    void ownSourceSent(quint64 generation);
    bool offer(const QList<Item>& items, bool noteFetches);

    WaylandConnection& m_connection;
    // Made with the device, and ended after it: the device's sources are objects of its queue.
    std::unique_ptr<Answering> m_answering;
    std::unique_ptr<Device> m_device;
    // What the clipboard holds: ours while our source stands, else another client's as last read.
    std::optional<Item> m_content;
    // Whether m_content is the clipboard as it is (nothing: empty); not while its read failed.
    bool m_contentKnown = true;
    // Another client's selection being read, and the formats of it left until a restore needs them.
    std::unique_ptr<Reading> m_reading;
    QStringList m_deferredFormats;
    bool m_ownsContent = false;
    quint64 m_sourceGeneration = 0;
    quint64 m_foreignGeneration = 0;
    // The selection found at the start is no change.
    bool m_startingUp = false;
    qint64 m_changeCount = 0;
    bool m_fetched = false;
    // How many clipboard managers read each new selection at once, as the last restore showed; -1 until one has.
    int m_clipboardManagers = -1;
};

} // namespace orvix

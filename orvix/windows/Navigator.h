#pragma once

#include "windows/NavigationItem.h"

#include <QObject>
#include <QSet>

#include <optional>

namespace orvix {

// Where the rest of the application asks the main window's screens for something: show a destination,
// take a screen back to its start, start transcribing a file. Each request waits here until its consumer
// takes it (the main view takes destinations, a screen takes its own requests), so a request made while
// the window or the screen does not exist yet is still acted on once it does.
class Navigator : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Shows `item` in the main window; a later request replaces one not yet taken.
    void open(NavigationItem item);
    // A click on the selected destination: its screen goes back to where it starts.
    void returnToStart(NavigationItem item);
    // Home opens and starts choosing a file to transcribe.
    void requestFileTranscription();

    std::optional<NavigationItem> pendingDestination() const { return m_destination; }
    std::optional<NavigationItem> takeDestination() { return std::exchange(m_destination, std::nullopt); }
    bool isReturnToStartPending(NavigationItem item) const { return m_returnsToStart.contains(item.rawValue()); }
    bool takeReturnToStart(NavigationItem item) { return m_returnsToStart.remove(item.rawValue()); }
    bool isFileTranscriptionPending() const { return m_fileTranscription; }
    bool takeFileTranscriptionRequest() { return std::exchange(m_fileTranscription, false); }

signals:
    void destinationRequested();
    void returnToStartRequested();
    void fileTranscriptionRequested();

private:
    std::optional<NavigationItem> m_destination;
    QSet<QString> m_returnsToStart;
    bool m_fileTranscription = false;
};

} // namespace orvix

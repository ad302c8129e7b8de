#pragma once

#include <QObject>

#include <memory>

namespace orvix {

class TranscriptionMode;

// What the shell asks of the dictation orchestrator about modes: the mode the next dictation uses, and
// a change of it. The orchestrator implements it; until it is installed the tray's mode list is shown
// but cannot be chosen from.
class TranscriptionModeSelection : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual std::shared_ptr<TranscriptionMode> activeTranscriptionMode() const = 0;
    // A user-initiated change also counts as the user's choice (last use, the mapping to the application
    // in front); the orchestrator does that part.
    virtual void setActiveTranscriptionMode(const std::shared_ptr<TranscriptionMode>& mode, bool isUserInitiated) = 0;

signals:
    void activeTranscriptionModeChanged();
};

} // namespace orvix

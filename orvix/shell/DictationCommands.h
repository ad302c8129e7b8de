#pragma once

#include "dictation/DictationState.h"
#include "shell/DictationInitiator.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace orvix {

// What the shell asks of the dictation orchestrator: the tray menu's record toggle, the dictation deep
// links and the global shortcuts. The orchestrator implements it; until it is installed those entries stay
// disabled.
class DictationCommands : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual DictationState state() const = 0;
    virtual void startDictation(DictationInitiator initiator) = 0;
    // Ends once the recording is saved (or given up); currentRecordingFilename() then names it.
    virtual QCoro::Task<void> stopDictation(DictationInitiator initiator) = 0;
    // The stop of a held key let go: where a stop while the recorder is still starting would be refused, this
    // one is made as soon as the start has completed, so that the recording ends with the key.
    virtual QCoro::Task<void> stopDictationWhenStarted(DictationInitiator initiator)
    {
        return stopDictation(initiator);
    }
    virtual void pauseDictation() = 0;
    virtual void resumeDictation() = 0;
    virtual void cancelDictation(DictationInitiator initiator) = 0;

    // The file of the current (or just stopped) recording; nothing while none was saved.
    virtual std::optional<QString> currentRecordingFilename() const { return std::nullopt; }

    // A start that records at once but holds back what the user sees and hears of it (the pill, the
    // start sound) until showDeferredFeedback(): a press that may still turn out to be part of another
    // key combination must not announce a dictation.
    virtual void startDictationWithDeferredFeedback(DictationInitiator initiator) { startDictation(initiator); }
    virtual void showDeferredFeedback() { emit deferredFeedbackDue(); }
    // A cancel that leaves no trace: the recording is discarded, nothing is saved, and no sound or panel
    // says so. Only for a dictation whose feedback may not have shown.
    virtual void cancelDictationSilently(DictationInitiator initiator) { cancelDictation(initiator); }

signals:
    void stateChanged();
    // The held-back feedback of a start is due now.
    void deferredFeedbackDue();
};

} // namespace orvix

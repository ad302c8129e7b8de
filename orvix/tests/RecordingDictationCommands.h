/*
 * Stands in for the dictation so that a test can read which commands a trigger gave and in what
 * order. Commands that move the dictation go through one helper, which logs the name, sets the
 * state and emits the change before the call returns.
 */
#pragma once

#include "shell/DictationCommands.h"

#include <QStringList>

namespace orvix::test {

// Keeps what triggers asked of the dictation, by name; a start records at once, a stop or cancel ends it.
class RecordingDictationCommands : public DictationCommands {
public:
    DictationState current = DictationState::idle;
    QStringList calls;
    std::optional<QString> filename;

    DictationState state() const override { return current; }
    void startDictation(DictationInitiator) override { record("start", DictationState::recording); }
    QCoro::Task<void> stopDictation(DictationInitiator) override
    {
        // A QCoro task starts running when called, so the stop is logged even before the caller
        // awaits it.
        record("stop", DictationState::idle);
        co_return;
    }
    void pauseDictation() override { record("pause", DictationState::paused); }
    void resumeDictation() override { record("resume", DictationState::recording); }
    void cancelDictation(DictationInitiator) override { record("cancel", DictationState::idle); }
    std::optional<QString> currentRecordingFilename() const override { return filename; }
    void startDictationWithDeferredFeedback(DictationInitiator) override
    {
        record("start(quiet)", DictationState::recording);
    }
    // Logged only: the state stays as it is and no change is emitted.
    void showDeferredFeedback() override { calls << "feedback"; }
    void cancelDictationSilently(DictationInitiator) override { record("cancel(silent)", DictationState::idle); }

    void setState(DictationState state)
    {
        // Emits even when the state is unchanged.
        current = state;
        emit stateChanged();
    }

private:
    void record(const char* call, DictationState next)
    {
        // Logged before the signal, so a slot on stateChanged() already finds the call in the
        // list.
        calls << QString::fromLatin1(call);
        setState(next);
    }
};

} // namespace orvix::test

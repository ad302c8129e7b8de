#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>
#include <memory>

namespace orvix {

class AppState;
class AudioRecording;
class Navigator;
class RecordSaver;
class Transcript;
class TranscriptionMode;

// A recording transcribed again from a screen (the retranscribe sheet, Home's retry): the new version is asked
// of the transcription service, saved with the versions it changed, the mode's completion command is run, and
// the screen that lists it is asked to show it (Meetings for a meeting, the transcripts library for the others).
// Shared by every screen so both paths keep the same order.
class Retranscriber {
public:
    using Perform = std::function<QCoro::Task<std::shared_ptr<Transcript>>(
        std::shared_ptr<AudioRecording> recording, std::shared_ptr<TranscriptionMode> mode)>;
    using CompletionCommand = std::function<void(
        const std::shared_ptr<Transcript>& transcript, const std::shared_ptr<TranscriptionMode>& mode)>;

    struct Dependencies {
        Perform perform;
        CompletionCommand runCompletionCommand;
        RecordSaver& saver;
        AppState& appState;
        Navigator& navigator;
    };

    explicit Retranscriber(Dependencies dependencies);

    // The new transcript once saved and shown; throws the service's error, or RetranscriptionSaveError when the
    // store refused the new version (the saver has then undone it and reported it).
    QCoro::Task<std::shared_ptr<Transcript>> retranscribe(
        std::shared_ptr<AudioRecording> recording, std::shared_ptr<TranscriptionMode> mode);

    // Shows the transcript where it is listed: a meeting under Meetings, any other in the transcripts library.
    void show(const Transcript& transcript);

private:
    Dependencies m_dependencies;
};

} // namespace orvix

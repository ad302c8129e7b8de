#include "home/Retranscription.h"

#include "Error.h"
#include "library/RecordSaver.h"
#include "modes/TranscriptionMode.h"
#include "shell/AppState.h"
#include "store/ModelContext.h"
#include "store/PersistentModel.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"
#include "windows/Navigator.h"

#include <QCoreApplication>

namespace orvix {

namespace {

class RetranscriptionSaveError : public Error {
public:
    QString errorDescription() const override
    {
        return QCoreApplication::translate("Retranscription", "The new transcript could not be saved.");
    }
};

} // namespace

Retranscriber::Retranscriber(Dependencies dependencies) : m_dependencies(std::move(dependencies)) { }

QCoro::Task<std::shared_ptr<Transcript>> Retranscriber::retranscribe(
    std::shared_ptr<AudioRecording> recording, std::shared_ptr<TranscriptionMode> mode)
{
    QCoro::Task<std::shared_ptr<Transcript>> performing = m_dependencies.perform(recording, mode);
    std::shared_ptr<Transcript> transcript = co_await std::move(performing);
    if (!transcript->modelContext() && recording->modelContext())
        recording->modelContext()->insert(transcript);
    // The new version deactivated the others: they are saved with it, and undone with it when refused.
    // The mode's end of the relationship changed with it.
    QList<std::shared_ptr<store::PersistentModel>> changed{transcript, recording};
    if (mode)
        changed.append(mode);
    for (const std::shared_ptr<Transcript>& version : recording->transcriptionVersions())
        if (version != transcript)
            changed.append(version);
    if (!m_dependencies.saver.save(changed))
        throw RetranscriptionSaveError();
    if (m_dependencies.runCompletionCommand)
        m_dependencies.runCompletionCommand(transcript, mode);
    show(*transcript);
    co_return transcript;
}

void Retranscriber::show(const Transcript& transcript)
{
    // A meeting's page is under Meetings, where its retranscription was asked for: the user stays there, on the
    // new version, as a meeting opened from the assistant goes there.
    if (transcript.isMeeting()) {
        m_dependencies.appState.setSelectedMeetingId(transcript.id());
        m_dependencies.navigator.open(NavigationItem::meetings);
        return;
    }
    m_dependencies.appState.setSelectedTranscriptId(transcript.id());
    m_dependencies.navigator.open(NavigationItem::transcripts);
}

} // namespace orvix

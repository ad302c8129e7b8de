/*
 * Prepares the choice of modes for one transcript, runs the retranscription as a coroutine and
 * reports how it ended. load() sets the recording, the modes and the first choice; retranscribe()
 * hands recording and choice to run(), which ends in finished() or in fail(). The processing flag
 * blocks a second start while the work runs, and fail() clears it so that the user can try again.
 * The launcher makes sheets over its own store context and retranscriber, both held by reference,
 * so they must outlive the sheets.
 */
#include "transcripts/RetranscribeSheetModel.h"

#include "Error.h"
#include "home/Retranscription.h"
#include "logging/AppLogger.h"
#include "modes/TranscriptionMode.h"
#include "store/ModelContext.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"

#include <QCollator>
#include <QCoreApplication>
#include <QUuid>
#include <QVariantMap>

#include <algorithm>

namespace orvix {

namespace {

const Logger& retranscribeSheetLog()
{
    static const Logger logger(QStringLiteral("RetranscribeSheet"));
    return logger;
}

std::shared_ptr<Transcript> retranscribeSheetTranscript(store::ModelContext& context, const QString& id)
{
    const QUuid uuid(id);
    // Text that is not a UUID parses to the null one; it counts as no transcript and the store is
    // not asked.
    if (uuid.isNull())
        return nullptr;
    const auto found = context.fetch(store::FetchDescriptor<Transcript>{Transcript::idKey == uuid});
    return found.isEmpty() ? nullptr : found.first();
}

} // namespace

RetranscribeSheetModel::RetranscribeSheetModel(
    store::ModelContext& context, Retranscriber& retranscriber, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_retranscriber(retranscriber)
{
}

QString RetranscribeSheetModel::audioMissingText()
{
    return QCoreApplication::translate("RetranscribeSheet", "The audio file is not on this computer");
}

QString RetranscribeSheetModel::defaultErrorText()
{
    return QCoreApplication::translate("RetranscribeSheet", "Failed to retranscribe recording.");
}

void RetranscribeSheetModel::load(const QString& transcriptId)
{
    const std::shared_ptr<Transcript> transcript = retranscribeSheetTranscript(m_context, transcriptId);
    m_recording = transcript ? transcript->audioRecording() : nullptr;
    m_modes = m_context.fetch(
        store::FetchDescriptor<TranscriptionMode>{TranscriptionMode::userInitiatedTranscriptionPredicate()});
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // A stable sort keeps modes whose names compare equal in the order the store gave them.
    std::stable_sort(m_modes.begin(), m_modes.end(),
        [&collator](const auto& a, const auto& b) { return collator.compare(a->name(), b->name()) < 0; });

    m_selected = nullptr;
    // The preset is read from the recording's active transcription, not from the transcript found
    // by the id. Its mode is taken without being looked up in m_modes.
    const std::shared_ptr<Transcript> active = m_recording ? m_recording->activeTranscription() : nullptr;
    const std::shared_ptr<TranscriptionMode> own = active ? active->transcriptionMode() : nullptr;
    if (own && own->kind() != TranscriptionModeKind::summarizer)
        m_selected = own;
    else if (!m_modes.isEmpty())
        m_selected = m_modes.first();
    emit modesChanged();
    emit selectionChanged();
    emit stateChanged();
}

// An id that matches no listed mode leaves the choice as it was and signals nothing. A match also
// emits stateChanged, since canRetranscribe depends on the choice.
void RetranscribeSheetModel::select(const QString& modeId)
{
    const QUuid id(modeId);
    for (const auto& mode : std::as_const(m_modes)) {
        if (mode->id() == id) {
            m_selected = mode;
            emit selectionChanged();
            emit stateChanged();
            return;
        }
    }
}

QVariantList RetranscribeSheetModel::modes() const
{
    QVariantList list;
    for (const auto& mode : m_modes)
        list.append(QVariantMap{{QStringLiteral("id"), mode->id().toString(QUuid::WithoutBraces)},
            {QStringLiteral("name"), mode->name()}, {QStringLiteral("icon"), mode->icon().value_or(QString())}});
    return list;
}

QString RetranscribeSheetModel::selectedModeId() const
{
    return m_selected ? m_selected->id().toString(QUuid::WithoutBraces) : QString();
}

bool RetranscribeSheetModel::isAudioMissing() const
{
    // False when there is no recording at all; hasRecording() tells that case apart.
    return m_recording && !m_recording->fileExists();
}

bool RetranscribeSheetModel::canRetranscribe() const
{
    return m_selected && m_recording && !m_isProcessing && !isAudioMissing();
}

QString RetranscribeSheetModel::errorMessage() const
{
    return m_errorMessage.isEmpty() ? defaultErrorText() : m_errorMessage;
}

void RetranscribeSheetModel::retranscribe()
{
    if (!canRetranscribe())
        return;
    // The state is set and signalled before run() is called, because the coroutine starts at once
    // and may fail before it ever suspends; setting the flag afterwards would undo what fail()
    // did.
    m_isProcessing = true;
    m_showError = false;
    m_errorMessage.clear();
    emit stateChanged();
    // The returned task is dropped and the coroutine goes on without it, keeping the recording and
    // the mode alive through its by-value parameters.
    run(m_recording, m_selected);
}

QCoro::Task<void> RetranscribeSheetModel::run(
    std::shared_ptr<AudioRecording> recording, std::shared_ptr<TranscriptionMode> mode)
{
    // The sheet may be deleted while the work runs, so after the await it is reached only through
    // this pointer.
    QPointer<RetranscribeSheetModel> self(this);
    Retranscriber& retranscriber = m_retranscriber;
    QString failure;
    try {
        QCoro::Task<std::shared_ptr<Transcript>> working = retranscriber.retranscribe(recording, mode);
        co_await std::move(working);
    } catch (const Error& error) {
        failure = error.errorDescription();
        // An empty `failure` means success further down, so an error without a description must be
        // given a text here or it would be reported as finished.
        if (failure.isEmpty())
            failure = defaultErrorText();
    } catch (const std::exception&) {
        failure = defaultErrorText();
    }
    if (failure.isEmpty()) {
        if (self)
            emit self->finished();
        co_return;
    }
    // Logged before the sheet is looked at, so a failure leaves a trace even when the sheet is
    // gone.
    retranscribeSheetLog().error(QStringLiteral("Failed to save new transcription: ") + failure);
    if (self)
        self->fail(failure);
}

void RetranscribeSheetModel::fail(const QString& message)
{
    m_isProcessing = false;
    m_errorMessage = message;
    m_showError = true;
    // Sent once all three fields are set, so a listener reads the message and the cleared flag
    // together.
    emit stateChanged();
}

void RetranscribeSheetModel::acknowledgeError()
{
    // Only the alert is dismissed; the message stays until the next retranscribe() clears it.
    m_showError = false;
    emit stateChanged();
}

RetranscriptionLauncher::RetranscriptionLauncher(
    store::ModelContext& context, Retranscriber& retranscriber, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_retranscriber(retranscriber)
{
}

RetranscribeSheetModel* RetranscriptionLauncher::makeSheet()
{
    // Made without a parent, which lets the QML engine take ownership of the object an invokable
    // returns.
    return new RetranscribeSheetModel(m_context, m_retranscriber);
}

bool RetranscriptionLauncher::canRetranscribe(const QString& transcriptId) const
{
    const std::shared_ptr<Transcript> transcript = retranscribeSheetTranscript(m_context, transcriptId);
    // Whether the audio file still exists is not tested here; the sheet does that through
    // isAudioMissing().
    return transcript && transcript->audioRecording();
}

} // namespace orvix

/*
 * Serves one page's copy, export and inspection tools from the transcript currently set, computing
 * each property when it is read and caching none. Setting or refreshing the transcript emits
 * changed, which makes bindings read again. Copies go to the pasteboard and raise a counter that
 * drives the timed confirmation. Exports are coroutines that pin the transcript, suspend on the
 * save question, check that the model still exists, then write and report by toast. Wording and
 * forms come from a replaceable document object, which falls back to the transcript page's own.
 */
#include "transcripts/TranscriptToolsModel.h"

#include "Pasteboard.h"
#include "dictation/DelayScheduler.h"
#include "logging/AppLogger.h"
#include "notifications/ToastManager.h"
#include "providers/AIModel.h"
#include "store/ModelContext.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"
#include "transcripts/TranscriptDateGrouping.h"
#include "transcripts/TranscriptDebugData.h"
#include "transcripts/TranscriptLookup.h"
#include "transcripts/TranscriptOverview.h"

#include <QFileInfo>
#include <QPointer>

namespace orvix {

namespace {

const Logger& transcriptToolsLog()
{
    static const Logger logger(QStringLiteral("TranscriptsView"));
    return logger;
}

// Builds the rows of both menus. A null exportDocument selects the option's own copy label and
// symbol; otherwise the document supplies both. The raw value stored under "value" is what
// copyOption and exportTranscript later parse back, so it must stay the unmodified rawValue().
QVariantList transcriptToolsOptions(
    const QList<TranscriptCopyOption>& options, const TranscriptToolsDocument* exportDocument)
{
    QVariantList list;
    for (const TranscriptCopyOption& option : options)
        list.append(QVariantMap{{QStringLiteral("value"), option.rawValue()},
            {QStringLiteral("label"), exportDocument ? exportDocument->exportLabel(option) : option.copyLabel()},
            {QStringLiteral("symbol"), exportDocument ? exportDocument->exportSymbol(option) : option.symbol()}});
    return list;
}

} // namespace

// This and the four methods below are the defaults, plain forwards to TranscriptExport; a derived
// document can replace them one at a time.
QList<TranscriptCopyOption> TranscriptToolsDocument::copyOptions(const Transcript& transcript) const
{
    return TranscriptExport::availableCopyOptions(transcript);
}

QList<TranscriptCopyOption> TranscriptToolsDocument::exportOptions(const Transcript& transcript) const
{
    return TranscriptExport::availableExportOptions(transcript);
}

QString TranscriptToolsDocument::copyText(const Transcript& transcript, TranscriptCopyOption option) const
{
    return TranscriptExport::copyText(transcript, option);
}

QString TranscriptToolsDocument::exportText(
    const Transcript& transcript, TranscriptCopyOption option, const TranscriptDateTexts& texts) const
{
    return TranscriptExport::exportText(transcript, option, texts);
}

QString TranscriptToolsDocument::proposedFileName(
    const Transcript& transcript, TranscriptCopyOption option, const TranscriptDateTexts& texts) const
{
    return TranscriptExport::proposedFileName(transcript, option, texts);
}

// The context, pasteboard, toasts and scheduler are held as references, and the date texts as a
// raw pointer, so their owners must outlive this model.
TranscriptToolsModel::TranscriptToolsModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
}

TranscriptToolsModel::~TranscriptToolsModel() = default;

const TranscriptDateTexts& TranscriptToolsModel::dateTexts() const
{
    return m_dependencies.dateTexts ? *m_dependencies.dateTexts : TranscriptDateTexts::shared();
}

const TranscriptToolsDocument& TranscriptToolsModel::document() const
{
    // The default document holds no data, so one instance serves all models. It is built on first
    // use and lives until the process ends, which keeps the returned reference valid.
    static const TranscriptToolsDocument transcriptPage;
    return m_dependencies.document ? *m_dependencies.document : transcriptPage;
}

void TranscriptToolsModel::setTranscript(const std::shared_ptr<Transcript>& transcript)
{
    m_transcript = transcript;
    emit changed();
}

QString TranscriptToolsModel::transcriptIdText() const
{
    return m_transcript ? m_transcript->id().toString(QUuid::WithoutBraces) : QString();
}

void TranscriptToolsModel::setTranscriptIdText(const QString& id)
{
    // Setting the id already shown does no lookup and emits nothing. The comparison is between
    // parsed ids, so differences in letter case or braces do not count as a change.
    if (m_transcript && m_transcript->id() == QUuid(id))
        return;
    // A null lookup result is stored too: the tools then report empty options and sections, and
    // copies and exports do nothing.
    setTranscript(fetchTranscript(m_dependencies.context, id));
}

void TranscriptToolsModel::refresh()
{
    emit changed();
}

QVariantList TranscriptToolsModel::copyOptions() const
{
    return m_transcript ? transcriptToolsOptions(document().copyOptions(*m_transcript), nullptr) : QVariantList();
}

QVariantList TranscriptToolsModel::exportOptions() const
{
    return m_transcript ? transcriptToolsOptions(document().exportOptions(*m_transcript), &document()) : QVariantList();
}

bool TranscriptToolsModel::canExportAudio() const
{
    // The same recording test guards exportAudioTo, so keep the two in step or the menu will offer
    // an export that returns false.
    const std::shared_ptr<AudioRecording> recording = m_transcript ? m_transcript->audioRecording() : nullptr;
    return recording && recording->isAvailableOnDevice();
}

QVariantMap TranscriptToolsModel::inspector() const
{
    if (!m_transcript)
        return {};
    // The models callback is optional; without it the overview gets an empty list.
    return TranscriptOverview::sections(
        *m_transcript, m_dependencies.models ? m_dependencies.models() : QList<AIModel>());
}

QVariantList TranscriptToolsModel::debugSections() const
{
    return m_transcript ? TranscriptDebugData::sections(*m_transcript) : QVariantList();
}

// Counts overlapping confirmations instead of using a flag. With copies at 0 ms and 1000 ms the
// counter goes 1, 2, drops to 1 at 1500 ms and reaches 0 at 2500 ms, so the confirmation stays up
// throughout. The counter is captured by reference, so it must be a member of this model, not a
// local.
void TranscriptToolsModel::flash(int& counter)
{
    ++counter;
    emit confirmationChanged();
    m_dependencies.scheduler.after(confirmationDuration, this, [this, &counter] {
        --counter;
        emit confirmationChanged();
    });
}

void TranscriptToolsModel::copyPlainText(const QString& text)
{
    m_dependencies.pasteboard.writeText(text);
    m_dependencies.toasts.show(ToastType::success, QStringLiteral("Copied to clipboard"), 2.0);
    flash(m_copyConfirmations);
}

void TranscriptToolsModel::copyDisplayMode(const QString& displayMode)
{
    // Takes its text from TranscriptExport directly, so a page's own document has no influence
    // here, unlike in copyOption.
    if (m_transcript)
        copyPlainText(TranscriptExport::displayModeCopyText(*m_transcript, displayMode));
}

void TranscriptToolsModel::copyOption(const QString& option)
{
    const std::optional<TranscriptCopyOption> chosen = TranscriptCopyOption::fromRawValue(option);
    // An unknown raw value gives no option and is ignored without a toast.
    if (m_transcript && chosen)
        copyPlainText(document().copyText(*m_transcript, *chosen));
}

void TranscriptToolsModel::copyPrompt()
{
    if (!m_transcript || !m_transcript->prompt())
        return;
    // Shows no toast and uses its own counter, so the general copy confirmation does not light up.
    m_dependencies.pasteboard.writeText(*m_transcript->prompt());
    flash(m_promptConfirmations);
}

void TranscriptToolsModel::exportTranscript(const QString& option)
{
    const std::optional<TranscriptCopyOption> chosen = TranscriptCopyOption::fromRawValue(option);
    if (!chosen)
        return;
    // The lambda captures nothing and takes its values as parameters, because parameters are
    // copied into the coroutine frame while captures would die with the temporary lambda. The bool
    // result is dropped, since the toasts already tell the user.
    [](QPointer<TranscriptToolsModel> self, TranscriptCopyOption option) -> QCoro::Task<> {
        QCoro::Task<bool> exported = self->exportTranscriptTo(option);
        co_await std::move(exported);
    }(this, *chosen);
}

void TranscriptToolsModel::exportAudio()
{
    [](QPointer<TranscriptToolsModel> self) -> QCoro::Task<> {
        QCoro::Task<bool> exported = self->exportAudioTo();
        co_await std::move(exported);
    }(this);
}

QCoro::Task<bool> TranscriptToolsModel::exportTranscriptTo(TranscriptCopyOption option)
{
    // What the question was asked for is written, even if the page moved on meanwhile.
    const std::shared_ptr<Transcript> transcript = m_transcript;
    if (!transcript || !m_dependencies.saveFile)
        co_return false;
    const QString extension = option.fileExtension();
    FileDialogs::SaveFileRequest request{
        .title = option.isSubtitles() ? QStringLiteral("Export Subtitles") : QStringLiteral("Export Transcript"),
        .suggestedName = document().proposedFileName(*transcript, option, dateTexts()),
        .nameFilter = TranscriptExport::nameFilter(extension),
    };
    // The page may be destroyed while the question is open, so no member may be touched after the
    // co_await until this pointer has been tested.
    QPointer<TranscriptToolsModel> self(this);
    QCoro::Task<std::optional<QString>> question = m_dependencies.saveFile(std::move(request));
    const std::optional<QString> path = co_await std::move(question);
    // A cancelled question and an empty path both end quietly, with no toast or log entry.
    if (!self || !path || path->isEmpty())
        co_return false;
    // The text is rendered only now, so edits made to this transcript during the question are
    // included, while the file name was fixed before it.
    const std::optional<QString> failure
        = TranscriptExport::writeText(*path, document().exportText(*transcript, option, dateTexts()));
    if (failure) {
        transcriptToolsLog().error(QStringLiteral("Failed to export transcript: ") + *failure);
        m_dependencies.toasts.show(ToastType::error, QStringLiteral("Failed to export transcript"), 2.0);
        co_return false;
    }
    m_dependencies.toasts.show(ToastType::success, QStringLiteral("Transcript exported"), 2.0);
    co_return true;
}

QCoro::Task<bool> TranscriptToolsModel::exportAudioTo()
{
    const std::shared_ptr<Transcript> transcript = m_transcript;
    const std::shared_ptr<AudioRecording> recording = transcript ? transcript->audioRecording() : nullptr;
    if (!recording || !recording->isAvailableOnDevice() || !m_dependencies.saveFile)
        co_return false;
    // Path, name and format are read before suspending, so they describe the recording as it was
    // when the question was asked.
    const QString source = recording->filePath();
    QString extension = recording->audioFormat().toLower();
    // The recorded format wins; the file's suffix is used only when that is empty. A source ending
    // in "talk.M4A" then gives "m4a".
    if (extension.isEmpty())
        extension = QFileInfo(source).suffix().toLower();
    FileDialogs::SaveFileRequest request{
        .title = QStringLiteral("Export Audio File"),
        .suggestedName = recording->filename(),
        .nameFilter = TranscriptExport::nameFilter(extension),
    };
    QPointer<TranscriptToolsModel> self(this);
    QCoro::Task<std::optional<QString>> question = m_dependencies.saveFile(std::move(request));
    const std::optional<QString> path = co_await std::move(question);
    if (!self || !path || path->isEmpty())
        co_return false;
    // The bytes are copied as they are: the extension only shapes the dialog's filter, and
    // choosing another one converts nothing.
    const std::optional<QString> failure = TranscriptExport::copyFile(source, *path);
    if (failure) {
        transcriptToolsLog().error(QStringLiteral("Failed to export audio: ") + *failure);
        m_dependencies.toasts.show(ToastType::error, QStringLiteral("Failed to export audio"), 2.0);
        co_return false;
    }
    m_dependencies.toasts.show(ToastType::success, QStringLiteral("Audio exported"), 2.0);
    co_return true;
}

} // namespace orvix

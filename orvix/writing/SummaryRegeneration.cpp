/*
 * Runs the injected resummarize coroutine for a stored transcript and reports its progress. Both
 * entry points look the transcript up and hand it to start, which refuses a missing or already
 * running one, marks it in m_running and launches run. That coroutine feeds updates to the shown
 * result, if there is one, then clears the mark and signals the end. m_running says what is
 * active, while m_runs keeps each task, finished or not, until it is taken or replaced.
 */
#include "writing/SummaryRegeneration.h"

#include "Error.h"
#include "shell/AppState.h"
#include "store/ModelContext.h"
#include "transcripts/Transcript.h"

#include <exception>

namespace orvix {

SummaryRegeneration::SummaryRegeneration(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

// A run may resume after this object is gone; it holds its own share of this flag and checks it
// before touching members.
SummaryRegeneration::~SummaryRegeneration()
{
    *m_alive = false;
}

QString SummaryRegeneration::failurePrefix()
{
    // The curly apostrophe is the panel's own wording.
    return QStringLiteral("Sorry, I couldn\u2019t summarize that. ");
}

std::shared_ptr<Transcript> SummaryRegeneration::storedTranscript(const QUuid& id) const
{
    // Text that is not a UUID parses to a null id, so it ends here without a query.
    if (id.isNull())
        return nullptr;
    try {
        const auto found = m_deps.context.fetch(store::FetchDescriptor<Transcript>{Transcript::idKey == id, {}, 1});
        return found.isEmpty() ? nullptr : found.first();
    } catch (const Error&) {
        // A transcript that cannot be read is one that cannot be summarized: the button does nothing.
        return nullptr;
    }
}

bool SummaryRegeneration::summarizeStoredTranscript(QObject* result)
{
    auto* summary = qobject_cast<SummarizationResult*>(result);
    if (!summary)
        return false;
    return start(storedTranscript(summary->transcriptId()), summary);
}

bool SummaryRegeneration::summarizeTranscript(const QString& transcriptId)
{
    return start(storedTranscript(QUuid::fromString(transcriptId)), nullptr);
}

bool SummaryRegeneration::isResummarizing(QObject* result) const
{
    auto* summary = qobject_cast<SummarizationResult*>(result);
    return summary && m_running.contains(summary->transcriptId());
}

bool SummaryRegeneration::isTranscriptResummarizing(const QString& transcriptId) const
{
    return m_running.contains(QUuid::fromString(transcriptId));
}

QStringList SummaryRegeneration::runningTranscriptIds() const
{
    QStringList ids;
    for (const QUuid& id : m_running)
        ids.append(id.toString(QUuid::WithoutBraces));
    // A QSet has no fixed order; sorting gives the same list for the same set.
    ids.sort();
    return ids;
}

bool SummaryRegeneration::start(std::shared_ptr<Transcript> transcript, SummarizationResult* result)
{
    if (!transcript || m_running.contains(transcript->id()))
        return false;
    // Copied now because the transcript is moved into run below.
    const QUuid id = transcript->id();
    // Marked before run is called: the coroutine starts executing at once and may even finish,
    // removing the mark, before the call returns.
    m_running.insert(id);
    emit runningChanged();
    if (result) {
        result->setIsSummaryFinal(false);
        result->setSummary(QString());
    }
    m_runs[id] = run(std::move(transcript), QPointer<SummarizationResult>(result));
    return true;
}

QCoro::Task<void> SummaryRegeneration::run(std::shared_ptr<Transcript> transcript, QPointer<SummarizationResult> result)
{
    const std::shared_ptr<bool> alive = m_alive;
    const QUuid id = transcript->id();
    const bool showsSummary = !result.isNull();
    // Captures only the guarded result pointer, not this object, so updates can still arrive after
    // either is destroyed.
    UpdateHandler onUpdate = [result](const SummarizationStreamUpdate& update) {
        if (!result)
            return;
        result->setSummary(update.summary);
        result->setIsSummaryFinal(update.isFinal);
        result->setTranscriptWordCount(update.transcriptWordCount);
    };
    std::exception_ptr failure;
    try {
        QCoro::Task<std::shared_ptr<Transcript>> summarizing
            = m_deps.resummarize(std::move(transcript), m_deps.context, std::move(onUpdate));
        co_await std::move(summarizing);
    } catch (...) {
        // Kept for later, since logging it uses a member and must wait for the check of the flag.
        failure = std::current_exception();
    }
    if (!*alive)
        co_return;
    if (failure) {
        m_log.error(QStringLiteral("Summarizing a stored transcript again failed: %1").arg(describeError(failure)));
        if (showsSummary && result) {
            result->setSummary(failurePrefix() + describeError(failure));
            result->setIsSummaryFinal(true);
        }
    }
    // Unmarked before the signals, so a slot already sees the transcript as free to run again.
    m_running.remove(id);
    emit runningChanged();
    emit finished(id.toString(QUuid::WithoutBraces), !failure);
}

QCoro::Task<void> SummaryRegeneration::takeRun(const QUuid& transcriptId)
{
    const auto found = m_runs.find(transcriptId);
    if (found == m_runs.end())
        co_return;
    // Moved out and erased before waiting, as the map may change meanwhile; a second call for the
    // same run finds nothing and ends at once.
    QCoro::Task<void> running = std::move(found->second);
    m_runs.erase(found);
    co_await std::move(running);
}

} // namespace orvix

/*
 * Keeps the state of one summarization and words it for the user. Callers report progress through
 * update(), which applies the title, then the source kind, then the step. Some steps give away
 * what the source is, so they overwrite the kind, even one passed in the same call. The displayed
 * wording depends on step and kind together, which is why a change of kind is also announced as a
 * change of step.
 */
#include "assistant/SummarizationProgressModel.h"

namespace orvix {

// The step picks the text; the kind matters only while preparing, transcribing and summarizing.
QString SummarizationStep::title(SummarizationSourceKind sourceKind) const
{
    switch (value()) {
    case preparing:
        switch (sourceKind.value()) {
        case SummarizationSourceKind::video:
            return QStringLiteral("Preparing video summarization\u2026");
        case SummarizationSourceKind::audio:
            return QStringLiteral("Preparing audio summarization\u2026");
        case SummarizationSourceKind::document:
            return QStringLiteral("Preparing document summarization\u2026");
        // Leaves the inner switch for the neutral wording below it.
        case SummarizationSourceKind::unknown:
            break;
        }
        return QStringLiteral("Preparing summarization\u2026");
    case downloadingDependencies:
        return QStringLiteral("Downloading summarization tools (one-time setup)\u2026");
    case fetchingCaptions:
        return QStringLiteral("Trying video transcript sources\u2026");
    case downloadingVideo:
        return QStringLiteral("Downloading video audio\u2026");
    case downloadingAudio:
        return QStringLiteral("Downloading audio\u2026");
    case extractingAudio:
        return QStringLiteral("Preparing audio for transcription\u2026");
    case extractingDocumentText:
        return QStringLiteral("Extracting text from source\u2026");
    // An unknown kind gets the plain audio wording; only video is named.
    case transcribingAudio:
        return sourceKind == SummarizationSourceKind::video ? QStringLiteral("Transcribing video audio\u2026")
                                                            : QStringLiteral("Transcribing audio\u2026");
    case summarizingTranscript:
        return sourceKind == SummarizationSourceKind::document ? QStringLiteral("Summarizing document\u2026")
                                                               : QStringLiteral("Summarizing transcript\u2026");
    case completed:
        return QStringLiteral("Summarization complete");
    case failed:
        return QStringLiteral("Summarization failed");
    }
    // Reached only by a value without a case above; the outer switch has no default.
    return QString();
}

SummarizationProgressModel::SummarizationProgressModel(
    QString title, SummarizationStep step, SummarizationSourceKind sourceKind, QObject* parent)
    : QObject(parent)
    , m_title(std::move(title))
    , m_step(step)
    , m_sourceKind(sourceKind)
{
}

// stepTitle is read from step and kind but notifies through stepChanged, so without the second
// signal a bound view would keep the wording of the old kind.
void SummarizationProgressModel::setSourceKind(SummarizationSourceKind kind)
{
    m_sourceKind = kind;
    emit sourceKindChanged(kind);
    emit stepChanged(m_step);
}

void SummarizationProgressModel::update(const std::optional<QString>& title,
    const std::optional<SummarizationStep>& step, const std::optional<SummarizationSourceKind>& sourceKind)
{
    if (title) {
        m_title = *title;
        emit titleChanged();
    }
    if (sourceKind)
        setSourceKind(*sourceKind);
    // Without a step the kind is left as set above, and no step signal beyond setSourceKind's own
    // is sent.
    if (!step)
        return;
    m_step = *step;
    emit stepChanged(m_step);
    // With an unknown kind, fetchingCaptions emits stepChanged, then sourceKindChanged with video,
    // then stepChanged again, so listeners must accept the same step twice.
    switch (m_step.value()) {
    case SummarizationStep::fetchingCaptions:
    case SummarizationStep::downloadingVideo:
        setSourceKind(SummarizationSourceKind::video);
        break;
    case SummarizationStep::downloadingAudio:
        setSourceKind(SummarizationSourceKind::audio);
        break;
    case SummarizationStep::extractingDocumentText:
        setSourceKind(SummarizationSourceKind::document);
        break;
    default:
        break;
    }
}

} // namespace orvix

#pragma once

#include "assistant/SummarizationProgressModel.h"
#include "ingestion/MediaIngestionResult.h"
#include "ingestion/MediaSourceDetector.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <exception>
#include <optional>

namespace orvix {

// The small rules both link summary flows share: the progress kind of a source, the title a summary is shown and
// saved under, the debug information beside a result, a transcript's word count and the failure report.
namespace LinkSummaryRules {

SummarizationSourceKind sourceKind(MediaSourceType type);
// The trimmed title; a podcast episode's downloaded-file placeholder gives way to the feed's title; else the
// trimmed fallback, else "Summary".
QString displayTitle(
    const std::optional<QString>& title, const std::optional<QString>& fallbackTitle, MediaSourceType type);
QStringList transcriptAttemptPlan(MediaSourceType type);
QHash<QString, QString> audioSummaryDebugInfo(const LocalAudioAsset& asset);
QHash<QString, QString> documentSummaryDebugInfo(const DocumentTranscript& document);
QHash<QString, QString> defaultCaptionsDebugInfo();
qsizetype wordCount(const QString& text);

// The context a failure is reported with: the flow ("app", "service_provider", "sheet"), the link by its scheme
// and host only (a path or query may carry a token), its source type, the error's type and the user's message.
QHash<QString, QString> failureReportContext(
    const QString& flow, const QUrl& sourceURL, MediaSourceType type, std::exception_ptr error);
// Reports the failure once, at error level, with that context under "summarization".
void reportFailure(const QString& flow, const QUrl& sourceURL, MediaSourceType type, std::exception_ptr error);

} // namespace LinkSummaryRules

} // namespace orvix

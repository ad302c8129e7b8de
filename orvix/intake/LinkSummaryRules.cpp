/*
 * Maps source types, titles, transcripts and errors to the words, counts and tables that link
 * summaries show and report. No result is kept between calls, so the functions can be used in any
 * order. reportFailure is the one with an outside effect: it takes its table from
 * failureReportContext, which names the error by rethrowing it, and logs it. The audio debug table
 * draws on transcriptAttemptPlan and depends on the order of its entries.
 */
#include "intake/LinkSummaryRules.h"

#include "ErrorResponse.h"
#include "TransportError.h"
#include "ingestion/MediaIngestionError.h"
#include "intake/SummarizationFailureMessage.h"
#include "languagemodels/LLMError.h"
#include "logging/AppLogger.h"

#include <QRegularExpression>

namespace orvix {

namespace {

// Folds missing and blank text into one case, so displayTitle needs a single test for each title.
std::optional<QString> trimmedSummaryText(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QString summaryErrorTypeName(std::exception_ptr error)
{
    if (!error)
        return QStringLiteral("Error");
    // An exception_ptr can be inspected only by rethrowing it. The first handler that fits wins,
    // so the specific types must stay ahead of the general Error and std::exception; the last
    // handler keeps anything else from escaping.
    try {
        std::rethrow_exception(error);
    } catch (const MediaIngestionError&) {
        return QStringLiteral("MediaIngestionError");
    } catch (const LLMError&) {
        return QStringLiteral("LLMError");
    } catch (const TransportError&) {
        return QStringLiteral("TransportError");
    } catch (const ErrorResponse&) {
        return QStringLiteral("ErrorResponse");
    } catch (const Error& other) {
        // The dynamic type's own name, without its namespace.
        QString name = QString::fromLatin1(typeid(other).name());
        static const QRegularExpression trailingName(QStringLiteral("([A-Za-z_][A-Za-z0-9_]*)E?$"));
        const QRegularExpressionMatch match = trailingName.match(name);
        return match.hasMatch() ? match.captured(1) : name;
    } catch (const std::exception&) {
        return QStringLiteral("std::exception");
    } catch (...) {
    }
    return QStringLiteral("Error");
}

} // namespace

SummarizationSourceKind LinkSummaryRules::sourceKind(MediaSourceType type)
{
    switch (type.value()) {
    case MediaSourceType::youtube:
    case MediaSourceType::twitter:
        return SummarizationSourceKind::video;
    case MediaSourceType::podcastFeed:
    case MediaSourceType::directAudio:
        return SummarizationSourceKind::audio;
    case MediaSourceType::document:
    case MediaSourceType::html:
        return SummarizationSourceKind::document;
    case MediaSourceType::genericVideo:
    case MediaSourceType::unknown:
        return SummarizationSourceKind::unknown;
    }
    // Covers a value that matches no case above, so that the function still returns a kind.
    return SummarizationSourceKind::unknown;
}

QString LinkSummaryRules::displayTitle(
    const std::optional<QString>& title, const std::optional<QString>& fallbackTitle, MediaSourceType type)
{
    const std::optional<QString> t = trimmedSummaryText(title);
    const std::optional<QString> f = trimmedSummaryText(fallbackTitle);
    const bool podcast = type.value() == MediaSourceType::podcastFeed;
    if (t) {
        if (!podcast)
            return *t;
        // Only the bare word or the word followed by a dot counts as a placeholder, in any letter
        // case: "Downloaded.mp3" gives way to the feed's title, while "Downloaded Lives" is kept
        // as a real one.
        const QString lower = t->toLower();
        if (lower != QLatin1String("downloaded") && !lower.startsWith(QLatin1String("downloaded.")))
            return *t;
    }
    if (f)
        return *f;
    // With no feed title to replace it, the placeholder is still shown in preference to the
    // generic word.
    if (podcast && t)
        return *t;
    return QStringLiteral("Summary");
}

// The order matters: audioSummaryDebugInfo names the last entry as the attempt that succeeded, so
// audio transcription has to stay at the end of the lists that contain it.
QStringList LinkSummaryRules::transcriptAttemptPlan(MediaSourceType type)
{
    switch (type.value()) {
    case MediaSourceType::youtube:
    case MediaSourceType::twitter:
    case MediaSourceType::genericVideo:
        return {QStringLiteral("captionTracks (yt-dlp)"), QStringLiteral("audio transcription")};
    case MediaSourceType::document:
    case MediaSourceType::html:
        return {QStringLiteral("markitdown_cli")};
    case MediaSourceType::podcastFeed:
    case MediaSourceType::directAudio:
    case MediaSourceType::unknown:
        return {QStringLiteral("audio transcription")};
    }
    return {QStringLiteral("audio transcription")};
}

QHash<QString, QString> LinkSummaryRules::audioSummaryDebugInfo(const LocalAudioAsset& asset)
{
    // The plan follows from the source type and is not a record of what ran. A youtube asset gives
    // two attempts joined by an arrow, with "audio transcription" as the success.
    const QStringList plan = transcriptAttemptPlan(asset.sourceType);
    return {{QStringLiteral("Transcript Attempts"), plan.join(QStringLiteral(" \u2192 "))},
        {QStringLiteral("Transcript Success"), plan.isEmpty() ? QStringLiteral("audio transcription") : plan.last()}};
}

QHash<QString, QString> LinkSummaryRules::documentSummaryDebugInfo(const DocumentTranscript& document)
{
    return {{QStringLiteral("Transcript Attempts"), QStringLiteral("markitdown_cli")},
        {QStringLiteral("Transcript Success"), QStringLiteral("markitdown_cli")},
        {QStringLiteral("Extractor"), QStringLiteral("markitdown_cli")},
        {QStringLiteral("Document Type"), document.fileExtension.toUpper()}};
}

QHash<QString, QString> LinkSummaryRules::defaultCaptionsDebugInfo()
{
    return {{QStringLiteral("Transcript Attempts"), QStringLiteral("captions")},
        {QStringLiteral("Transcript Success"), QStringLiteral("captions")}};
}

qsizetype LinkSummaryRules::wordCount(const QString& text)
{
    // Counts the steps from space to non-space, so runs of blanks do not add words: "a  b" gives 2
    // and empty text 0. Punctuation standing alone counts as a word, and text written without
    // spaces counts as one.
    qsizetype count = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool space = c.isSpace();
        if (!space && !inWord)
            ++count;
        inWord = !space;
    }
    return count;
}

QHash<QString, QString> LinkSummaryRules::failureReportContext(
    const QString& flow, const QUrl& sourceURL, MediaSourceType type, std::exception_ptr error)
{
    // Scheme and host only: the rest of a link may carry a token the report must not keep.
    const QString host = sourceURL.host();
    // A link without a host is shown by its scheme alone: a local file gives "file", with none of
    // its path.
    const QString shown = sourceURL.scheme().isEmpty() || host.isEmpty()
        ? sourceURL.scheme()
        : sourceURL.scheme() + QStringLiteral("://") + host;
    // The user's message comes from the same function that LinkSummaryRun::fail uses, so the
    // report and the notice carry the same words for one error.
    return {{QStringLiteral("flow"), flow}, {QStringLiteral("sourceURL"), shown}, {QStringLiteral("sourceHost"), host},
        {QStringLiteral("sourceType"), type.rawValue()}, {QStringLiteral("errorType"), summaryErrorTypeName(error)},
        {QStringLiteral("userMessage"), SummarizationFailureMessage::summarizationErrorMessage(error)}};
}

void LinkSummaryRules::reportFailure(
    const QString& flow, const QUrl& sourceURL, MediaSourceType type, std::exception_ptr error)
{
    static const AppLogger log(QStringLiteral("Summarization"));
    const QHash<QString, QString> entries = failureReportContext(flow, sourceURL, type, error);
    // The report's context is one flat table: the entries go in under "summarization.<name>".
    QHash<QString, QString> context;
    for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry)
        context.insert(QStringLiteral("summarization.") + entry.key(), entry.value());
    // Both values are read from the unprefixed table; in context the same keys begin with
    // "summarization.".
    log.error(QStringLiteral("Link summary failed (%1): %2")
                  .arg(entries.value(QStringLiteral("sourceURL")), entries.value(QStringLiteral("userMessage"))),
        error, context);
}

} // namespace orvix

/*
 * Turns a failure into a short message for the user. summarizationErrorMessage rethrows the
 * captured exception to learn its type and hands it to the mapper for that layer. Ingestion
 * failures branch on their kind, and some of them on the wording or HTTP status found in the
 * failure text; a few also get the cleaned text and a log path added. Phrases are looked for in a
 * lower-cased copy and the first match wins, so the order of the checks decides the message. What
 * matches nothing ends in a general sentence.
 */
#include "intake/SummarizationFailureMessage.h"

#include "ErrorResponse.h"
#include "TransportError.h"
#include "account/HTTPErrorMessage.h"
#include "ingestion/MediaIngestionError.h"
#include "languagemodels/LLMError.h"
#include "routing/LLMRoutingRecords.h"

#include <QLocale>
#include <QStringList>

#include <array>

namespace orvix {

namespace {

// Kept in lower case because they are searched for in lower-cased text; a capital letter here
// would never match. They match anywhere, so "blocked" is also found inside "unblocked".
const std::array<const char*, 10> blockedAccessMarkers{"access denied", "attention required", "captcha", "recaptcha",
    "cloudflare", "enable javascript", "please turn javascript on", "forbidden", "verify you are human", "blocked"};
// A status outside this list doesn't count as blocking: "Website download failed: 500" gets the
// general website message.
const std::array<int, 6> blockedAccessStatusCodes{401, 403, 404, 410, 429, 451};
// Each prefix includes its colon, so cutting it off in failureDetail leaves just the text that
// follows.
const std::array<const char*, 4> failureDetailPrefixes{
    "download failed:", "audio conversion failed:", "document extraction failed:", "failed to install dependency:"};

// The search is case-sensitive, so callers must pass text they have already lower-cased.
bool summaryTextContains(const QString& lower, const char* part)
{
    return lower.contains(QLatin1String(part));
}

// No code counts as not blocking; testing the optional first keeps an empty one from being
// dereferenced.
bool isBlockingStatusCode(std::optional<int> code)
{
    return code
        && std::find(blockedAccessStatusCodes.cbegin(), blockedAccessStatusCodes.cend(), *code)
        != blockedAccessStatusCodes.cend();
}

// The fallback for a null exception, for exception types without a mapping, and for routing errors
// that aren't shown as they stand.
const QString genericSummaryFailure = QStringLiteral("We couldn't complete summarization. Please try again.");

} // namespace

namespace SummarizationFailureMessage {

// Collects digits into a run and judges the run when another character ends it. In "exited with
// code 1: HTTP 403" the "1" is rejected for its length and 403 is returned; "10403" is a single
// run of five digits and gives nothing.
std::optional<int> extractStatusCode(const QString& text)
{
    QString run;
    auto qualifies = [](const QString& digits) -> std::optional<int> {
        if (digits.size() != 3)
            return std::nullopt;
        bool ok = false;
        const int value = digits.toInt(&ok);
        // Three digits alone aren't enough: 099 and 600 both fall outside the range.
        if (!ok || value < 100 || value > 599)
            return std::nullopt;
        return value;
    };
    for (const QChar c : text) {
        if (c.isDigit()) {
            run.append(c);
            continue;
        }
        if (const std::optional<int> code = qualifies(run))
            return code;
        // Without clearing a rejected run, separate numbers would join up, and "4 03" would be
        // read as 403.
        run.clear();
    }
    // A run at the very end of the text has no character after it to end it, so it is judged here;
    // an empty run gives none.
    return qualifies(run);
}

bool looksLikeBlockedAccess(const QString& text)
{
    const QString lower = text.toLower();
    for (const char* marker : blockedAccessMarkers)
        if (summaryTextContains(lower, marker))
            return true;
    // A tool that ended without text counts as blocked too, so a website with empty output gets
    // the blocked message.
    if (summaryTextContains(lower, "returned empty output")
        || summaryTextContains(lower, "did not produce an output file"))
        return true;
    // The first status-like number decides: when 200 comes before 403, the text isn't taken as
    // blocked by its status.
    return isBlockingStatusCode(extractStatusCode(text));
}

// The prefix is matched on the lower-cased copy but cut from the original, so the detail keeps its
// capitals: "Download failed: HTTP 403" gives "HTTP 403".
std::optional<QString> failureDetail(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QString lower = trimmed.toLower();
    for (const char* prefix : failureDetailPrefixes) {
        const QLatin1String start(prefix);
        if (lower.startsWith(start)) {
            const QString rest = trimmed.mid(start.size()).trimmed();
            if (rest.isEmpty())
                return std::nullopt;
            // At most one prefix is removed; a second one following it stays in the detail.
            return rest;
        }
    }
    return trimmed;
}

// The checksum phrase is tested before "download failed", so a text with both reports a failed
// verification and not a connection problem.
QString toolSetupFailureMessage(const QString& text)
{
    const QString lower = text.toLower();
    if (summaryTextContains(lower, "checksum mismatch"))
        return QStringLiteral(
            "Tool download verification failed. Please retry later. If it keeps happening, update the app.");
    if (summaryTextContains(lower, "no markitdown artifact for architecture"))
        return QStringLiteral("This app build doesn't include a compatible document extractor for this computer.");
    if (summaryTextContains(lower, "download failed"))
        return QStringLiteral("Orvix couldn't download required tools. Check your connection and retry.");
    if (summaryTextContains(lower, "invalid markitdown manifest payload")
        || summaryTextContains(lower, "invalid markitdown artifact url"))
        return QStringLiteral("Tool update metadata is invalid. Please update the app and retry.");
    if (summaryTextContains(lower, "not executable") || summaryTextContains(lower, "permission denied"))
        return QStringLiteral("The system blocked a required tool from running. Restart Orvix and try again.");
    return QStringLiteral("Orvix couldn't prepare required tools for summarization.");
}

std::pair<QString, bool> downloadFailureMessage(const QString& text)
{
    const QString lower = text.toLower();
    if (summaryTextContains(lower, "website download failed")) {
        // The status is tested before the wording. "Website download failed: 403 Forbidden" would
        // match both checks, and this order gives it the direct-access message with details
        // allowed.
        if (isBlockingStatusCode(extractStatusCode(text)))
            return {
                QStringLiteral("Summarization isn't possible on this website because it blocks direct content access."),
                true};
        // Blocking statuses have already returned, so what matches here is wording such as
        // "captcha"; the false flag keeps that text out of the message.
        if (looksLikeBlockedAccess(text))
            return {QStringLiteral("Summarization isn't possible on this website because it blocks automated access."),
                false};
        return {QStringLiteral("We couldn't access this website's content for summarization."), true};
    }
    if (summaryTextContains(lower, "document download failed"))
        return {
            QStringLiteral("We couldn't download this file. The site may require login or block direct access."), true};
    if (summaryTextContains(lower, "http download failed"))
        return {QStringLiteral("We couldn't download audio from this URL."), true};
    if (summaryTextContains(lower, "yt-dlp exited with code"))
        return {QStringLiteral("We couldn't fetch media from this link. The site may block automated access or "
                               "require authentication."),
            true};
    return {QStringLiteral("We couldn't download content from this source."), true};
}

std::pair<QString, bool> extractionFailureMessage(const QString& text)
{
    const QString lower = text.toLower();
    // Website failures return inside this block whatever their text, so a website time-out doesn't
    // get the file wording below.
    if (summaryTextContains(lower, "website extraction failed")) {
        if (looksLikeBlockedAccess(text))
            return {QStringLiteral(
                        "Summarization isn't possible on this website because it blocks automated text extraction."),
                false};
        return {QStringLiteral("Summarization isn't possible on this website right now."), true};
    }
    if (summaryTextContains(lower, "timed out"))
        return {QStringLiteral(
                    "Text extraction timed out. This file may be too large or complex for the current extractor."),
            true};
    // For a file these phrases mean that no text was found; for a website, looksLikeBlockedAccess
    // has already read the same phrases as blocking.
    if (summaryTextContains(lower, "returned empty output")
        || summaryTextContains(lower, "did not produce an output file"))
        return {QStringLiteral("No readable text was found. The file may be image-only, behind dynamic page scripts, "
                               "or blocked."),
            true};
    if (summaryTextContains(lower, "permission denied"))
        return {QStringLiteral("Orvix couldn't run the text extractor due to a permission issue."), true};
    if (summaryTextContains(lower, "exited with code"))
        return {QStringLiteral("Text extraction failed for this file. It may be encrypted, unsupported, or blocked by "
                               "the source site."),
            true};
    return {QStringLiteral("We couldn't extract readable text from this source."), true};
}

// Cases that return give a finished message; those that break go on to the additions after the
// switch, governed by the two flags. An audio conversion error saying "Audio conversion failed:
// bad codec", without a log file, ends as "We couldn't prepare audio for summarization. Details:
// bad codec."
QString ingestionErrorMessage(const MediaIngestionError& error)
{
    using Kind = MediaIngestionError::Kind;
    QString message;
    bool details = false;
    bool logs = false;
    switch (error.kind) {
    case Kind::invalidURL:
        return QStringLiteral("Enter a valid URL or choose a supported file.");
    case Kind::unsupportedSource:
        return QStringLiteral("This link type isn't supported yet. Use a direct content URL, like a YouTube video or "
                              "an X post URL that includes /status/, plus podcast RSS, direct audio, or "
                              "PDF/DOCX/PPTX/HTML.");
    case Kind::dependencyMissing:
        return QStringLiteral("A required tool is missing. Retry once to let Orvix install it.");
    case Kind::dependencyInstallFailed:
        return toolSetupFailureMessage(error.message);
    case Kind::downloadFailed:
        // The helper chooses the sentence and whether details may follow; the log path is allowed
        // either way.
        std::tie(message, details) = downloadFailureMessage(error.message);
        logs = true;
        break;
    case Kind::audioConversionFailed:
        message = QStringLiteral("We couldn't prepare audio for summarization.");
        details = true;
        logs = true;
        break;
    case Kind::documentExtractionFailed:
        std::tie(message, details) = extractionFailureMessage(error.message);
        logs = true;
        break;
    // The braces give the locale its own scope, since later case labels can't jump past its
    // initialization. SI sizes count in thousands, so 52,428,800 bytes reads as 52.43 MB in an
    // English locale.
    case Kind::documentTooLarge: {
        const QLocale locale;
        return QStringLiteral("This file is too large (%1). The current limit is %2.")
            .arg(locale.formattedDataSize(error.actualBytes, 2, QLocale::DataSizeSIFormat),
                locale.formattedDataSize(error.maxBytes, 2, QLocale::DataSizeSIFormat));
    }
    case Kind::rssParseFailed:
        return QStringLiteral("We couldn't read this podcast feed. Check the feed URL and try again.");
    case Kind::noPodcastEnclosure:
        return QStringLiteral("This podcast feed doesn't include playable audio for the selected episode.");
    }
    // Text that is blank or nothing but a known prefix has no detail, and then the "Details:"
    // label is left out as well.
    if (details)
        if (const std::optional<QString> detail = failureDetail(error.message))
            message += QStringLiteral(" Details: ") + *detail + QLatin1Char('.');
    if (logs && error.logFileURL)
        message += QStringLiteral(" Logs: ") + error.logFileURL->toLocalFile() + QLatin1Char('.');
    return message;
}

QString networkErrorMessage(QNetworkReply::NetworkError code)
{
    switch (code) {
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return QStringLiteral("You're offline. Connect to the internet and try again.");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("The request timed out. Please retry.");
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("We couldn't reach this site. Verify the URL and try again.");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("Network connection was interrupted. Please retry.");
    // Codes without a case of their own share this general wording.
    default:
        return QStringLiteral("Network error while summarizing. Please try again.");
    }
}

QString llmErrorMessage(const LLMError& error)
{
    using Kind = LLMError::Kind;
    switch (error.kind) {
    case Kind::networkError:
        // The cause is held as an exception pointer, so rethrowing it is how its type is found. A
        // transport error gets its own network message; another type is swallowed, and a null
        // cause throws nothing, so both go on to the general sentence after the block.
        try {
            if (error.underlying)
                std::rethrow_exception(error.underlying);
        } catch (const TransportError& transport) {
            return networkErrorMessage(transport.code);
        } catch (...) {
        }
        return QStringLiteral("Network error while generating the summary. Please retry.");
    case Kind::apiError:
        return HTTPErrorMessage::userFacingMessage(error.statusCode);
    case Kind::missingAPIKey:
        return QStringLiteral("No LLM API key is configured for this summarization mode.");
    case Kind::contextTooLong:
    case Kind::tokenLimitExceeded:
        return QStringLiteral("This content is too long for the selected model in one pass.");
    case Kind::rateLimitExceeded:
        return QStringLiteral("Too many requests right now. Wait a moment, then retry.");
    case Kind::contentFiltered:
        return QStringLiteral("The model provider blocked this content, so summarization couldn't complete.");
    case Kind::configurationError:
    case Kind::unsupportedFeature:
    case Kind::invalidModel:
    case Kind::invalidResponse:
        return QStringLiteral("We couldn't generate the summary. Please try again.");
    }
    // Reached when the kind matches none of the cases.
    return genericSummaryFailure;
}

QString summarizationErrorMessage(std::exception_ptr error)
{
    // std::rethrow_exception requires a non-null pointer, so a missing error is answered before
    // the try block.
    if (!error)
        return genericSummaryFailure;
    try {
        // The last handler takes the types not listed. A routing error other than the two named
        // leaves its handler without returning, and so also gets the general sentence.
        std::rethrow_exception(error);
    } catch (const MediaIngestionError& ingestion) {
        return ingestionErrorMessage(ingestion);
    } catch (const TransportError& transport) {
        return networkErrorMessage(transport.code);
    } catch (const ErrorResponse& backend) {
        return HTTPErrorMessage::userFacingMessage(backend.code);
    } catch (const LLMError& llm) {
        return llmErrorMessage(llm);
    } catch (const LLMRoutingError& routing) {
        // Said as it stands, so that the summary's page knows that nothing failed and offers a model.
        if (routing.isNoLanguageModelSetUp() || routing.isOnDeviceModelNotDownloaded())
            return routing.payload;
    } catch (...) {
    }
    return genericSummaryFailure;
}

} // namespace SummarizationFailureMessage

} // namespace orvix

/*
 * Defines the error value that ingestion code throws when a link can't be turned into audio or
 * text. The constructor is private, so new errors come from the static factories, which pair a
 * kind with the details that kind uses. Catching code can branch on the kind and read the details
 * directly, while errorDescription puts them into words.
 */
#pragma once

#include "Error.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace orvix {

// Why an ingestion failed. The three cases that ran an outside program carry its log file, so that the user
// can be pointed to the program's own output; the description leaves it out.
class MediaIngestionError : public Error {
public:
    enum class Kind {
        invalidURL,
        unsupportedSource,
        dependencyMissing,
        dependencyInstallFailed,
        downloadFailed,
        audioConversionFailed,
        documentExtractionFailed,
        documentTooLarge,
        rssParseFailed,
        noPodcastEnclosure,
    };

    static MediaIngestionError invalidURL(QString text)
    {
        return MediaIngestionError(Kind::invalidURL, std::move(text));
    }
    static MediaIngestionError unsupportedSource(QString link)
    {
        return MediaIngestionError(Kind::unsupportedSource, std::move(link));
    }
    static MediaIngestionError dependencyMissing(QString tool)
    {
        return MediaIngestionError(Kind::dependencyMissing, std::move(tool));
    }
    static MediaIngestionError dependencyInstallFailed(QString message)
    {
        return MediaIngestionError(Kind::dependencyInstallFailed, std::move(message));
    }
    // The log is optional: a failure without a program run, such as a bad HTTP status for a feed,
    // passes none.
    static MediaIngestionError downloadFailed(QString message, std::optional<QUrl> logFileURL = {})
    {
        return MediaIngestionError(Kind::downloadFailed, std::move(message), std::move(logFileURL));
    }
    static MediaIngestionError audioConversionFailed(QString message, std::optional<QUrl> logFileURL = {})
    {
        return MediaIngestionError(Kind::audioConversionFailed, std::move(message), std::move(logFileURL));
    }
    static MediaIngestionError documentExtractionFailed(QString message, std::optional<QUrl> logFileURL = {})
    {
        return MediaIngestionError(Kind::documentExtractionFailed, std::move(message), std::move(logFileURL));
    }
    static MediaIngestionError documentTooLarge(qint64 actualBytes, qint64 maxBytes)
    {
        // The constructor takes no sizes, so they are filled in afterwards; the message stays
        // empty because the description is made from the two numbers.
        MediaIngestionError error(Kind::documentTooLarge);
        error.actualBytes = actualBytes;
        error.maxBytes = maxBytes;
        return error;
    }
    static MediaIngestionError rssParseFailed(QString message)
    {
        return MediaIngestionError(Kind::rssParseFailed, std::move(message));
    }
    static MediaIngestionError noPodcastEnclosure() { return MediaIngestionError(Kind::noPodcastEnclosure); }

    // Decides which of the fields below carry anything.
    Kind kind;
    QString message; // the text, link, tool name or message of the case
    std::optional<QUrl> logFileURL;
    // The factories set the two sizes for documentTooLarge alone; with the other kinds both stay
    // 0.
    qint64 actualBytes = 0;
    qint64 maxBytes = 0;

    // The log counts too: two download failures with the same message but different logs are
    // unequal.
    bool operator==(const MediaIngestionError& other) const
    {
        return kind == other.kind && message == other.message && logFileURL == other.logFileURL
            && actualBytes == other.actualBytes && maxBytes == other.maxBytes;
    }
    QString errorDescription() const override;

private:
    explicit MediaIngestionError(Kind kind, QString message = {}, std::optional<QUrl> logFileURL = {})
        : kind(kind)
        , message(std::move(message))
        , logFileURL(std::move(logFileURL))
    {
    }
};

} // namespace orvix

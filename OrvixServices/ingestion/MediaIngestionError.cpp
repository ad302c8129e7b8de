/*
 * Builds the text of an ingestion error from a fixed prefix chosen by its kind, followed by the
 * detail that the error carries.
 */
#include "MediaIngestionError.h"

namespace orvix {

QString MediaIngestionError::errorDescription() const
{
    switch (kind) {
    case Kind::invalidURL:
        return QStringLiteral("Invalid URL: ") + message;
    case Kind::unsupportedSource:
        return QStringLiteral("Unsupported URL source: ") + message;
    case Kind::dependencyMissing:
        return QStringLiteral("Required tool missing: ") + message;
    case Kind::dependencyInstallFailed:
        return QStringLiteral("Failed to install dependency: ") + message;
    case Kind::downloadFailed:
        return QStringLiteral("Download failed: ") + message;
    case Kind::audioConversionFailed:
        return QStringLiteral("Audio conversion failed: ") + message;
    case Kind::documentExtractionFailed:
        return QStringLiteral("Document extraction failed: ") + message;
    case Kind::documentTooLarge:
        // The sizes are plain byte counts, without grouping or units: 60000000 against 50000000
        // reads "Document too large (60000000 bytes). Limit is 50000000 bytes."
        return QStringLiteral("Document too large (%1 bytes). Limit is %2 bytes.")
            .arg(QString::number(actualBytes), QString::number(maxBytes));
    case Kind::rssParseFailed:
        return QStringLiteral("Podcast feed parsing failed: ") + message;
    case Kind::noPodcastEnclosure:
        return QStringLiteral("No podcast audio enclosure found in the feed.");
    }
    // Every enumerator returns above, so this empty text only serves a value outside the
    // enumeration.
    return {};
}

} // namespace orvix

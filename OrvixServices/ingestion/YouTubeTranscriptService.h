#pragma once

#include "logging/AppLogger.h"

#include <QString>

namespace orvix {

// Reads a caption file (WebVTT or SubRip) as one paragraph of plain text: timings, cue numbers, header lines
// and inline markup go, repeated lines within a cue and a cue repeated right after itself appear once.
class YouTubeTranscriptService {
public:
    YouTubeTranscriptService() : logger(QStringLiteral("YouTubeTranscriptService")) { }

    // The caption text, possibly empty. Throws FileSystemError when the file cannot be read.
    static QString transcriptText(const QString& filePath);
    // The same over text already read (the file reader's second half).
    static QString transcriptTextFromCaptions(const QString& text);

    const Logger logger;
};

} // namespace orvix

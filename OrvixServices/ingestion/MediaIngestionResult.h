#pragma once

#include "MediaSourceDetector.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace orvix {

// Audio still to be transcribed: the 16 kHz mono WAV the normalizer wrote in the ingestion's working folder.
struct LocalAudioAsset {
    QUrl fileURL;
    double duration = 0;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> author;
    std::optional<QDateTime> publishDate;
    QUrl sourceURL;
    MediaSourceType sourceType;
    std::optional<QUrl> cleanupURL;

    bool operator==(const LocalAudioAsset&) const = default;
    // Removes the working files; any failure is dropped.
    void cleanup() const;
};

// Captions that make transcription unnecessary.
struct CaptionTranscript {
    QString text;
    std::optional<double> duration;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> author;
    std::optional<QDateTime> publishDate;
    QUrl sourceURL;
    MediaSourceType sourceType;
    std::optional<QUrl> cleanupURL;
    std::optional<QHash<QString, QString>> debugInfo;

    bool operator==(const CaptionTranscript&) const = default;
    void cleanup() const;
};

// The Markdown of a document or web page.
struct DocumentTranscript {
    QString text;
    std::optional<QString> title;
    QUrl sourceURL;
    MediaSourceType sourceType;
    QString fileExtension;
    std::optional<QUrl> cleanupURL;
    std::optional<QHash<QString, QString>> debugInfo;

    bool operator==(const DocumentTranscript&) const = default;
    void cleanup() const;
};

using MediaIngestionResult = std::variant<LocalAudioAsset, CaptionTranscript, DocumentTranscript>;

// The stage an ingestion has just begun; the intake screens word each one themselves.
enum class MediaIngestionStep {
    preparing,
    downloadingDependencies,
    fetchingCaptions,
    downloadingVideo,
    downloadingAudio,
    extractingAudio,
    extractingDocumentText,
};

struct MediaIngestionProgress {
    MediaIngestionStep step;
    std::optional<QString> title = std::nullopt;

    bool operator==(const MediaIngestionProgress&) const = default;
};

} // namespace orvix

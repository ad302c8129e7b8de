#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace orvix {

// A folder whose new audio and video files are transcribed automatically.
struct FileTranscriptionWatchedFolder {
    QUuid id;
    QString path;
    QByteArray bookmarkData; // reopens the folder on later launches
    std::optional<QString> modeId; // UUID text of the transcription mode to apply
    bool isEnabled = false;
    std::optional<QDateTime> lastScanDate;

    bool operator==(const FileTranscriptionWatchedFolder&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("id", &FileTranscriptionWatchedFolder::id),
            field("path", &FileTranscriptionWatchedFolder::path),
            field("bookmarkData", &FileTranscriptionWatchedFolder::bookmarkData),
            field("modeId", &FileTranscriptionWatchedFolder::modeId),
            field("isEnabled", &FileTranscriptionWatchedFolder::isEnabled),
            field("lastScanDate", &FileTranscriptionWatchedFolder::lastScanDate)};
    }
    friend size_t qHash(const FileTranscriptionWatchedFolder& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix

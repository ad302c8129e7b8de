#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace orvix {

// What the Transcribe Files screen takes in: audio and video files by their MIME type, readable ones only;
// each accepted file is copied under a fresh name into the queue's private folder before it is transcribed,
// so the user's file is never touched again and may be moved while it waits.
namespace FileIntake {

// The seventeen types the chooser and the drop zone offer, audio first: MP3, MPEG-4 audio, WAV, AIFF, any
// audio, the types of m4a, flac, ogg, opus and webm; any video, MPEG-4 video, QuickTime, then the types of mov,
// mp4, mkv and webm. An extension the system does not know stands for any audio (or any video). Duplicates stay.
const QStringList& supportedMimeTypes();
// The chooser's name filter: every glob pattern of those types, once each.
QString nameFilter();

// Why the file is not taken: "Dropped item is not a file URL.", "Not an audio or video file" or "Can't read
// this file"; none when it is taken.
std::optional<QString> refusal(const QUrl& url);
bool isMediaFile(const QString& path);

// Copies the file into `folder` as a new UUID with the source's extension; throws FileIntakeError.
QString copyToTemporaryLocation(const QString& source, const QString& folder);

} // namespace FileIntake

} // namespace orvix

#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

#include <optional>

namespace orvix {

// Writes the first audio stream of the media file at `source` (m4a, mp3, webm, a video…) as a 16-bit PCM WAV at
// `output`, with the ffmpeg the media ingestion runs, for the recordings' player, which decodes only what
// libsndfile reads. Resolves with nothing once the WAV is written, or with why not, a sentence for the user;
// nothing half-written stays at `output` then.
QCoro::Task<std::optional<QString>> convertForPlayback(QString source, QString output);

} // namespace orvix

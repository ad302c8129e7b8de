#pragma once

#include "ui/Color.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace orvix {

class AIModel;
class Transcript;

// The side panel of a transcript's page: how it was recorded and transcribed, how long each speaker talked and
// what the enhancement used. Everything here is computed from the transcript each time it is asked; the panel
// keeps no state of its own beyond the prompt's copy confirmation, which the page holds.
namespace TranscriptOverview {

// "0 ms" for 0 or less, whole milliseconds below a second, seconds with two decimals from there.
QString formatMilliseconds(qint64 milliseconds);

// The name of a known model: the default models by their ids, else the first of `models` whose id matches
// the stored one whole, by its part after "/", or as "<provider>/<short id>"; a provider id narrows the search
// to that provider's models. None when nothing matches.
std::optional<QString> knownModelDisplayName(
    const QString& modelId, const std::optional<QString>& providerId, const QList<AIModel>& models);
// A readable name made from the id alone ("groq/whisper-large-v3-turbo" gives "Whisper Large v3 Turbo").
QString fallbackModelDisplayName(const QString& modelId, const std::optional<QString>& providerId);
QString resolvedModelName(
    const QString& modelId, const std::optional<QString>& providerId, const QList<AIModel>& models);

struct SpeakerTimingStat {
    QString id; // the speaker's id as upper-case text, or "unknown-speaker"
    QString name;
    Color color = Color::systemGray();
    double duration = 0;
    double percentage = 0;
};
// Speaking time per speaker, longest first (within 0.01 s by name, as a file browser orders names); segments
// without a speaker are pooled as "Unknown Speaker".
QList<SpeakerTimingStat> speakerTimingStats(const Transcript& transcript);
// "1:05" below an hour, "1:02:03" from there; rounded to whole seconds.
QString formatSpeakingTime(double seconds);

// The panel as QML shows it: "details" (rows of label, value and an optional provider icon), "speakers"
// (absent when empty), "enhancement" (absent without mode and prompt: "mode", "prompt" when set).
QVariantMap sections(const Transcript& transcript, const QList<AIModel>& models);

} // namespace TranscriptOverview

} // namespace orvix

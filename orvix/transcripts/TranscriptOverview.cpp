/*
 * Computes the display values of a transcript's side panel. sections() drives the rest: it reads
 * the transcript, turns model ids into names, pools the speaker segments into timings and packs it
 * all into nested maps for QML. A model's name is looked up among the known models first and
 * otherwise built from the id's own words. Nothing is cached between calls, so the result reflects
 * the transcript and model list passed in.
 */
#include "transcripts/TranscriptOverview.h"

#include "modes/TranscriptionMode.h"
#include "providers/AIModel.h"
#include "providers/AIModelIdentifiers.h"
#include "providers/AIModelProviding.h"
#include "providers/AIProvider.h"
#include "providers/LocalTranscriptionModelId.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"

#include <QCollator>
#include <QHash>
#include <QRegularExpression>
#include <QVariantList>

#include <algorithm>
#include <cmath>

namespace orvix {

namespace {

// Applied to both sides of an id comparison, so case and outer spaces never decide a match.
QString inspectorFolded(const QString& text)
{
    return text.trimmed().toLower();
}

// The last of at most two pieces of the id split at "/" (empty pieces left out, the first split made at the
// first separator after a piece), or the whole id when it has no piece.
QString inspectorShortId(const QString& id)
{
    QStringList pieces;
    qsizetype start = 0;
    // Stops after the first piece, so later slashes stay in the rest: "a/b/c" gives "b/c", "/a/b"
    // gives "b", and "a/" gives "a".
    for (qsizetype i = 0; i < id.size() && pieces.isEmpty(); ++i) {
        if (id.at(i) != QLatin1Char('/'))
            continue;
        if (i > start)
            pieces << id.mid(start, i - start);
        start = i + 1;
    }
    if (start < id.size())
        pieces << id.mid(start);
    return pieces.isEmpty() ? id : pieces.last();
}

bool inspectorIsNumeric(QChar c)
{
    return c.isNumber();
}

// Cases one word of an id: "gpt" becomes "GPT", "v3" stays as it is, "70b" becomes "70B", and
// "large" becomes "Large". The word is lowered first, so capitals in the input are not kept.
QString inspectorFormattedWord(const QString& word)
{
    static const QStringList upper{QStringLiteral("api"), QStringLiteral("asr"), QStringLiteral("cpu"),
        QStringLiteral("gpu"), QStringLiteral("gpt"), QStringLiteral("llm"), QStringLiteral("oss"),
        QStringLiteral("ram"), QStringLiteral("stt"), QStringLiteral("tts")};
    const QString w = word.toLower();
    if (upper.contains(w))
        return w.toUpper();
    // Only digits may follow the "v"; "voice" fails this test and is capitalized below.
    if (w.startsWith(QLatin1Char('v')) && std::all_of(w.begin() + 1, w.end(), inspectorIsNumeric))
        return w;
    qsizetype digits = 0;
    while (digits < w.size() && inspectorIsNumeric(w.at(digits)))
        ++digits;
    if (digits > 0) {
        const QString rest = w.mid(digits);
        if (rest == QLatin1String("b") || rest == QLatin1String("m"))
            return w.left(digits) + rest.toUpper();
    }
    // A leading digit has no upper case, so "4o" comes through unchanged.
    return w.left(1).toUpper() + w.mid(1);
}

QVariantMap inspectorRow(const QString& label, const QString& value, const QString& provider = {})
{
    // The provider key is left out when empty, so a row without an icon has no such entry.
    QVariantMap row{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
    if (!provider.isEmpty())
        row.insert(QStringLiteral("provider"), provider);
    return row;
}

// The provider whose raw identifier is the stored text exactly; none otherwise.
QString inspectorProviderIcon(const std::optional<QString>& providerId)
{
    if (!providerId || providerId->isEmpty())
        return {};
    return AIProvider::fromRawValue(*providerId) ? *providerId : QString();
}

qint64 inspectorRounded(double value)
{
    return qint64(std::round(value)); // half away from zero
}

} // namespace

QString TranscriptOverview::formatMilliseconds(qint64 milliseconds)
{
    // Starts at 1 so that zero and negative durations share one text; 999 gives "999 ms" and 1500
    // gives "1.50 s".
    if (milliseconds < 1)
        return QStringLiteral("0 ms");
    if (milliseconds < 1000)
        return QString::number(milliseconds) + QStringLiteral(" ms");
    return QString::asprintf("%.2f s", double(milliseconds) / 1000.0);
}

std::optional<QString> TranscriptOverview::knownModelDisplayName(
    const QString& modelId, const std::optional<QString>& providerId, const QList<AIModel>& models)
{
    const QString m = inspectorFolded(modelId);
    const QString s = inspectorShortId(m);
    const std::optional<QString> p
        = providerId ? std::optional<QString>(inspectorFolded(*providerId)) : std::optional<QString>();
    // The two default models are tested before the list and without regard to the provider, so
    // they get their names even when `models` is empty.
    if (m == QString(AIModelIdentifiers::defaultLLMModel).toLower())
        return QString(AIModelIdentifiers::defaultLLMModelDisplayName);
    if (m == QString(AIModelIdentifiers::defaultSTTModel).toLower())
        return QString(AIModelIdentifiers::defaultSTTModelDisplayName);
    for (const AIModel& model : models) {
        // A provider id that is set but empty still filters here, which is why sections() turns an
        // empty voice provider into none.
        if (p && model.provider().rawValue().toLower() != *p)
            continue;
        const QString c = inspectorFolded(model.id());
        // The short ids let a stored "groq/some-model" match a listed "some-model", and the
        // reverse. The first match wins, so the order of `models` matters when two share a short
        // id.
        if (c == m || inspectorShortId(c) == s || (p && c == *p + QLatin1Char('/') + s))
            return model.displayName();
    }
    return std::nullopt;
}

QString TranscriptOverview::fallbackModelDisplayName(const QString& modelId, const std::optional<QString>& providerId)
{
    const QString s = inspectorShortId(inspectorFolded(modelId));
    if (s == QLatin1String("whisper-1"))
        return QStringLiteral("Whisper");
    // The provider is compared exactly here, while the model id has already been folded.
    if (providerId && *providerId == QLatin1String("elevenlabs") && s == QLatin1String("scribe_v2"))
        return QStringLiteral("Scribe v2");
    // Underscores and hyphens become spaces, and runs of them leave no empty words:
    // "openai/gpt-oss-20b" ends as "GPT OSS 20B".
    QString spaced = s;
    spaced.replace(QLatin1Char('_'), QLatin1Char(' ')).replace(QLatin1Char('-'), QLatin1Char(' '));
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    QStringList words = spaced.split(whiteSpace, Qt::SkipEmptyParts);
    for (QString& word : words)
        word = inspectorFormattedWord(word);
    return words.join(QLatin1Char(' '));
}

QString TranscriptOverview::resolvedModelName(
    const QString& modelId, const std::optional<QString>& providerId, const QList<AIModel>& models)
{
    // The fallback is an argument of value_or, so it is computed even when a known name is found;
    // it has no side effects.
    return knownModelDisplayName(modelId, providerId, models).value_or(fallbackModelDisplayName(modelId, providerId));
}

QList<TranscriptOverview::SpeakerTimingStat> TranscriptOverview::speakerTimingStats(const Transcript& transcript)
{
    QList<SpeakerTimingStat> stats;
    // Holds positions in `stats` instead of pointers, because appending may move the entries.
    QHash<QString, qsizetype> byKey;
    for (const std::shared_ptr<SpeakerSegment>& segment : transcript.sortedSpeakerSegments()) {
        // A segment that ends before it starts counts as zero and is skipped, so it cannot take
        // time away from its speaker.
        const double duration = std::max(0.0, segment->endTime() - segment->startTime());
        if (duration <= 0)
            continue;
        const std::shared_ptr<Speaker> speaker = segment->speaker();
        const QString key
            = speaker ? speaker->id().toString(QUuid::WithoutBraces).toUpper() : QStringLiteral("unknown-speaker");
        const auto known = byKey.constFind(key);
        if (known != byKey.constEnd()) {
            stats[*known].duration += duration;
            continue;
        }
        byKey.insert(key, stats.size());
        stats.append({.id = key,
            .name = speaker ? speaker->displayName() : QStringLiteral("Unknown Speaker"),
            .color = speaker ? speaker->color() : Color::systemGray(),
            .duration = duration});
    }
    double total = 0;
    for (const SpeakerTimingStat& stat : stats)
        total += stat.duration;
    // Without any positive speaking time there is nothing to divide by, and the speakers' section
    // is left out.
    if (!(total > 0))
        return {};
    // Percentages need the complete total, hence a second pass: 30 s and 10 s give 75 and 25.
    for (SpeakerTimingStat& stat : stats)
        stat.percentage = stat.duration / total * 100;
    QCollator collator;
    // Numeric mode puts "Speaker 2" before "Speaker 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(stats.begin(), stats.end(), [&](const SpeakerTimingStat& a, const SpeakerTimingStat& b) {
        if (std::abs(a.duration - b.duration) > 0.01)
            return a.duration > b.duration;
        return collator.compare(a.name, b.name) < 0;
    });
    return stats;
}

QString TranscriptOverview::formatSpeakingTime(double seconds)
{
    // Rounds before choosing the form, so 3599.6 s becomes 3600 and reads "1:00:00", not "60:00".
    // Negative input becomes "0:00".
    const qint64 total = std::max<qint64>(0, inspectorRounded(seconds));
    if (total < 3600)
        return QString::asprintf("%d:%02d", int(total / 60), int(total % 60));
    return QString::asprintf("%d:%02d:%02d", int(total / 3600), int(total % 3600 / 60), int(total % 60));
}

// Rows are appended in the order the panel shows them, and optional ones are skipped when their
// value is missing.
QVariantMap TranscriptOverview::sections(const Transcript& transcript, const QList<AIModel>& models)
{
    QVariantList details;
    if (const std::optional<QString> length = transcript.formattedMediaDuration())
        details << inspectorRow(QStringLiteral("Recording Length"), *length);
    const std::optional<QString> sttProvider = transcript.sttProviderId().isEmpty()
        ? std::optional<QString>()
        : std::optional<QString>(transcript.sttProviderId());
    // Every on-device model is stored under one provider, whichever engine runs it: its icon is its maker's.
    const QString sttIcon = sttProvider && *sttProvider == LocalTranscriptionModelId::provider().rawValue()
        ? displayProvider(LocalTranscriptionModelId::provider(), ModelAccessType::local, transcript.sttModelId())
              .rawValue()
        : inspectorProviderIcon(sttProvider);
    details << inspectorRow(
        QStringLiteral("Voice Model"), resolvedModelName(transcript.sttModelId(), sttProvider, models), sttIcon);
    // A voice time under 1 ms gives no row, whereas the language model's time below is shown even
    // as "0 ms".
    if (transcript.sttDurationMs() >= 1)
        details << inspectorRow(QStringLiteral("Transcription Time"), formatMilliseconds(transcript.sttDurationMs()));
    const std::optional<QString> llmModel = transcript.llmModelId();
    if (llmModel && !llmModel->isEmpty()) {
        details << inspectorRow(QStringLiteral("AI Model"),
            resolvedModelName(*llmModel, transcript.llmProviderId(), models),
            inspectorProviderIcon(transcript.llmProviderId()));
        details << inspectorRow(QStringLiteral("Processing Time"), formatMilliseconds(transcript.llmDurationMs()));
    }
    details << inspectorRow(QStringLiteral("Language"), transcript.language().toUpper());
    if (transcript.enableDiarization() && transcript.numberOfSpeakers())
        details << inspectorRow(QStringLiteral("Speakers Requested"), QString::number(*transcript.numberOfSpeakers()));

    QVariantMap result{{QStringLiteral("details"), details}};

    QVariantList speakers;
    // Each share is rounded by itself, so the texts need not add up to 100: three equal speakers
    // show 33% each. The unrounded fraction is kept within 0 to 1.
    for (const SpeakerTimingStat& stat : speakerTimingStats(transcript))
        speakers << QVariantMap{{QStringLiteral("id"), stat.id}, {QStringLiteral("name"), stat.name},
            {QStringLiteral("color"), stat.color.toHex()}, {QStringLiteral("time"), formatSpeakingTime(stat.duration)},
            {QStringLiteral("share"), QString::number(inspectorRounded(stat.percentage)) + QLatin1Char('%')},
            {QStringLiteral("fraction"), std::clamp(stat.percentage / 100, 0.0, 1.0)}};
    if (!speakers.isEmpty())
        result.insert(QStringLiteral("speakers"), speakers);

    const std::shared_ptr<TranscriptionMode> mode = transcript.transcriptionMode();
    const std::optional<QString> prompt = transcript.prompt();
    // A prompt that is set but empty still creates the section, since only its presence is tested.
    if (mode || prompt) {
        QVariantMap enhancement;
        if (mode)
            enhancement.insert(QStringLiteral("mode"), mode->name());
        if (prompt)
            enhancement.insert(QStringLiteral("prompt"), *prompt);
        result.insert(QStringLiteral("enhancement"), enhancement);
    }
    return result;
}

} // namespace orvix

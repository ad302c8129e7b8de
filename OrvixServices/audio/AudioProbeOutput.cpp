/*
 * Extracts audio facts from ffprobe's JSON without ever failing on odd input. Both queries parse
 * the bytes afresh and share audioStreamsOf, and positiveNumber turns unusable figures into absent
 * ones. bitRate is separate arithmetic on figures the caller supplies.
 */
#include "audio/AudioProbeOutput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace orvix {

namespace {

// Text that does not parse becomes an empty object, a missing "streams" an empty array, so bad
// input simply yields no streams.
QJsonArray audioStreamsOf(const QJsonObject& output)
{
    QJsonArray audio;
    for (const QJsonValue& stream : output.value(QStringLiteral("streams")).toArray())
        if (stream.toObject().value(QStringLiteral("codec_type")).toString() == QLatin1String("audio"))
            audio.append(stream);
    return audio;
}

// ffprobe writes these numbers as strings ("44100", "12.345000").
std::optional<double> positiveNumber(const QJsonValue& value)
{
    bool ok = false;
    // A JSON number instead of a string reads as an empty string here, fails to convert and counts
    // as unknown.
    const double number = value.toString().toDouble(&ok);
    if (!ok || !std::isfinite(number) || number <= 0)
        return std::nullopt;
    return number;
}

} // namespace

namespace AudioProbeOutput {

bool hasAudioStream(const QByteArray& json)
{
    return !audioStreamsOf(QJsonDocument::fromJson(json).object()).isEmpty();
}

std::optional<ProbedAudioStream> firstAudioStream(const QByteArray& json)
{
    const QJsonObject output = QJsonDocument::fromJson(json).object();
    const QJsonArray streams = audioStreamsOf(output);
    if (streams.isEmpty())
        return std::nullopt;
    const QJsonObject stream = streams.first().toObject();
    ProbedAudioStream probed;
    probed.sampleRate = positiveNumber(stream.value(QStringLiteral("sample_rate"))).value_or(0);
    // Unlike the sample rate, the channel count is read as a JSON number.
    const int channels = stream.value(QStringLiteral("channels")).toInt();
    probed.channelCount = channels > 0 ? quint32(channels) : 0;
    std::optional<double> duration = positiveNumber(stream.value(QStringLiteral("duration")));
    if (!duration)
        duration = positiveNumber(output.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")));
    probed.duration = probed.sampleRate > 0 ? duration.value_or(0) : 0;
    return probed;
}

// For example, 1000000 bytes over 40 s give 200000; with no duration, two channels at 44100 Hz
// give 1411200.
qint64 bitRate(qint64 fileSize, double duration, quint32 channelCount, double sampleRate)
{
    const double rate = duration > 0 ? static_cast<double>(fileSize) * 8.0 / duration
                                     : static_cast<double>(channelCount) * sampleRate * 16.0;
    // Converting a value beyond the 64-bit range (a tiny duration, an absurd sample rate) is undefined.
    if (!(rate > 0))
        return 0;
    // 2^63 is the first double past the largest qint64, hence the inclusive comparison.
    if (rate >= 0x1p63)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(rate);
}

} // namespace AudioProbeOutput

} // namespace orvix

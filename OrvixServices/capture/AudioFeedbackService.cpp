/*
 * Plays the start and stop sounds of a recording through the player it is given, reading the
 * switch and the volume from the settings on each request instead of caching them. The start and
 * stop methods share one gate that checks the switch and then hands on to the general play method,
 * which finds the file, reads its length from the WAV header and starts it. An empty result means
 * that no sound was started, whatever the reason. Change signals come from settings observers that
 * the first use of a property accessor installs.
 */
#include "capture/AudioFeedbackService.h"

#include "logging/AppLogger.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace orvix {

namespace {
const Logger& audioFeedbackLog()
{
    static const Logger logger(QStringLiteral("AudioFeedback"));
    return logger;
}
} // namespace

AudioFeedbackService::AudioFeedbackService(
    Settings& settings, SoundPlayer& player, QString resourceDirectory, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_player(player)
    , m_resourceDirectory(std::move(resourceDirectory))
{
    audioFeedbackLog().debug(QStringLiteral("🔊 AudioFeedbackService initialized"));
}

void AudioFeedbackService::subscribe() const
{
    // Once for the life of the service: a view that shows either property refreshes whoever changes the setting.
    if (std::exchange(m_subscribed, true))
        return;
    // The const getters must be able to install the observers, while emitting a signal needs a
    // non-const object, hence the cast.
    auto* self = const_cast<AudioFeedbackService*>(this);
    m_settings.observe(SettingsKeys::enableAudioFeedback, self,
        [self](bool, const std::optional<bool>&) { emit self->isEnabledChanged(); });
    m_settings.observe(SettingsKeys::audioFeedbackVolume, self,
        [self](double, const std::optional<double>&) { emit self->volumeChanged(); });
}

bool AudioFeedbackService::isEnabled() const
{
    subscribe();
    return m_settings.value(SettingsKeys::enableAudioFeedback);
}

void AudioFeedbackService::setIsEnabled(bool value)
{
    // The observers go in before the write, so a setter called before any getter still leads to
    // the change signal.
    subscribe();
    m_settings.setValue(SettingsKeys::enableAudioFeedback, value);
}

double AudioFeedbackService::volume() const
{
    subscribe();
    return m_settings.value(SettingsKeys::audioFeedbackVolume);
}

void AudioFeedbackService::setVolume(double value)
{
    subscribe();
    m_settings.setValue(SettingsKeys::audioFeedbackVolume, value);
}

std::optional<double> AudioFeedbackService::playStartSound()
{
    return playIfEnabled(QStringLiteral("dictation-start"), QStringLiteral("mp3"),
        QStringLiteral("Audio feedback disabled, skipping start sound"));
}

std::optional<double> AudioFeedbackService::playStopSound()
{
    return playIfEnabled(QStringLiteral("dictation-stop"), QStringLiteral("wav"),
        QStringLiteral("Audio feedback disabled, skipping stop sound"));
}

std::optional<double> AudioFeedbackService::playIfEnabled(
    const QString& name, const QString& extension, const QString& skipMessage)
{
    if (!isEnabled()) {
        audioFeedbackLog().debug(skipMessage);
        return std::nullopt;
    }
    return playSound(name, extension);
}

std::optional<double> AudioFeedbackService::playSound(const QString& name, const QString& extension)
{
    const QString alternative = extension == QLatin1String("wav") ? QStringLiteral("mp3") : QStringLiteral("wav");
    QString found;
    // The extension asked for is tried first and the first existing file wins: "dictation-start"
    // asked for as mp3 is found as dictation-start.wav when no .mp3 is there.
    for (const QString& candidate : {extension, alternative}) {
        const QString path = m_resourceDirectory + QLatin1Char('/') + name + QLatin1Char('.') + candidate;
        if (QFile::exists(path)) {
            found = path;
            break;
        }
    }
    if (found.isEmpty()) {
        audioFeedbackLog().error(QStringLiteral("Audio file not found: %1.%2").arg(name, extension));
        return std::nullopt;
    }
    // The log names the extension that was found, which may differ from the one asked for.
    const QString foundExtension = QFileInfo(found).suffix();
    // Only PCM WAV plays here; an .mp3 under the name is a file that cannot be played.
    const std::optional<double> duration = wavDurationSeconds(found);
    const float level = float(volume());
    // The length is checked first, so a file whose header yields none is not handed to the player.
    if (!duration || !m_player.play(found, level)) {
        audioFeedbackLog().error(QStringLiteral("Failed to play audio file %1.%2: %3")
                                     .arg(name, foundExtension, QStringLiteral("the sound cannot be played")));
        return std::nullopt;
    }
    audioFeedbackLog().debug(
        QStringLiteral("Playing audio feedback: %1.%2 at volume %3").arg(name, foundExtension).arg(level));
    return duration;
}

std::optional<double> AudioFeedbackService::wavDurationSeconds(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Bytes 4 to 7, the RIFF size, are not looked at; the chunk walk below relies on the chunks'
    // own sizes.
    const QByteArray header = file.read(12);
    if (header.size() < 12 || !header.startsWith("RIFF") || header.mid(8, 4) != "WAVE")
        return std::nullopt;
    quint32 byteRate = 0;
    // Chunks follow one another: "fmt " carries the byte rate, "data" the length of the sound.
    while (!file.atEnd()) {
        // A chunk starts with a four-byte name and a four-byte little-endian size that leaves
        // these eight bytes out.
        const QByteArray chunk = file.read(8);
        if (chunk.size() < 8)
            return std::nullopt;
        const quint32 size = qFromLittleEndian<quint32>(chunk.constData() + 4);
        if (chunk.startsWith("fmt ")) {
            const QByteArray format = file.read(size);
            if (format.size() < 16)
                return std::nullopt;
            // The byte rate follows the format tag (2 bytes), the channel count (2) and the sample
            // rate (4). Mono 16-bit sound at 16 kHz has 32000.
            byteRate = qFromLittleEndian<quint32>(format.constData() + 8);
            // Chunks are padded to an even length, and the pad byte is not part of the size.
            if (size % 2 == 1)
                file.skip(1);
        } else if (chunk.startsWith("data")) {
            // A "data" chunk that comes before any usable "fmt " gives no length, which also keeps
            // the division below from dividing by zero.
            if (byteRate == 0)
                return std::nullopt;
            // 64000 bytes at 32000 bytes per second give 2.0 seconds.
            return double(size) / double(byteRate);
        } else if (!file.skip(qint64(size) + (size % 2))) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace orvix

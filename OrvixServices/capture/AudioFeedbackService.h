#pragma once

#include "SoundPlayer.h"

#include <QObject>
#include <QString>

#include <optional>

namespace orvix {

class Settings;

// Plays the short sound of a recording's start and of its stop, when the user wants them and as loud as
// they set. It never decides when: the recording's side effects ask, and wait for up to the returned
// duration before quieting other audio. The settings window binds its switch to `isEnabled`.
class AudioFeedbackService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setIsEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(double volume READ volume WRITE setVolume NOTIFY volumeChanged)
public:
    // The sounds "dictation-start" and "dictation-stop" are looked for in `resourceDirectory` (a folder or a
    // ":/…" resource prefix), each as .mp3 or .wav.
    AudioFeedbackService(Settings& settings, SoundPlayer& player,
        QString resourceDirectory = QStringLiteral(":/sounds"), QObject* parent = nullptr);

    bool isEnabled() const;
    void setIsEnabled(bool value);
    double volume() const;
    void setVolume(double value);

    // The sound's duration in seconds, or none when no sound was started.
    std::optional<double> playStartSound();
    std::optional<double> playStopSound();
    // Plays a named sound whatever the setting says.
    std::optional<double> playSound(const QString& name, const QString& extension);

    // The length of a PCM WAV from its header; none when it is not one.
    static std::optional<double> wavDurationSeconds(const QString& path);

signals:
    void isEnabledChanged();
    void volumeChanged();

private:
    std::optional<double> playIfEnabled(const QString& name, const QString& extension, const QString& skipMessage);
    void subscribe() const;

    Settings& m_settings;
    SoundPlayer& m_player;
    const QString m_resourceDirectory;
    mutable bool m_subscribed = false;
};

} // namespace orvix

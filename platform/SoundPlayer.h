#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>

class QSoundEffect;

namespace orvix {

// Plays a short sound effect, replacing the one playing; the sounds of the recording's start and stop.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Starts the WAV at `path` (a file or a ":/…" resource) at `volume` (0 silent, 1 full; handed on as it
    // is). False when it cannot be played.
    virtual bool play(const QString& path, float volume) = 0;
};

// Qt Multimedia's sound effect on the default output; lives on the thread that made it.
class QtSoundPlayer final : public SoundPlayer {
public:
    QtSoundPlayer();
    ~QtSoundPlayer() override;
    bool play(const QString& path, float volume) override;

private:
    std::unique_ptr<QSoundEffect> m_effect;
};

// Keeps what it was asked to play.
class RecordingSoundPlayer final : public SoundPlayer {
public:
    bool fails = false;
    QStringList played;
    QList<float> volumes;
    bool play(const QString& path, float volume) override
    {
        if (fails)
            return false;
        played << path;
        volumes << volume;
        return true;
    }
};

} // namespace orvix

#pragma once

#include <QDBusConnection>
#include <QList>
#include <QMutex>
#include <QString>

namespace orvix {

// The media players of the session, as far as pausing them for a recording goes: which are playing, pausing
// them, and playing again exactly those paused. Every member blocks for at most its time-out per player
// asked; call them off the main thread. A player that does not answer in time counts as not playing.
class NowPlayingMedia {
public:
    struct Player {
        // Its well-known name, and the process that owned it when it was seen playing.
        QString busName;
        QString owner;
        bool operator==(const Player&) const = default;
    };

    virtual ~NowPlayingMedia() = default;
    virtual QList<Player> playingPlayers() = 0;
    virtual bool pause(const Player& player) = 0;
    // Plays the player again when the same process still owns its name and it is still paused; true when it
    // was told to play.
    virtual bool resume(const Player& player) = 0;
};

// MPRIS 2 players on the session bus ("org.mpris.MediaPlayer2.*").
class MprisNowPlayingMedia final : public NowPlayingMedia {
public:
    explicit MprisNowPlayingMedia(QDBusConnection bus, int timeoutMs = 1000);
    QList<Player> playingPlayers() override;
    bool pause(const Player& player) override;
    bool resume(const Player& player) override;

private:
    QString ownerOf(const QString& busName) const;
    QString playbackStatus(const QString& busName) const;
    bool call(const QString& busName, const QString& method) const;

    QDBusConnection m_bus;
    int m_timeoutMs;
};

// Players in memory for tests; safe from any thread.
class FakeNowPlayingMedia final : public NowPlayingMedia {
public:
    void setPlaying(QList<Player> players)
    {
        QMutexLocker lock(&m_mutex);
        m_playing = std::move(players);
    }
    QList<Player> paused() const
    {
        QMutexLocker lock(&m_mutex);
        return m_paused;
    }
    QList<Player> resumed() const
    {
        QMutexLocker lock(&m_mutex);
        return m_resumed;
    }
    QList<Player> playingPlayers() override
    {
        QMutexLocker lock(&m_mutex);
        return m_playing;
    }
    bool pause(const Player& player) override
    {
        QMutexLocker lock(&m_mutex);
        m_paused << player;
        m_playing.removeAll(player);
        return true;
    }
    bool resume(const Player& player) override
    {
        QMutexLocker lock(&m_mutex);
        m_resumed << player;
        return true;
    }

private:
    mutable QMutex m_mutex;
    QList<Player> m_playing;
    QList<Player> m_paused;
    QList<Player> m_resumed;
};

} // namespace orvix

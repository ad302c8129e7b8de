/*
 * Fake media players on the session bus are paused and resumed through MprisNowPlayingMedia, and
 * the outcome is checked on the fakes themselves. Each fake keeps a status and a list of the
 * commands it received; the test's thread reads and changes them while D-Bus calls are answered,
 * so both sit behind one mutex. The Player records from playingPlayers() are what pause() and
 * resume() take later, which lets the test change a player in between and see whether its record
 * still counts. The tests share one bus, so names have to be given up at the end of each.
 */
#include "NowPlayingMedia.h"

#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace orvix;

namespace {

// A media player on the session bus under "org.mpris.MediaPlayer2.<name>", on a connection of its own (a
// process of its own, as the bus sees it). It answers PlaybackStatus and obeys Play and Pause on the thread it
// is given, so that the blocking calls of the test's thread reach it.
class FakeMprisPlayer final : public QDBusVirtualObject {
public:
    // The connection number must differ for every fake alive: connectToBus hands back the existing
    // connection for a name already in use, and two players would then share one owner.
    FakeMprisPlayer(const QString& name, const QString& status, int connection, QThread& thread)
        : m_connection(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-mpris-%1").arg(connection)))
        , m_busName(QStringLiteral("org.mpris.MediaPlayer2.") + name)
        , m_status(status)
    {
        // The object changes threads before it is registered, so no call can arrive while it still
        // belongs to the test's thread. The object goes on the bus before the name, so whoever
        // finds the name finds a player behind it.
        moveToThread(&thread);
        m_connection.registerVirtualObject(QStringLiteral("/org/mpris/MediaPlayer2"), this);
        m_registered = m_connection.registerService(m_busName);
    }
    ~FakeMprisPlayer() override
    {
        // QtDBus keeps a named connection after the last handle to it is gone, so the name and the
        // connection are given up explicitly; otherwise the bus would go on listing the player.
        m_connection.unregisterService(m_busName);
        m_connection.unregisterObject(QStringLiteral("/org/mpris/MediaPlayer2"));
        QDBusConnection::disconnectFromBus(m_connection.name());
    }

    bool registered() const { return m_registered; }
    // The unique name the bus gave this connection, which tells two successive holders of one
    // well-known name apart.
    QString owner() const { return m_connection.baseService(); }
    QString status() const
    {
        QMutexLocker lock(&m_mutex);
        return m_status;
    }
    void setStatus(const QString& status)
    {
        QMutexLocker lock(&m_mutex);
        m_status = status;
    }
    QStringList calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        QMutexLocker lock(&m_mutex);
        // Answers with the status whichever property is asked for. The value is wrapped in a
        // QDBusVariant because Properties.Get returns a variant, not a bare string.
        if (message.member() == QLatin1String("Get")) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(m_status))));
            return true;
        }
        if (message.member() == QLatin1String("Play") || message.member() == QLatin1String("Pause")) {
            // Only commands are recorded, neither status queries nor setStatus(), so an empty list
            // proves that nobody told the player to play or pause.
            m_calls << message.member();
            m_status = message.member() == QLatin1String("Play") ? QStringLiteral("Playing") : QStringLiteral("Paused");
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

private:
    QDBusConnection m_connection;
    QString m_busName;
    mutable QMutex m_mutex;
    QString m_status;
    QStringList m_calls;
    bool m_registered = false;
};

// Where the players answer; ends with the test.
class MprisPlayerThread final : public QThread {
public:
    MprisPlayerThread() { start(); }
    ~MprisPlayerThread() override
    {
        quit();
        wait();
    }
};

} // namespace

TEST(MprisNowPlayingMedia, PausesThePlayersThatPlayAndResumesExactlyThoseStillPaused)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected()) << "runs on the tests' private session bus";
    // Declared before the players, so it is destroyed after them and their thread outlives them
    // all.
    MprisPlayerThread players;
    auto music = std::make_unique<FakeMprisPlayer>(QStringLiteral("music"), QStringLiteral("Playing"), 1, players);
    auto video = std::make_unique<FakeMprisPlayer>(QStringLiteral("video"), QStringLiteral("Playing"), 2, players);
    FakeMprisPlayer podcast(QStringLiteral("podcast"), QStringLiteral("Paused"), 3, players);
    FakeMprisPlayer radio(QStringLiteral("radio"), QStringLiteral("Stopped"), 4, players);
    ASSERT_TRUE(music->registered() && video->registered() && podcast.registered() && radio.registered());

    MprisNowPlayingMedia media(bus);
    QList<NowPlayingMedia::Player> playing = media.playingPlayers();
    // The order of the result is not part of what is tested; sorting puts music at 0 and video at
    // 1 for the checks below.
    std::sort(playing.begin(), playing.end(),
        [](const NowPlayingMedia::Player& a, const NowPlayingMedia::Player& b) { return a.busName < b.busName; });
    ASSERT_EQ(playing.size(), 2);
    EXPECT_EQ(playing[0].busName, QStringLiteral("org.mpris.MediaPlayer2.music"));
    EXPECT_EQ(playing[0].owner, music->owner());
    EXPECT_EQ(playing[1].busName, QStringLiteral("org.mpris.MediaPlayer2.video"));

    for (const NowPlayingMedia::Player& player : playing)
        EXPECT_TRUE(media.pause(player));
    EXPECT_EQ(music->status(), QStringLiteral("Paused"));
    EXPECT_EQ(video->status(), QStringLiteral("Paused"));
    EXPECT_TRUE(podcast.calls().isEmpty()) << "a player that was not playing is not touched";

    // Meanwhile the user plays the video again and restarts the music player.
    video->setStatus(QStringLiteral("Playing"));
    music.reset();
    FakeMprisPlayer restarted(QStringLiteral("music"), QStringLiteral("Paused"), 5, players);
    // registerService fails while another connection holds the name, so this also proves that the
    // first music player has left the bus.
    ASSERT_TRUE(restarted.registered());

    // The new player is paused, just as the old one was left, so only the changed owner can
    // explain the refusal.
    EXPECT_FALSE(media.resume(playing[0])) << "another process owns the name now";
    EXPECT_FALSE(media.resume(playing[1])) << "already playing";
    EXPECT_TRUE(restarted.calls().isEmpty());
    // The single entry is the Pause from the loop above; the refused resume sent no Play.
    EXPECT_EQ(video->calls(), QStringList{QStringLiteral("Pause")});

    // Paused again under the same owner, the same record works: the earlier refusal did not use it
    // up.
    video->setStatus(QStringLiteral("Paused"));
    EXPECT_TRUE(media.resume(playing[1]));
    EXPECT_EQ(video->status(), QStringLiteral("Playing"));
}

TEST(MprisNowPlayingMedia, APlayerThatGivesNoStatusCountsAsNotPlaying)
{
    // A name whose owner has no player object behind it.
    QDBusConnection silent
        = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-mpris-silent"));
    ASSERT_TRUE(silent.registerService(QStringLiteral("org.mpris.MediaPlayer2.silent")));
    MprisNowPlayingMedia media(QDBusConnection::sessionBus(), 200);
    // The list covers the whole bus, so a playing fake left behind by another test would fail this
    // check too.
    EXPECT_TRUE(media.playingPlayers().isEmpty());
    silent.unregisterService(QStringLiteral("org.mpris.MediaPlayer2.silent"));
    QDBusConnection::disconnectFromBus(silent.name());
}

/*
 * Finds the session's playing MPRIS players and pauses or resumes them through blocking D-Bus
 * calls, each bounded by the same time-out. Listing pairs a playing name with its current owner on
 * the bus; pausing and resuming look the owner up again and act only when it still matches, so a
 * name taken over by another process is left alone. Nothing is remembered between calls: the
 * caller keeps the listed players and hands them back. A failed call turns into an empty string,
 * an empty list or false.
 */
#include "NowPlayingMedia.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

namespace orvix {

namespace {
const QString mprisPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString mprisPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString mprisPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString busService = QStringLiteral("org.freedesktop.DBus");
} // namespace

MprisNowPlayingMedia::MprisNowPlayingMedia(QDBusConnection bus, int timeoutMs)
    : m_bus(std::move(bus))
    , m_timeoutMs(timeoutMs)
{
}

// The answer is the owner's unique connection name, which the bus does not reuse while it runs, so
// a restarted player compares unequal under the same well-known name. Empty when nobody owns the
// name or the call fails.
QString MprisNowPlayingMedia::ownerOf(const QString& busName) const
{
    QDBusMessage ask = QDBusMessage::createMethodCall(
        busService, QStringLiteral("/org/freedesktop/DBus"), busService, QStringLiteral("GetNameOwner"));
    ask << busName;
    const QDBusMessage answer = m_bus.call(ask, QDBus::Block, m_timeoutMs);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return {};
    return answer.arguments().constFirst().toString();
}

QString MprisNowPlayingMedia::playbackStatus(const QString& busName) const
{
    QDBusMessage ask = QDBusMessage::createMethodCall(
        busName, mprisPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask << mprisPlayer << QStringLiteral("PlaybackStatus");
    const QDBusMessage answer = m_bus.call(ask, QDBus::Block, m_timeoutMs);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return {};
    // Properties.Get wraps the value in a variant, which is unwrapped before it is read as text.
    return answer.arguments().constFirst().value<QDBusVariant>().variant().toString();
}

// True means that the player replied, not that its playback state has changed.
bool MprisNowPlayingMedia::call(const QString& busName, const QString& method) const
{
    const QDBusMessage ask = QDBusMessage::createMethodCall(busName, mprisPath, mprisPlayer, method);
    return m_bus.call(ask, QDBus::Block, m_timeoutMs).type() == QDBusMessage::ReplyMessage;
}

QList<NowPlayingMedia::Player> MprisNowPlayingMedia::playingPlayers()
{
    const QDBusMessage ask = QDBusMessage::createMethodCall(
        busService, QStringLiteral("/org/freedesktop/DBus"), busService, QStringLiteral("ListNames"));
    const QDBusMessage answer = m_bus.call(ask, QDBus::Block, m_timeoutMs);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return {};
    QList<Player> playing;
    for (const QString& name : answer.arguments().constFirst().toStringList()) {
        if (!name.startsWith(mprisPrefix) || playbackStatus(name) != QLatin1String("Playing"))
            continue;
        const QString owner = ownerOf(name);
        // The player may have quit since its status was read. Keeping empty owners out of the list
        // means a failed lookup in pause() or resume() cannot match one.
        if (!owner.isEmpty())
            playing.append({name, owner});
    }
    return playing;
}

bool MprisNowPlayingMedia::pause(const Player& player)
{
    return ownerOf(player.busName) == player.owner && call(player.busName, QStringLiteral("Pause"));
}

bool MprisNowPlayingMedia::resume(const Player& player)
{
    // A player restarted since, or played again by the user, is left as it is.
    if (ownerOf(player.busName) != player.owner || playbackStatus(player.busName) != QLatin1String("Paused"))
        return false;
    return call(player.busName, QStringLiteral("Play"));
}

} // namespace orvix

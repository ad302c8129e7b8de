#include "SoundPlayer.h"

#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

namespace orvix {

QtSoundPlayer::QtSoundPlayer() = default;
QtSoundPlayer::~QtSoundPlayer() = default;

bool QtSoundPlayer::play(const QString& path, float volume)
{
    const QUrl source = path.startsWith(QLatin1String(":/")) ? QUrl(QLatin1String("qrc") + path)
                                                             : QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    // A new effect for each sound: the one before stops as it goes.
    auto effect = std::make_unique<QSoundEffect>();
    effect->setSource(source);
    effect->setVolume(volume);
    if (effect->status() == QSoundEffect::Error)
        return false;
    effect->play();
    m_effect = std::move(effect);
    return true;
}

} // namespace orvix

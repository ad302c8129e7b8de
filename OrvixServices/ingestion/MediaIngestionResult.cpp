#include "MediaIngestionResult.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orvix {

namespace {

// A folder goes with everything in it; a link is removed, never followed.
void removeIngestionItem(const std::optional<QUrl>& url)
{
    if (!url)
        return;
    const QString path = url->toLocalFile();
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

} // namespace

void LocalAudioAsset::cleanup() const
{
    removeIngestionItem(cleanupURL);
}
void CaptionTranscript::cleanup() const
{
    removeIngestionItem(cleanupURL);
}
void DocumentTranscript::cleanup() const
{
    removeIngestionItem(cleanupURL);
}

} // namespace orvix

/*
 * Keeps the path of the recordings folder, creates that folder, and builds time-stamped WAV names
 * for it. A name comes from the clock first and is then tested against the disk, with a counter
 * added until neither a recording nor its stems folder has it. Folder errors go to the log, so a
 * caller that depends on the folder gets no return value to test.
 */
#include "capture/RecordingFileManager.h"

#include "capture/RecordingStemFiles.h"
#include "logging/AppLogger.h"

#include <QDir>
#include <QFileInfo>

namespace orvix {

namespace {

const Logger& recordingFileLog()
{
    static const Logger logger(QStringLiteral("Audio"));
    return logger;
}

} // namespace

RecordingFileManager::RecordingFileManager(QString recordingDirectory, QObject* parent)
    : QObject(parent)
    , m_recordingDirectory(std::move(recordingDirectory))
{
    createRecordingDirectoryIfNeeded();
}

void RecordingFileManager::setRecordingDirectory(const QString& directory)
{
    // Setting the same path again emits nothing. A new path is stored and announced, but its
    // folder is not created here.
    if (m_recordingDirectory == directory)
        return;
    m_recordingDirectory = directory;
    emit recordingDirectoryChanged();
}

void RecordingFileManager::createRecordingDirectoryIfNeeded() const
{
    // mkpath answers true for a folder that exists already, and false for a file standing in its place.
    if (!m_recordingDirectory.isEmpty() && QDir().mkpath(m_recordingDirectory)
        && QFileInfo(m_recordingDirectory).isDir()) {
        recordingFileLog().info(QStringLiteral("📁 Recording directory ready: %1").arg(m_recordingDirectory));
        return;
    }
    // An empty path ends here too, without mkpath being tried.
    recordingFileLog().error(
        QStringLiteral("❌ Failed to create recording directory: could not create %1").arg(m_recordingDirectory));
}

QString RecordingFileManager::generateRecordingFileName()
{
    return generateRecordingFileName(QDateTime::currentDateTime());
}

QString RecordingFileManager::generateRecordingFileName(const QDateTime& localNow)
{
    return QStringLiteral("Recording_") + localNow.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"))
        + QStringLiteral(".wav");
}

QString RecordingFileManager::freeRecordingFileName(const QString& directory, const QDateTime& localNow)
{
    const QString name = generateRecordingFileName(localNow);
    const QString base = QFileInfo(name).completeBaseName();
    const QDir folder(directory);
    // exists() follows a symbolic link and is false when its target is gone, so isSymLink() is
    // asked as well: a dangling link still occupies the name.
    auto taken = [&](const QString& candidate) {
        const QString path = folder.filePath(candidate);
        const QFileInfo file(path);
        const QFileInfo stems(RecordingStemFiles::directoryPath(path));
        return file.exists() || file.isSymLink() || stems.exists() || stems.isSymLink();
    };
    QString candidate = name;
    // With X.wav and X_1.wav taken, the loop ends at X_2.wav. The name is tested, not reserved.
    for (int counter = 1; taken(candidate); ++counter)
        candidate = base + QLatin1Char('_') + QString::number(counter) + QStringLiteral(".wav");
    return candidate;
}

} // namespace orvix

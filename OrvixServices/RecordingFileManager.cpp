/*
 * Holds the folder for recordings, creates it on construction and makes time-based names for the
 * files in it. Changing the folder only stores the path and emits the signal; creating the new
 * folder takes a separate call.
 */
#include "RecordingFileManager.h"

#include "AppLogger.h"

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
    // Setting the same path again emits nothing, so a listener that writes the value back does not
    // start a loop.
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
    // An empty path ends here as well. The failure is only logged, so callers get no result to
    // test.
    recordingFileLog().error(
        QStringLiteral("❌ Failed to create recording directory: could not create %1").arg(m_recordingDirectory));
}

QString RecordingFileManager::generateRecordingFileName()
{
    return generateRecordingFileName(QDateTime::currentDateTime());
}

QString RecordingFileManager::generateRecordingFileName(const QDateTime& localNow)
{
    // Hyphens stand in the time because Windows does not allow colons in file names. Fields run
    // from year to second with fixed widths, so names sort by local time; two times within the
    // same second give the same name.
    return QStringLiteral("Recording_") + localNow.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"))
        + QStringLiteral(".wav");
}

} // namespace orvix

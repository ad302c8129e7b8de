#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

namespace orvix {

// The folder that holds the audio recordings, and the names of new recording files. Each service that
// records or imports media makes its own; the application gives every one the same folder
// (LocalModelPaths::recordingsDirectory()).
class RecordingFileManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        QString recordingDirectory READ recordingDirectory WRITE setRecordingDirectory NOTIFY recordingDirectoryChanged)
public:
    // Creates the folder when it is missing; a folder that cannot be made is logged, not thrown.
    explicit RecordingFileManager(QString recordingDirectory, QObject* parent = nullptr);

    QString recordingDirectory() const { return m_recordingDirectory; }
    void setRecordingDirectory(const QString& directory);

    // Makes the folder with its parents; an existing folder counts as made. Never throws.
    void createRecordingDirectoryIfNeeded() const;

    // "Recording_yyyy-MM-dd_HH-mm-ss.wav" in local time: two recordings started within one second share it.
    static QString generateRecordingFileName();
    static QString generateRecordingFileName(const QDateTime& localNow);
    // The generated name, or when a recording (its file or its stems folder) in the folder has it already,
    // the first free one with "_1", "_2"… before the extension: a new recording never overwrites another.
    static QString freeRecordingFileName(const QString& directory, const QDateTime& localNow);

signals:
    void recordingDirectoryChanged();

private:
    QString m_recordingDirectory;
};

} // namespace orvix

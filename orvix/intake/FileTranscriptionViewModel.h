#pragma once

#include "intake/FileTranscriptionQueue.h"
#include "logging/AppLogger.h"
#include "transcripts/FileTranscriptionWatchedFolder.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class Settings;
class TranscriptionMode;
namespace store {
class ModelContext;
} // namespace store

// The Transcribe Files screen's model (`App.fileTranscription`): the modes new files get (every mode but the
// summarizer, "General" first, then by name) and the stored default among them, the queue, the intake of
// dropped and chosen files with the reasons a file was not taken, and the automatic folders, whose list lives in
// the setting "fileTranscriptionWatchedFolders" (every edit rewrites the setting as it stands then, so the scan
// dates the watcher writes are kept). Lives on the main thread.
class FileTranscriptionViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application makes it")
    Q_PROPERTY(orvix::FileTranscriptionQueue* queue READ queue CONSTANT)
    Q_PROPERTY(QVariantList modes READ modes NOTIFY modesChanged)
    Q_PROPERTY(bool hasModes READ hasModes NOTIFY modesChanged)
    Q_PROPERTY(QString defaultModeId READ defaultModeId NOTIFY defaultModeChanged)
    Q_PROPERTY(QString defaultModeName READ defaultModeName NOTIFY defaultModeChanged)
    Q_PROPERTY(QString defaultModeIcon READ defaultModeIcon NOTIFY defaultModeChanged)
    Q_PROPERTY(bool isDragging READ isDragging WRITE setIsDragging NOTIFY isDraggingChanged)
    Q_PROPERTY(QVariantList notices READ notices NOTIFY noticesChanged)
    Q_PROPERTY(QVariantList folders READ folders NOTIFY foldersChanged)
    Q_PROPERTY(QString folderNotice READ folderNotice NOTIFY folderNoticeChanged)
    Q_PROPERTY(QString nameFilter READ nameFilter CONSTANT)
public:
    struct ModeChoice {
        QUuid id;
        QString name;
        QString icon;
    };

    struct Dependencies {
        Settings& settings;
        store::ModelContext& context;
        FileTranscriptionQueue::Transcribe transcribe;
        // The chosen files (none when cancelled).
        std::function<QCoro::Task<QStringList>()> chooseFiles = {};
        // One folder (none when cancelled); the question waits as a modal dialog does.
        std::function<std::optional<QString>(const QString& title, const QString& message)> chooseFolder = {};
        // Shows the transcript in the library.
        std::function<void(const QUuid&)> openTranscript = {};
        std::function<QDateTime()> clock = &QDateTime::currentDateTimeUtc;
        // Where the private folder of copies is made; empty: the system's temporary folder.
        QString temporaryParent = {};
    };

    explicit FileTranscriptionViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~FileTranscriptionViewModel() override;

    FileTranscriptionQueue* queue() { return &m_queue; }
    QVariantList modes() const;
    const QList<ModeChoice>& modeChoices() const { return m_modes; }
    bool hasModes() const { return !m_modes.isEmpty(); }
    QString defaultModeId() const;
    QString defaultModeName() const;
    QString defaultModeIcon() const;
    std::optional<ModeChoice> selectedDefaultMode() const;
    bool isDragging() const { return m_isDragging; }
    void setIsDragging(bool dragging);
    QVariantList notices() const { return m_notices; }
    QVariantList folders() const;
    QString folderNotice() const { return m_folderNotice; }
    QString nameFilter() const;

    // When the screen appears: the modes are read again and the stored default is made one of them.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void refreshModes();
    // The picker's choice; an id that names no offered mode is ignored.
    Q_INVOKABLE void setDefaultMode(const QString& modeId);
    // A drop's or the chooser's files, with the default mode; false when none of them is audio or video (or
    // no mode is offered). Accepted files are copied off the main thread and queued in the order given.
    Q_INVOKABLE bool addFiles(const QVariantList& urls);
    bool addFileUrls(const QList<QUrl>& urls);
    // Asks the desktop for files, then adds them.
    Q_INVOKABLE void chooseFiles();

    Q_INVOKABLE void addFolder();
    // False, with the reason in folderNotice, when the folder is already watched or cannot be read.
    bool addFolderPath(const QString& path);
    // An empty mode id is "Default": the default mode at the time a file arrives.
    Q_INVOKABLE void setFolderMode(const QString& folderId, const QString& modeId);
    Q_INVOKABLE void setFolderEnabled(const QString& folderId, bool enabled);
    Q_INVOKABLE void removeFolder(const QString& folderId);

    Q_INVOKABLE void openTranscript(const QString& transcriptId);

    // Whether a new list differs from the old one in anything but the scan dates: only such a change is handed
    // to the folder watcher.
    static bool differsBeyondScanDates(
        const QList<FileTranscriptionWatchedFolder>& before, const QList<FileTranscriptionWatchedFolder>& after);
    // Hands the stored folder list to `handOver` whenever it changes in anything but the scan dates, until
    // `context` goes away: how the folder watcher follows every edit, whether the screen is shown or not.
    static QMetaObject::Connection followWatchedFolders(Settings& settings, QObject* context,
        std::function<void(const QList<FileTranscriptionWatchedFolder>&)> handOver);
    // Display order: "General" first, then by name in code-point order.
    static void sortModes(QList<ModeChoice>& modes);

signals:
    void modesChanged();
    void defaultModeChanged();
    void isDraggingChanged();
    void noticesChanged();
    void foldersChanged();
    void folderNoticeChanged();
    // Every copy of one call to addFiles has been made and queued (or has failed).
    void intakeFinished();

private:
    void ensureDefaultModeSelection();
    void addNotice(const QString& name, const QString& message);
    void setFolderNotice(const QString& text);
    QString copyFolder();
    bool editFolder(const QString& folderId, const std::function<void(FileTranscriptionWatchedFolder&)>& edit);
    static QCoro::Task<void> copyAndEnqueue(QPointer<FileTranscriptionViewModel> self, QList<QUrl> urls, QString folder,
        std::optional<QUuid> modeId, QString modeName);

    Dependencies m_dependencies;
    FileTranscriptionQueue m_queue;
    QList<ModeChoice> m_modes;
    bool m_isDragging = false;
    QVariantList m_notices;
    QString m_folderNotice;
    // The files being copied now, by the path the user gave.
    QSet<QString> m_copying;
    std::unique_ptr<QTemporaryDir> m_copies;
    Logger m_log{QStringLiteral("FileTranscriptionViewModel")};
};

} // namespace orvix

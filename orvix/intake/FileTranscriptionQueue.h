#pragma once

#include "transcription/TranscriptionContext.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class Transcript;
class TranscriptionMode;

// The files the Transcribe Files screen was given, transcribed through the file import at most three at a time,
// oldest first. Each item goes from queued through preparing, transcribing and post-processing to completed or
// failed; its progress and its saved transcript's id are published for the screen's rows. A pass takes the
// items queued when it starts; items added meanwhile wait for the next pass. The copy an item transcribes is
// deleted once it succeeds, is removed or is cleared: a failed item keeps it, so that a retry has a file.
// Lives on the main thread.
class FileTranscriptionQueue : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the files screen's model hands it out")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY isProcessingChanged)
    Q_PROPERTY(bool hasCompleted READ hasCompleted NOTIFY countChanged)
public:
    enum class StatusKind { queued, preparing, transcribing, postProcessing, completed, failed };

    struct Status {
        StatusKind kind = StatusKind::queued;
        // The user-facing text of a failure.
        QString message = {};
        bool operator==(const Status&) const = default;
        bool isActive() const
        {
            return kind == StatusKind::preparing || kind == StatusKind::transcribing
                || kind == StatusKind::postProcessing;
        }
    };

    // What the intake hands over: the file to transcribe (the intake's copy), the name the user knows it by,
    // the file to delete once the item is done with it, and the path the user gave.
    struct Input {
        QString path;
        QString displayName;
        std::optional<QString> cleanupPath = {};
        QString originalPath = {};
    };

    struct Item {
        QUuid id;
        QString sourcePath;
        QString displayName;
        std::optional<QUuid> modeId;
        QString modeName;
        std::optional<QString> cleanupPath;
        QString originalPath;
        std::optional<QUuid> transcriptId = {};
        Status status = {};
        std::optional<double> progress = {};
    };

    enum Role {
        idRole = Qt::UserRole + 1,
        displayNameRole,
        modeNameRole,
        statusRole,
        statusLabelRole,
        messageRole,
        progressRole,
        hasProgressRole,
        progressTextRole,
        transcriptIdRole,
    };

    using ProgressHandler = Transcriber::ProgressHandler;
    using Transcribe = std::function<QCoro::Task<std::shared_ptr<Transcript>>(
        QString path, std::shared_ptr<TranscriptionMode> mode, ProgressHandler progress)>;
    using FindMode = std::function<std::shared_ptr<TranscriptionMode>(const QUuid&)>;

    struct Dependencies {
        Transcribe transcribe;
        FindMode findMode;
    };

    static constexpr int maxConcurrentTranscriptions = 3;
    static constexpr double progressUpdateThreshold = 0.01;

    explicit FileTranscriptionQueue(Dependencies dependencies, QObject* parent = nullptr);
    ~FileTranscriptionQueue() override;

    // Appends the inputs as queued items with the mode, skipping one whose file an item already transcribes,
    // and starts processing when the queue is idle.
    void enqueue(const QList<Input>& inputs, std::optional<QUuid> modeId, const QString& modeName);

    // A queued item leaves the queue; one in any other state stays.
    Q_INVOKABLE void removeItem(const QString& id);
    // Queues the item again from its kept copy.
    Q_INVOKABLE void retryItem(const QString& id);
    Q_INVOKABLE void clearCompleted();

    // Whether an item that is not finished came from this file (the path the user gave).
    bool isPending(const QString& originalPath) const;

    void handleProgress(const TranscriberState& state, const QUuid& itemId);

    const QList<Item>& items() const { return m_items; }
    const Item* item(const QUuid& id) const;
    int count() const { return int(m_items.size()); }
    bool isProcessing() const { return m_processing; }
    bool hasCompleted() const;

    static QString statusLabel(StatusKind kind);
    // The status as QML's rows name it ("queued", "postProcessing", …).
    static QString statusKey(StatusKind kind);
    // The nearest whole percentage, halves away from zero, and "%".
    static QString progressText(double progress);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();
    void isProcessingChanged();
    // After each attempt ends, with the item's id (tests and the screen follow the queue through it).
    void attemptFinished(const QUuid& id);

private:
    void startProcessing();
    void startPass();
    void launchAttempts();
    void attemptDone();
    void updateItem(const QUuid& id, const Status& status, std::optional<double> progress,
        std::optional<QUuid> transcriptId = std::nullopt);
    void removeAt(int index);
    int indexOf(const QUuid& id) const;
    static QCoro::Task<void> processItem(QPointer<FileTranscriptionQueue> self, QUuid id);
    static void deleteCopy(const std::optional<QString>& path);

    Dependencies m_dependencies;
    QList<Item> m_items;
    bool m_processing = false;
    // The pass under way: its items, the next to start, the attempts running.
    QList<QUuid> m_pass;
    qsizetype m_nextInPass = 0;
    int m_running = 0;
};

} // namespace orvix

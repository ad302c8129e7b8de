#include "intake/FileTranscriptionQueue.h"

#include "Error.h"
#include "modes/TranscriptionMode.h"
#include "transcripts/Transcript.h"

#include <QFile>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <exception>

namespace orvix {

namespace {

class FileTranscriptionQueueError : public Error {
public:
    QString errorDescription() const override { return QStringLiteral("Transcription mode not found."); }
};

QString queueIdText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

} // namespace

FileTranscriptionQueue::FileTranscriptionQueue(Dependencies dependencies, QObject* parent)
    : QAbstractListModel(parent)
    , m_dependencies(std::move(dependencies))
{
}

FileTranscriptionQueue::~FileTranscriptionQueue()
{
    // Running attempts find the queue gone and end; every copy still kept goes with it.
    for (const Item& item : std::as_const(m_items))
        deleteCopy(item.cleanupPath);
}

void FileTranscriptionQueue::enqueue(const QList<Input>& inputs, std::optional<QUuid> modeId, const QString& modeName)
{
    if (inputs.isEmpty())
        return;
    // Taken once: inputs of the same call are not compared with each other.
    QSet<QString> known;
    for (const Item& item : std::as_const(m_items)) {
        known.insert(item.sourcePath);
        if (!item.originalPath.isEmpty() && item.status.kind != StatusKind::completed)
            known.insert(item.originalPath);
    }
    QList<Item> added;
    for (const Input& input : inputs) {
        if (known.contains(input.path) || (!input.originalPath.isEmpty() && known.contains(input.originalPath)))
            continue;
        added.append(Item{.id = QUuid::createUuid(),
            .sourcePath = input.path,
            .displayName = input.displayName,
            .modeId = modeId,
            .modeName = modeName,
            .cleanupPath = input.cleanupPath,
            .originalPath = input.originalPath});
    }
    if (added.isEmpty())
        return;
    beginInsertRows({}, int(m_items.size()), int(m_items.size() + added.size() - 1));
    m_items.append(added);
    endInsertRows();
    emit countChanged();
    startProcessing();
}

bool FileTranscriptionQueue::isPending(const QString& originalPath) const
{
    return std::any_of(m_items.cbegin(), m_items.cend(), [&originalPath](const Item& item) {
        return item.originalPath == originalPath && item.status.kind != StatusKind::completed
            && item.status.kind != StatusKind::failed;
    });
}

void FileTranscriptionQueue::removeItem(const QString& id)
{
    const int index = indexOf(QUuid::fromString(id));
    if (index < 0 || m_items.at(index).status.kind != StatusKind::queued)
        return;
    deleteCopy(m_items.at(index).cleanupPath);
    removeAt(index);
}

void FileTranscriptionQueue::retryItem(const QString& id)
{
    const QUuid itemId = QUuid::fromString(id);
    const int index = indexOf(itemId);
    if (index < 0)
        return;
    Item& item = m_items[index];
    item.status = Status{};
    item.progress.reset();
    item.transcriptId.reset();
    emit dataChanged(this->index(index), this->index(index));
    startProcessing();
}

void FileTranscriptionQueue::clearCompleted()
{
    for (int index = int(m_items.size()) - 1; index >= 0; --index)
        if (m_items.at(index).status.kind == StatusKind::completed)
            removeAt(index);
}

bool FileTranscriptionQueue::hasCompleted() const
{
    return std::any_of(
        m_items.cbegin(), m_items.cend(), [](const Item& item) { return item.status.kind == StatusKind::completed; });
}

const FileTranscriptionQueue::Item* FileTranscriptionQueue::item(const QUuid& id) const
{
    const int index = indexOf(id);
    return index < 0 ? nullptr : &m_items.at(index);
}

void FileTranscriptionQueue::startProcessing()
{
    if (m_processing)
        return;
    m_processing = true;
    emit isProcessingChanged();
    startPass();
}

void FileTranscriptionQueue::startPass()
{
    m_pass.clear();
    m_nextInPass = 0;
    for (const Item& item : std::as_const(m_items))
        if (item.status.kind == StatusKind::queued)
            m_pass.append(item.id);
    if (m_pass.isEmpty()) {
        m_processing = false;
        emit isProcessingChanged();
        return;
    }
    launchAttempts();
}

void FileTranscriptionQueue::launchAttempts()
{
    while (m_running < maxConcurrentTranscriptions && m_nextInPass < m_pass.size()) {
        const QUuid id = m_pass.at(m_nextInPass++);
        // An item removed, or started again by a retry, since the pass took its list is not attempted here.
        const Item* current = item(id);
        if (!current || current->status.kind != StatusKind::queued)
            continue;
        ++m_running;
        processItem(QPointer<FileTranscriptionQueue>(this), id);
    }
    if (m_running == 0 && m_nextInPass >= m_pass.size())
        // The next pass starts from the event loop, so a long queue never deepens the stack.
        QMetaObject::invokeMethod(this, &FileTranscriptionQueue::startPass, Qt::QueuedConnection);
}

void FileTranscriptionQueue::attemptDone()
{
    --m_running;
    launchAttempts();
}

QCoro::Task<void> FileTranscriptionQueue::processItem(QPointer<FileTranscriptionQueue> self, QUuid id)
{
    self->updateItem(id, Status{StatusKind::preparing}, std::nullopt);
    const Item* started = self->item(id);
    const QString path = started->sourcePath;
    const std::optional<QUuid> modeId = started->modeId;
    std::shared_ptr<Transcript> transcript;
    std::exception_ptr failure;
    try {
        std::shared_ptr<TranscriptionMode> mode = modeId ? self->m_dependencies.findMode(*modeId) : nullptr;
        if (!mode)
            throw FileTranscriptionQueueError();
        // Reports may come from any thread; each is applied on the main thread in the order it was sent.
        QPointer<FileTranscriptionQueue> weak = self;
        ProgressHandler progress = [weak, id](const TranscriberState& state) {
            QMetaObject::invokeMethod(
                weak.data(),
                [weak, id, state] {
                    if (weak)
                        weak->handleProgress(state, id);
                },
                Qt::QueuedConnection);
        };
        QCoro::Task<std::shared_ptr<Transcript>> transcribing
            = self->m_dependencies.transcribe(path, std::move(mode), std::move(progress));
        transcript = co_await std::move(transcribing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    std::optional<QString> cleanup;
    if (const Item* finished = self->item(id))
        cleanup = finished->cleanupPath;
    if (!failure && transcript) {
        self->updateItem(id, Status{StatusKind::completed}, 1.0, transcript->id());
        // Done with the copy: it goes now.
        deleteCopy(cleanup);
        const int index = self->indexOf(id);
        if (index >= 0)
            self->m_items[index].cleanupPath.reset();
    } else {
        const QString message = failure ? describeError(failure) : FileTranscriptionQueueError().errorDescription();
        // A failed item keeps its copy for a retry.
        self->updateItem(id, Status{StatusKind::failed, message}, std::nullopt);
    }
    emit self->attemptFinished(id);
    self->attemptDone();
}

void FileTranscriptionQueue::handleProgress(const TranscriberState& state, const QUuid& itemId)
{
    const int index = indexOf(itemId);
    if (index < 0)
        return;
    const Item& current = m_items.at(index);
    // A finished item takes no late report.
    if (current.status.kind == StatusKind::completed || current.status.kind == StatusKind::failed)
        return;
    if (const auto* transcribing = std::get_if<TranscriberState::Transcribing>(&state.value)) {
        std::optional<double> progress;
        if (transcribing->status.progress)
            progress = std::clamp(double(*transcribing->status.progress) / 100.0, 0.0, 1.0);
        if (current.status.kind == StatusKind::transcribing && current.progress && progress
            && std::abs(*current.progress - *progress) < progressUpdateThreshold && *progress < 1.0)
            return;
        updateItem(itemId, Status{StatusKind::transcribing}, progress);
    } else if (std::holds_alternative<TranscriberState::PostProcessing>(state.value)) {
        updateItem(itemId, Status{StatusKind::postProcessing}, std::nullopt);
    } else if (const auto* error = std::get_if<TranscriberState::Error>(&state.value)) {
        updateItem(itemId, Status{StatusKind::failed, error->message}, std::nullopt);
    }
}

void FileTranscriptionQueue::updateItem(
    const QUuid& id, const Status& status, std::optional<double> progress, std::optional<QUuid> transcriptId)
{
    const int index = indexOf(id);
    if (index < 0)
        return;
    Item& item = m_items[index];
    bool changed = false;
    if (item.status != status) {
        item.status = status;
        changed = true;
    }
    if (status.kind == StatusKind::transcribing && progress) {
        if (!item.progress || std::abs(*item.progress - *progress) >= progressUpdateThreshold || *progress >= 1.0) {
            changed = changed || item.progress != progress;
            item.progress = progress;
        }
    } else if (item.progress != progress) {
        item.progress = progress;
        changed = true;
    }
    if (transcriptId && item.transcriptId != transcriptId) {
        item.transcriptId = transcriptId;
        changed = true;
    }
    if (changed) {
        emit dataChanged(this->index(index), this->index(index));
        if (status.kind == StatusKind::completed)
            emit countChanged();
    }
}

void FileTranscriptionQueue::removeAt(int index)
{
    beginRemoveRows({}, index, index);
    m_items.removeAt(index);
    endRemoveRows();
    emit countChanged();
}

int FileTranscriptionQueue::indexOf(const QUuid& id) const
{
    for (int index = 0; index < m_items.size(); ++index)
        if (m_items.at(index).id == id)
            return index;
    return -1;
}

void FileTranscriptionQueue::deleteCopy(const std::optional<QString>& path)
{
    // A copy that cannot be deleted is left; the queue's folder goes with the application.
    if (path)
        QFile::remove(*path);
}

QString FileTranscriptionQueue::statusLabel(StatusKind kind)
{
    switch (kind) {
    case StatusKind::queued:
        return tr("Queued");
    case StatusKind::preparing:
        return tr("Preparing");
    case StatusKind::transcribing:
        return tr("Transcribing");
    case StatusKind::postProcessing:
        return tr("Post-processing");
    case StatusKind::completed:
        return tr("Completed");
    case StatusKind::failed:
        return tr("Failed");
    }
    return {};
}

QString FileTranscriptionQueue::statusKey(StatusKind kind)
{
    switch (kind) {
    case StatusKind::queued:
        return QStringLiteral("queued");
    case StatusKind::preparing:
        return QStringLiteral("preparing");
    case StatusKind::transcribing:
        return QStringLiteral("transcribing");
    case StatusKind::postProcessing:
        return QStringLiteral("postProcessing");
    case StatusKind::completed:
        return QStringLiteral("completed");
    case StatusKind::failed:
        return QStringLiteral("failed");
    }
    return {};
}

QString FileTranscriptionQueue::progressText(double progress)
{
    return QString::number(qint64(std::round(progress * 100.0))) + QLatin1Char('%');
}

int FileTranscriptionQueue::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant FileTranscriptionQueue::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const Item& item = m_items.at(index.row());
    switch (role) {
    case idRole:
        return queueIdText(item.id);
    case displayNameRole:
        return item.displayName;
    case modeNameRole:
        return item.modeName;
    case statusRole:
        return statusKey(item.status.kind);
    case statusLabelRole:
        return statusLabel(item.status.kind);
    case messageRole:
        return item.status.message;
    case progressRole:
        return item.progress.value_or(0.0);
    case hasProgressRole:
        return item.progress.has_value();
    case progressTextRole:
        return item.progress ? progressText(*item.progress) : QString();
    case transcriptIdRole:
        return item.transcriptId ? queueIdText(*item.transcriptId) : QString();
    default:
        return {};
    }
}

QHash<int, QByteArray> FileTranscriptionQueue::roleNames() const
{
    return {{idRole, "itemId"}, {displayNameRole, "displayName"}, {modeNameRole, "modeName"}, {statusRole, "status"},
        {statusLabelRole, "statusLabel"}, {messageRole, "message"}, {progressRole, "progress"},
        {hasProgressRole, "hasProgress"}, {progressTextRole, "progressText"}, {transcriptIdRole, "transcriptId"}};
}

} // namespace orvix

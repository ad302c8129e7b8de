/*
 * Compares each incoming array with the held one and tells the views the difference as removals,
 * in-place changes and insertions, or as a reset when the ids no longer line up. The array changes
 * in setMessages alone; setMessagesFromMaps builds messages and passes them on. messagesReplaced
 * comes after the row signals, so its listeners find the new array already in place.
 */
#include "chat/AIChatMessageListModel.h"

#include <QVariantMap>

#include <algorithm>

namespace orvix {

// Matches rows by position and never searches for a moved id. [A, B] to [A, B changed, C] gives
// changedRows {1} and appendedFrom 2; [A, B] to [B] finds another id at row 0 and is a reset.
AIChatRowChanges AIChatRowChanges::between(const QList<AIChatMessage>& before, const QList<AIChatMessage>& after)
{
    AIChatRowChanges changes;
    const qsizetype common = std::min(before.size(), after.size());
    for (qsizetype row = 0; row < common; ++row) {
        if (before[row].id != after[row].id) {
            // Rows found changed before the mismatch stay in the result, so callers must look at
            // reset first.
            changes.reset = true;
            return changes;
        }
        if (!(before[row] == after[row]))
            changes.changedRows.append(int(row));
    }
    if (after.size() > before.size())
        changes.appendedFrom = int(before.size());
    if (after.size() < before.size())
        changes.removedFrom = int(after.size());
    return changes;
}

AIChatMessageListModel::AIChatMessageListModel(QObject* parent) : QAbstractListModel(parent) { }

void AIChatMessageListModel::setMessages(const QList<AIChatMessage>& messages)
{
    // An equal array sends no signal at all, messagesReplaced included.
    if (messages == m_messages)
        return;
    const QList<AIChatMessage> before = m_messages;
    const AIChatRowChanges changes = AIChatRowChanges::between(before, messages);
    if (changes.reset) {
        beginResetModel();
        m_messages = messages;
        endResetModel();
    } else {
        // Going from 5 messages to 3 gives removedFrom 3 and removes rows 3 to 4. The last row
        // comes from the old size.
        if (changes.removedFrom >= 0) {
            beginRemoveRows({}, changes.removedFrom, int(before.size()) - 1);
            m_messages = m_messages.mid(0, changes.removedFrom);
            endRemoveRows();
        }
        // All changed rows are stored before the first dataChanged, so a handler that reads a
        // neighbouring row gets its new content too.
        for (int row : changes.changedRows)
            m_messages[row] = messages[row];
        for (int row : changes.changedRows)
            emit dataChanged(index(row), index(row));
        if (changes.appendedFrom >= 0) {
            beginInsertRows({}, changes.appendedFrom, int(messages.size()) - 1);
            // The kept rows already equal the new ones here, so taking the whole array adds just
            // the announced tail.
            m_messages = messages;
            endInsertRows();
        }
    }
    if (before.size() != m_messages.size())
        emit countChanged();
    emit messagesReplaced(before, m_messages);
}

void AIChatMessageListModel::setMessagesFromMaps(const QVariantList& maps)
{
    QList<AIChatMessage> messages;
    for (const QVariant& entry : maps) {
        const QVariantMap map = entry.toMap();
        // Only a missing key gets a new id; text that is no UUID parses to the null id. Maps
        // without ids get other ids on each call, so filling a non-empty list again this way is a
        // reset.
        const QUuid id = map.contains(QStringLiteral("id"))
            ? QUuid::fromString(map.value(QStringLiteral("id")).toString())
            : QUuid::createUuid();
        const AIChatRole role = map.value(QStringLiteral("role")).toString() == QLatin1String("assistant")
            ? AIChatRole::assistant
            : AIChatRole::user;
        // Left unset when the key is missing, so that make() uses the text; a stable text that is
        // present but empty stays empty.
        std::optional<QString> stable;
        if (map.contains(QStringLiteral("stableText")))
            stable = map.value(QStringLiteral("stableText")).toString();
        messages.append(AIChatMessage::make(id, role, map.value(QStringLiteral("text")).toString(),
            map.value(QStringLiteral("isLoading")).toBool(), stable,
            map.value(QStringLiteral("streamingTail")).toString(),
            map.value(QStringLiteral("needsParagraphSpacing")).toBool()));
    }
    setMessages(messages);
}

int AIChatMessageListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_messages.size());
}

QVariant AIChatMessageListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_messages.size())
        return {};
    const AIChatMessage& message = m_messages[index.row()];
    switch (role) {
    case MessageRole:
        return QVariant::fromValue(message);
    case MessageIdRole:
        return message.idText();
    case RoleRole:
        return message.role == AIChatRole::user ? QStringLiteral("user") : QStringLiteral("assistant");
    case TextRole:
        return message.text;
    case IsLoadingRole:
        return message.isLoading;
    case StableTextRole:
        return message.stableText;
    case StreamingTailRole:
        return message.streamingTail;
    case NeedsParagraphSpacingRole:
        return message.needsParagraphSpacing;
    default:
        return {};
    }
}

QHash<int, QByteArray> AIChatMessageListModel::roleNames() const
{
    return {{MessageRole, "message"}, {MessageIdRole, "messageId"}, {RoleRole, "role"}, {TextRole, "text"},
        {IsLoadingRole, "isLoading"}, {StableTextRole, "stableText"}, {StreamingTailRole, "streamingTail"},
        {NeedsParagraphSpacingRole, "needsParagraphSpacing"}};
}

} // namespace orvix

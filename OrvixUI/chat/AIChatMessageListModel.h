#pragma once

#include "chat/AIChatMessage.h"

#include <QAbstractListModel>
#include <QList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace orvix {

// A conversation as a list model, oldest first: what a screen hands its chat views. The screen replaces the
// whole array whenever anything changes; the model tells its views only what changed (rows that kept their
// place change in place, new ones are inserted), so a streaming answer redraws one row.
class AIChatMessageListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Roles {
        MessageRole = Qt::UserRole + 1,
        MessageIdRole,
        RoleRole,
        TextRole,
        IsLoadingRole,
        StableTextRole,
        StreamingTailRole,
        NeedsParagraphSpacingRole,
    };

    explicit AIChatMessageListModel(QObject* parent = nullptr);

    const QList<AIChatMessage>& messages() const { return m_messages; }
    void setMessages(const QList<AIChatMessage>& messages);
    int count() const { return int(m_messages.size()); }

    // For QML screens and the gallery: maps of {id, role ("user" or "assistant"), text, isLoading, stableText,
    // streamingTail, needsParagraphSpacing}; a map without an id gets a new one, without a stable text its text.
    Q_INVOKABLE void setMessagesFromMaps(const QVariantList& maps);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();
    // After every change of the array, with the array before and after it.
    void messagesReplaced(const QList<orvix::AIChatMessage>& before, const QList<orvix::AIChatMessage>& after);

private:
    QList<AIChatMessage> m_messages;
};

// The row changes that turn one array of messages into another, by identity: rows kept at their place (changed
// or not), then rows appended and rows removed at the end; anything else is a reset.
struct AIChatRowChanges {
    bool reset = false;
    QList<int> changedRows;
    int appendedFrom = -1; // first new row, or -1
    int removedFrom = -1; // first row removed, or -1
    static AIChatRowChanges between(const QList<AIChatMessage>& before, const QList<AIChatMessage>& after);
};

} // namespace orvix

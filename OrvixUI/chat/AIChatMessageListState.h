#pragma once

#include "chat/AIChatMessage.h"
#include "chat/StreamingMarkdownRenderer.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace orvix {

class AIChatMessageListModel;

// What the message list shows of a conversation, row by row, and the state it keeps per message: a renderer
// for each answer that carries no split of its own (its text counts as final once it is no longer loading),
// the rendered rich text of each stable part, and the copy button, shown 2 s after the answer last changed and
// showing a check mark until 1.5 s after the latest copy. Every delayed step carries a generation number and
// does nothing once a newer one exists or its message has left.
class AIChatMessageListState : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(orvix::AIChatMessageListModel* messages READ messages WRITE setMessages NOTIFY messagesChanged)
public:
    enum Roles {
        MessageRole = Qt::UserRole + 1,
        MessageIdRole,
        IsUserRole,
        TextRole,
        IsLoadingRole,
        StableTextRole,
        StreamingTailRole,
        NeedsParagraphSpacingRole,
        StableRichTextRole,
        CopyButtonVisibleRole,
        CopiedRole,
    };
    // Runs `work` after `ms` milliseconds on this thread (a test hands its own, moved by hand).
    using Scheduler = std::function<void(int ms, std::function<void()> work)>;

    static constexpr int copyRevealDelayMs = 2000;
    static constexpr int copiedResetMs = 1500;

    explicit AIChatMessageListState(QObject* parent = nullptr);

    AIChatMessageListModel* messages() const { return m_source; }
    void setMessages(AIChatMessageListModel* source);
    void setScheduler(Scheduler scheduler) { m_schedule = std::move(scheduler); }

    // The messages as shown: an answer with a renderer carries the renderer's split.
    const QList<AIChatMessage>& displayedMessages() const { return m_displayed; }
    bool hasRenderer(const QUuid& id) const { return m_renderers.contains(id); }
    bool copyButtonVisible(const QUuid& id) const;
    bool isCopied(const QUuid& id) const { return m_copied.contains(id); }

    // "false|Hi|Hi|": loading, text, stable text and tail; it changes whenever anything shown changes.
    static QString contentSignature(const AIChatMessage& message);

    // The copy button's action: the trimmed text on the clipboard (nothing for a blank text).
    Q_INVOKABLE void copy(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void messagesChanged();

private:
    void sourceReplaced(const QList<AIChatMessage>& before, const QList<AIChatMessage>& after);
    void syncRenderers(const QList<AIChatMessage>& messages);
    void pruneState(const QList<AIChatMessage>& messages);
    QList<AIChatMessage> displayedFrom(const QList<AIChatMessage>& messages) const;
    void showDisplayed(QList<AIChatMessage> displayed);
    void scheduleCopyButtonReveal(const AIChatMessage& displayed);
    void markCopied(const QUuid& id);
    void rowStateChanged(const QUuid& id);
    QString richTextOf(const AIChatMessage& displayed) const;

    QPointer<AIChatMessageListModel> m_source;
    QMetaObject::Connection m_sourceConnection;
    QList<AIChatMessage> m_displayed;
    QSet<QUuid> m_visibleCopyButtons;
    QHash<QUuid, int> m_revealTokens;
    QSet<QUuid> m_copied;
    QHash<QUuid, int> m_copiedTokens;
    QHash<QUuid, StreamingMarkdownRenderer> m_renderers;
    // The last stable part rendered per message, and its rich text: a stable part is rendered when it moves.
    mutable QHash<QUuid, std::pair<QString, QString>> m_richText;
    Scheduler m_schedule;
};

} // namespace orvix

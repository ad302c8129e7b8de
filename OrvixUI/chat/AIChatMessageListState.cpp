/*
 * Stands between a source model and the view: each replaced array passes through the renderers,
 * which split answers into stable text and tail, and the result is compared with the rows on show
 * and published as row changes. Copy buttons, copied marks, renderers and converted rich text are
 * kept by message id, so they survive row updates and are pruned when ids leave. Delayed work
 * carries a token per id and does nothing once a newer token has been given out.
 */
#include "chat/AIChatMessageListState.h"

#include "UnicodeText.h"
#include "chat/AIChatDesktop.h"
#include "chat/AIChatMessageListModel.h"
#include "chat/ChatMarkdown.h"

#include <QTimer>

namespace orvix {

namespace {

// An answer that arrives with its own split is shown with that split; only an unsplit one goes
// through a renderer.
bool isRendererEligible(const AIChatMessage& message)
{
    return message.role == AIChatRole::assistant && message.carriesNoSplit();
}

QList<QUuid> idsOfMessages(const QList<AIChatMessage>& messages)
{
    QList<QUuid> ids;
    ids.reserve(messages.size());
    for (const AIChatMessage& message : messages)
        ids.append(message.id);
    return ids;
}

} // namespace

// The timer has this object as its context, so work still waiting when the object is destroyed is
// dropped and its captured pointer is not used.
AIChatMessageListState::AIChatMessageListState(QObject* parent)
    : QAbstractListModel(parent)
    , m_schedule([this](int ms, std::function<void()> work) { QTimer::singleShot(ms, this, std::move(work)); })
{
}

QString AIChatMessageListState::contentSignature(const AIChatMessage& message)
{
    // A finished "Hi" with no tail gives "false|Hi|Hi|". needsParagraphSpacing is left out, so a
    // change of that alone redraws the row but does not restart the copy button's wait.
    return (message.isLoading ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char('|') + message.text
        + QLatin1Char('|') + message.stableText + QLatin1Char('|') + message.streamingTail;
}

void AIChatMessageListState::setMessages(AIChatMessageListModel* source)
{
    if (source == m_source)
        return;
    if (m_sourceConnection)
        disconnect(m_sourceConnection);
    // Read before m_source changes, so that sourceReplaced can tell whether the ids differ and
    // state must be pruned.
    const QList<AIChatMessage> before = m_source ? m_source->messages() : QList<AIChatMessage>();
    m_source = source;
    if (source) {
        m_sourceConnection = connect(source, &AIChatMessageListModel::messagesReplaced, this,
            [this](const QList<AIChatMessage>& was, const QList<AIChatMessage>& now) { sourceReplaced(was, now); });
    }
    // Shown anew: every answer's copy button waits its 2 s from now.
    m_displayed.clear();
    beginResetModel();
    endResetModel();
    // With m_displayed empty every row counts as appended, so each answer is scheduled again even
    // if the new source holds the same messages.
    sourceReplaced(before, source ? source->messages() : QList<AIChatMessage>());
    emit messagesChanged();
}

void AIChatMessageListState::sourceReplaced(const QList<AIChatMessage>& before, const QList<AIChatMessage>& after)
{
    // Renderers must be updated before displayedFrom reads their split, or the rows would show the
    // previous one.
    syncRenderers(after);
    // A streaming update keeps the same ids in the same order and skips the pruning.
    if (idsOfMessages(before) != idsOfMessages(after))
        pruneState(after);
    showDisplayed(displayedFrom(after));
}

void AIChatMessageListState::syncRenderers(const QList<AIChatMessage>& messages)
{
    // Collects all answers, not just the eligible ones, so a renderer outlives a spell in which
    // its answer brings its own split.
    QSet<QUuid> answers;
    for (const AIChatMessage& message : messages) {
        if (message.role == AIChatRole::assistant)
            answers.insert(message.id);
    }
    for (auto it = m_renderers.begin(); it != m_renderers.end();) {
        if (answers.contains(it.key()))
            ++it;
        else
            it = m_renderers.erase(it);
    }
    for (const AIChatMessage& message : messages) {
        if (!isRendererEligible(message))
            continue;
        // The index operator creates the renderer at an answer's first update. The second argument
        // turns true once the answer has stopped loading.
        m_renderers[message.id].update(message.text, !message.isLoading);
    }
}

void AIChatMessageListState::pruneState(const QList<AIChatMessage>& messages)
{
    const QList<QUuid> ids = idsOfMessages(messages);
    const QSet<QUuid> kept(ids.begin(), ids.end());
    const auto pruneSet = [&kept](QSet<QUuid>& set) {
        for (auto it = set.begin(); it != set.end();)
            it = kept.contains(*it) ? std::next(it) : set.erase(it);
    };
    const auto pruneHash = [&kept](auto& hash) {
        for (auto it = hash.begin(); it != hash.end();)
            it = kept.contains(it.key()) ? std::next(it) : hash.erase(it);
    };
    // Dropping the tokens also stops timers still waiting for a removed message: they find no
    // token for its id and return.
    pruneSet(m_visibleCopyButtons);
    pruneHash(m_revealTokens);
    pruneSet(m_copied);
    pruneHash(m_copiedTokens);
    pruneHash(m_renderers);
    pruneHash(m_richText);
}

QList<AIChatMessage> AIChatMessageListState::displayedFrom(const QList<AIChatMessage>& messages) const
{
    QList<AIChatMessage> displayed = messages;
    for (AIChatMessage& message : displayed) {
        if (!isRendererEligible(message))
            continue;
        const auto renderer = m_renderers.constFind(message.id);
        if (renderer == m_renderers.cend())
            continue;
        // Only the split is replaced. The text stays whole, so copy() takes the full answer and
        // not just its stable part.
        message.stableText = renderer->stableMarkdown;
        message.streamingTail = renderer->unstableTail;
        message.needsParagraphSpacing = renderer->needsParagraphSpacing;
    }
    return displayed;
}

void AIChatMessageListState::showDisplayed(QList<AIChatMessage> displayed)
{
    const QList<AIChatMessage> before = m_displayed;
    // Compares displayed rows, not source rows, so a change in the renderer's split alone still
    // counts as a row change.
    const AIChatRowChanges changes = AIChatRowChanges::between(before, displayed);
    QList<AIChatMessage> revealed;
    if (changes.reset) {
        beginResetModel();
        m_displayed = displayed;
        endResetModel();
        for (const AIChatMessage& message : displayed)
            revealed.append(message);
    } else {
        if (changes.removedFrom >= 0) {
            beginRemoveRows({}, changes.removedFrom, int(before.size()) - 1);
            m_displayed = m_displayed.mid(0, changes.removedFrom);
            endRemoveRows();
        }
        for (int row : changes.changedRows) {
            // Compared with the copy taken at the start, because m_displayed is overwritten row by
            // row in this loop.
            if (contentSignature(before[row]) != contentSignature(displayed[row]))
                revealed.append(displayed[row]);
            m_displayed[row] = displayed[row];
            emit dataChanged(index(row), index(row));
        }
        if (changes.appendedFrom >= 0) {
            beginInsertRows({}, changes.appendedFrom, int(displayed.size()) - 1);
            m_displayed = displayed;
            endInsertRows();
            for (qsizetype row = changes.appendedFrom; row < displayed.size(); ++row)
                revealed.append(displayed[row]);
        }
    }
    // Left until the rows are final, because scheduling can hide a button, which looks its row up
    // in m_displayed and emits dataChanged.
    for (const AIChatMessage& message : std::as_const(revealed))
        scheduleCopyButtonReveal(message);
}

void AIChatMessageListState::scheduleCopyButtonReveal(const AIChatMessage& displayed)
{
    if (displayed.role == AIChatRole::user)
        return;
    const QUuid id = displayed.id;
    // Raised on every content change, even while loading, so an earlier timer is overtaken. If a
    // wait began with token 3 and the text changes before it ends, the token is 4 and the first
    // timer returns without showing the button.
    const int token = ++m_revealTokens[id];
    const bool wasVisible = m_visibleCopyButtons.remove(id);
    if (wasVisible)
        rowStateChanged(id);
    // No wait starts while the answer loads. The update that ends loading changes the signature
    // from "true|..." to "false|...", which brings the message back here to start one.
    if (displayed.isLoading)
        return;
    const QString signature = contentSignature(displayed);
    m_schedule(copyRevealDelayMs, [this, id, token, signature] {
        const auto current = m_revealTokens.constFind(id);
        if (current == m_revealTokens.cend() || *current != token)
            return;
        for (const AIChatMessage& message : std::as_const(m_displayed)) {
            if (message.id == id) {
                // The button appears only beside the very content its wait began with.
                if (contentSignature(message) != signature)
                    return;
                m_visibleCopyButtons.insert(id);
                rowStateChanged(id);
                return;
            }
        }
    });
}

bool AIChatMessageListState::copyButtonVisible(const QUuid& id) const
{
    if (!m_visibleCopyButtons.contains(id))
        return false;
    for (const AIChatMessage& message : m_displayed) {
        // A blank answer never shows its button, even after its wait has ended, as there would be
        // nothing to copy.
        if (message.id == id)
            return !unicode::trimmed(message.text).isEmpty();
    }
    return false;
}

void AIChatMessageListState::copy(int row)
{
    // Only a shown button copies.
    if (row < 0 || row >= m_displayed.size() || !copyButtonVisible(m_displayed[row].id))
        return;
    const QString text = unicode::trimmed(m_displayed[row].text);
    if (text.isEmpty())
        return;
    AIChatDesktop::shared().copyText(text);
    markCopied(m_displayed[row].id);
}

void AIChatMessageListState::markCopied(const QUuid& id)
{
    m_copied.insert(id);
    // A second click before the reset raises the token from 1 to 2, so the first timer leaves the
    // mark alone and it lasts the full time from the last click.
    const int token = ++m_copiedTokens[id];
    rowStateChanged(id);
    m_schedule(copiedResetMs, [this, id, token] {
        const auto current = m_copiedTokens.constFind(id);
        if (current == m_copiedTokens.cend() || *current != token)
            return;
        m_copied.remove(id);
        rowStateChanged(id);
    });
}

void AIChatMessageListState::rowStateChanged(const QUuid& id)
{
    for (qsizetype row = 0; row < m_displayed.size(); ++row) {
        if (m_displayed[row].id == id) {
            // Names just the two button roles, so a view need not fetch the text or rich text
            // again. An id that is not on show emits nothing.
            emit dataChanged(index(int(row)), index(int(row)), {CopyButtonVisibleRole, CopiedRole});
            return;
        }
    }
}

QString AIChatMessageListState::richTextOf(const AIChatMessage& displayed) const
{
    if (displayed.role == AIChatRole::user || displayed.stableText.isEmpty())
        return {};
    auto cached = m_richText.find(displayed.id);
    // One conversion is kept per answer, along with the stable text it was made from. While only
    // the tail grows that text still matches and the Markdown is not converted again; a longer
    // stable text replaces the entry.
    if (cached != m_richText.end() && cached->first == displayed.stableText)
        return cached->second;
    const QString richText = ChatMarkdown::toRichText(displayed.stableText);
    m_richText.insert(displayed.id, {displayed.stableText, richText});
    return richText;
}

int AIChatMessageListState::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_displayed.size());
}

QVariant AIChatMessageListState::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_displayed.size())
        return {};
    const AIChatMessage& message = m_displayed[index.row()];
    switch (role) {
    case MessageRole:
        return QVariant::fromValue(message);
    case MessageIdRole:
        return message.idText();
    case IsUserRole:
        return message.role == AIChatRole::user;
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
    case StableRichTextRole:
        return richTextOf(message);
    case CopyButtonVisibleRole:
        return copyButtonVisible(message.id);
    case CopiedRole:
        return m_copied.contains(message.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> AIChatMessageListState::roleNames() const
{
    return {{MessageRole, "message"}, {MessageIdRole, "messageId"}, {IsUserRole, "isUser"}, {TextRole, "text"},
        {IsLoadingRole, "isLoading"}, {StableTextRole, "stableText"}, {StreamingTailRole, "streamingTail"},
        {NeedsParagraphSpacingRole, "needsParagraphSpacing"}, {StableRichTextRole, "stableRichText"},
        {CopyButtonVisibleRole, "copyButtonVisible"}, {CopiedRole, "copied"}};
}

} // namespace orvix

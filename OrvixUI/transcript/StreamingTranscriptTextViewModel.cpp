/*
 * Keeps the rows of a list model in step with two texts and runs the fades between old and new
 * words. A changed text queues a reconciliation; its result replaces the slots and rows, and then
 * a timed step is started for each corrected or removed word. The slots, the row order and the
 * index from id to slot position are separate containers that have to agree whenever a model
 * signal goes out, because a view may read data at once. Nothing is reconciled until appear() has
 * been called.
 */
#include "transcript/StreamingTranscriptTextViewModel.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <numeric>

namespace orvix {

namespace {

using TextSlot = StreamingTranscriptSlotState;

// Reading order: paragraph by paragraph, and within one by orderIndex, ties kept in slot order.
QList<int> textViewRowOrder(const QList<TextSlot>& slotList)
{
    // Positions are sorted instead of the slots, so the slot list keeps the order the
    // reconciliation gave it. The sort must be stable, since a removed word and the kept word
    // after it can share an orderIndex.
    QList<qsizetype> positions(slotList.size());
    std::iota(positions.begin(), positions.end(), 0);
    std::stable_sort(positions.begin(), positions.end(), [&](qsizetype a, qsizetype b) {
        if (slotList[a].paragraphIndex != slotList[b].paragraphIndex)
            return slotList[a].paragraphIndex < slotList[b].paragraphIndex;
        return slotList[a].orderIndex < slotList[b].orderIndex;
    });
    QList<int> ids;
    ids.reserve(positions.size());
    for (qsizetype position : positions)
        ids.append(slotList[position].id);
    return ids;
}

// What a row shows of its slot: everything but the order, which the row's position already says.
bool textViewSlotShowsSame(const TextSlot& a, const TextSlot& b)
{
    // Were orderIndex compared too, one word inserted near the start would mark the row of every
    // later word as changed.
    return a.paragraphIndex == b.paragraphIndex && a.currentToken == b.currentToken
        && a.outgoingToken == b.outgoingToken && a.isPunctuationOnlyCorrection == b.isPunctuationOnlyCorrection
        && a.currentRevealProgress == b.currentRevealProgress && a.outgoingRevealProgress == b.outgoingRevealProgress;
}

} // namespace

StreamingTranscriptTextViewModel::StreamingTranscriptTextViewModel(QObject* parent) : QAbstractListModel(parent) { }

StreamingTranscriptTextViewModel::~StreamingTranscriptTextViewModel() = default;

void StreamingTranscriptTextViewModel::setConfirmedText(const QString& text)
{
    // Setting the same text again emits nothing and leaves running transitions alone.
    if (m_confirmedText == text)
        return;
    m_confirmedText = text;
    emit confirmedTextChanged();
    scheduleReconciliation();
}

void StreamingTranscriptTextViewModel::setPendingText(const QString& text)
{
    if (m_pendingText == text)
        return;
    m_pendingText = text;
    emit pendingTextChanged();
    scheduleReconciliation();
}

void StreamingTranscriptTextViewModel::appear()
{
    if (m_appeared)
        return;
    // Set before syncSlots(), whose signals may lead a handler to change a text; that change is
    // then queued instead of being passed over.
    m_appeared = true;
    m_reconciliationScheduled = false;
    syncSlots(false);
}

void StreamingTranscriptTextViewModel::scheduleReconciliation()
{
    // Before appear() the texts are only stored, and appear() takes them as they are by then.
    // Later, the second setter in one turn finds the flag set and relies on the call already
    // queued.
    if (!m_appeared || m_reconciliationScheduled)
        return;
    m_reconciliationScheduled = true;
    // The queued call runs when control is back in the event loop, and Qt drops it if this object
    // is destroyed first.
    QMetaObject::invokeMethod(this, &StreamingTranscriptTextViewModel::reconcilePendingChange, Qt::QueuedConnection);
}

void StreamingTranscriptTextViewModel::reconcilePendingChange()
{
    // After a direct call the queued one still arrives, finds the flag cleared and does nothing.
    if (!m_reconciliationScheduled)
        return;
    // Cleared before the sync, so a text changed by one of its signal handlers can queue another
    // round.
    m_reconciliationScheduled = false;
    syncSlots(true);
}

void StreamingTranscriptTextViewModel::syncSlots(bool animated)
{
    // The order matters: the result is worked out from the old slots, the old steps are cancelled
    // before new ones enter the same map, and transitions start only once their slots and rows
    // exist. The view thus gets a new row with its starting values first and the end values in a
    // later change.
    StreamingTranscriptSlotReconciliation result = StreamingTranscriptReconciliation::reconcileSlots(
        m_slots, m_nextGeneratedSlotID, m_confirmedText, m_pendingText, animated);
    cancelPendingAnimationTasks();
    m_nextGeneratedSlotID = result.nextGeneratedSlotID;
    replaceSlots(std::move(result.slots_));
    if (!animated)
        return;
    for (int id : result.correctionSlotIDs)
        startCorrection(id);
    for (int id : result.removalSlotIDs)
        startRemoval(id);
}

void StreamingTranscriptTextViewModel::cancelPendingAnimationTasks()
{
    // Dropping a handle cancels its step; the slots it would have changed are the new reconciliation's now.
    m_pendingAnimationTasks.clear();
}

// Removes the rows that are gone, swaps the slots, inserts the new rows and then reports the kept
// rows that look different. In this order each row finds its slot at each step: the rows left
// after the removal exist in both the old and the new slots.
void StreamingTranscriptTextViewModel::replaceSlots(QList<StreamingTranscriptSlotState> slotList)
{
    const QList<int> order = textViewRowOrder(slotList);
    QHash<int, qsizetype> newIDs;
    newIDs.reserve(slotList.size());
    // Runs backwards so that the first slot wins if an id were repeated, the same choice as in
    // reindex().
    for (qsizetype k = slotList.size() - 1; k >= 0; --k)
        newIDs.insert(slotList[k].id, k);
    // No slot counts as transitioning from here on. The old set is still needed, as the rows in it
    // have to report that their transition is over.
    const QSet<int> wasTransitioning = std::exchange(m_transitioning, {});

    // Rows of kept slotList whose look changes: a settled transition, a word that lost its outgoing part.
    QSet<int> changedKept;
    QList<int> keptOld;
    for (int id : std::as_const(m_rows)) {
        if (!newIDs.contains(id))
            continue;
        keptOld.append(id);
        // The old look can be read only now, while m_slots and its index still hold the previous
        // state.
        const TextSlot* before = slotWithID(id);
        if (wasTransitioning.contains(id) || !before || !textViewSlotShowsSame(*before, slotList[newIDs.value(id)]))
            changedKept.insert(id);
    }
    QList<int> keptNew;
    const QSet<int> oldIDs(m_rows.begin(), m_rows.end());
    for (int id : order) {
        if (oldIDs.contains(id))
            keptNew.append(id);
    }

    // Removing and inserting rows cannot swap two kept ones, so the kept ids must run in the same
    // order on both sides. Rows 1 2 3 becoming 1 4 3 give 1 3 twice and pass.
    if (keptOld != keptNew) {
        // Kept words never change places in the reconciliation; should they, every row starts afresh.
        beginResetModel();
        m_slots = std::move(slotList);
        m_rows = order;
        reindex();
        endResetModel();
        emit countChanged();
        updateDisplayedText();
        return;
    }

    const qsizetype countBefore = m_rows.size();
    // Goes from the end, so a removal does not shift the rows still to be visited. Neighbouring
    // rows leave together: if the middle two of four go, row 2 extends down to first = 1, and rows
    // 1 to 2 are removed in one step.
    for (qsizetype row = m_rows.size() - 1; row >= 0;) {
        if (newIDs.contains(m_rows[row])) {
            --row;
            continue;
        }
        qsizetype first = row;
        while (first > 0 && !newIDs.contains(m_rows[first - 1]))
            --first;
        beginRemoveRows({}, int(first), int(row));
        m_rows.remove(first, row - first + 1);
        endRemoveRows();
        row = first - 1;
    }

    m_slots = std::move(slotList);
    // The index must match the new slots before rows are inserted, since a view may ask for their
    // data during the insertion.
    reindex();

    // The kept rows already stand in the right order, so a row that differs from the target is a
    // new one. With rows 1 4 and target 1 5 6 4, the mismatch at row 1 extends to last = 2, 5 and
    // 6 go in together, and the loop goes on at row 3 with 4.
    for (qsizetype row = 0; row < order.size();) {
        if (row < m_rows.size() && m_rows[row] == order[row]) {
            ++row;
            continue;
        }
        qsizetype last = row;
        while (last + 1 < order.size() && !oldIDs.contains(order[last + 1]))
            ++last;
        beginInsertRows({}, int(row), int(last));
        for (qsizetype k = row; k <= last; ++k)
            m_rows.insert(k, order[k]);
        endInsertRows();
        row = last + 1;
    }

    // Reported last, when the row numbers are final.
    for (int id : std::as_const(changedKept))
        slotChanged(id);
    // Compared over removals and insertions together, so a word replaced by another does not
    // announce a count change.
    if (m_rows.size() != countBefore)
        emit countChanged();
    updateDisplayedText();
}

// Writes the end values at once and marks the slot as transitioning; the model does not step
// through values in between. When the time is up, the outgoing word is dropped.
void StreamingTranscriptTextViewModel::startCorrection(int slotID)
{
    if (TextSlot* slot = slotWithID(slotID)) {
        slot->currentRevealProgress = 1;
        slot->outgoingRevealProgress = 0;
        m_transitioning.insert(slotID);
        slotChanged(slotID);
    }
    // The step may be called when the model is already gone, so it holds a guarded pointer instead
    // of a bare this.
    QPointer<StreamingTranscriptTextViewModel> self(this);
    m_pendingAnimationTasks.insert(slotID, clock().schedule(correctionDuration, [self, slotID] {
        if (!self)
            return;
        self->m_transitioning.remove(slotID);
        // The slot is looked up again by id, because a pointer taken at the start could be stale
        // once m_slots has changed.
        if (TextSlot* slot = self->slotWithID(slotID)) {
            slot->outgoingToken.reset();
            // With the outgoing word gone there is no split left to show, so the part roles turn
            // empty in the same change as the rest.
            self->m_parts.remove(slotID);
            self->slotChanged(slotID);
        }
    }));
}

// Only the outgoing value moves, as the slot has no current word. The row stays until the step
// runs, so the word can fade in its place.
void StreamingTranscriptTextViewModel::startRemoval(int slotID)
{
    if (TextSlot* slot = slotWithID(slotID)) {
        slot->outgoingRevealProgress = 0;
        m_transitioning.insert(slotID);
        slotChanged(slotID);
    }
    QPointer<StreamingTranscriptTextViewModel> self(this);
    m_pendingAnimationTasks.insert(slotID, clock().schedule(removalDuration, [self, slotID] {
        if (!self)
            return;
        self->m_transitioning.remove(slotID);
        const qsizetype row = self->m_rows.indexOf(slotID);
        if (row < 0)
            return;
        // The row and its slot both go between the begin and end calls, and the index is rebuilt
        // there too, since the slots behind the removed one move forward by one.
        self->beginRemoveRows({}, int(row), int(row));
        self->m_rows.remove(row);
        self->m_slots.removeIf([slotID](const TextSlot& slot) { return slot.id == slotID; });
        self->reindex();
        self->endRemoveRows();
        // The displayed text needs no update: it never included a word that was fading out.
        emit self->countChanged();
    }));
}

const StreamingTranscriptSlotState* StreamingTranscriptTextViewModel::slotWithID(int slotID) const
{
    const auto found = m_slotIndex.constFind(slotID);
    return found == m_slotIndex.cend() ? nullptr : &m_slots[*found];
}

StreamingTranscriptSlotState* StreamingTranscriptTextViewModel::slotWithID(int slotID)
{
    // An unknown id gives null. The pointer is good only until m_slots next changes, so it must
    // not be kept across a replacement or removal.
    const auto found = m_slotIndex.constFind(slotID);
    return found == m_slotIndex.cend() ? nullptr : &m_slots[*found];
}

// Has to run after each change to the makeup or order of m_slots. It also works out the split of
// each punctuation-only correction still running, so data() only looks it up.
void StreamingTranscriptTextViewModel::reindex()
{
    m_slotIndex.clear();
    m_slotIndex.reserve(m_slots.size());
    m_parts.clear();
    // The first slot of an id is the one transitions change, as the reconciliation never repeats an id.
    for (qsizetype k = m_slots.size() - 1; k >= 0; --k) {
        const TextSlot& slot = m_slots[k];
        m_slotIndex.insert(slot.id, k);
        if (slot.isPunctuationOnlyCorrection && slot.currentToken && slot.outgoingToken)
            m_parts.insert(slot.id,
                StreamingTranscriptReconciliation::punctuationTransitionParts(
                    slot.outgoingToken->text, slot.currentToken->text));
    }
}

void StreamingTranscriptTextViewModel::slotChanged(int slotID)
{
    // An id without a row is ignored. The signal names no roles, which tells the view to read all
    // of them again.
    const qsizetype row = m_rows.indexOf(slotID);
    if (row >= 0)
        emit dataChanged(index(int(row)), index(int(row)));
}

// Empty paragraphs leave no blank line: words in paragraphs 0 and 2 are joined by a single line
// break.
void StreamingTranscriptTextViewModel::updateDisplayedText()
{
    QString text;
    int paragraph = -1;
    for (int id : std::as_const(m_rows)) {
        const TextSlot* slot = slotWithID(id);
        if (!slot || !slot->currentToken)
            continue;
        // The separator goes before a word and depends on the paragraph of the word before it; -1
        // marks that there is none yet.
        if (paragraph >= 0)
            text += slot->paragraphIndex != paragraph ? u'\n' : u' ';
        paragraph = slot->paragraphIndex;
        text += slot->currentToken->text;
    }
    // Fades and a pending word turning confirmed leave the text as it is, so no signal goes out
    // for them.
    if (text == m_displayedText)
        return;
    m_displayedText = text;
    emit displayedTextChanged();
}

int StreamingTranscriptTextViewModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children, so any valid parent gives 0.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant StreamingTranscriptTextViewModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const int id = m_rows[index.row()];
    const TextSlot* slot = slotWithID(id);
    if (!slot)
        return {};
    // Called only by the four part roles, so the other roles skip the lookup. An id without a
    // stored split gives empty strings.
    const auto parts = [&]() { return m_parts.value(id); };
    switch (role) {
    case SlotIdRole:
        return slot->id;
    case ParagraphIndexRole:
        return slot->paragraphIndex;
    case HasCurrentRole:
        return slot->currentToken.has_value();
    case CurrentTextRole:
        // A missing word gives an empty string instead of an invalid value, which QML would see as
        // undefined.
        return slot->currentToken ? slot->currentToken->text : QString();
    case CurrentIsPendingRole:
        return slot->currentToken && slot->currentToken->kind == StreamingTranscriptTokenKind::pending;
    case HasOutgoingRole:
        return slot->outgoingToken.has_value();
    case OutgoingTextRole:
        return slot->outgoingToken ? slot->outgoingToken->text : QString();
    case OutgoingIsPendingRole:
        return slot->outgoingToken && slot->outgoingToken->kind == StreamingTranscriptTokenKind::pending;
    case IsPunctuationOnlyCorrectionRole:
        return slot->isPunctuationOnlyCorrection;
    case CurrentRevealProgressRole:
        return slot->currentRevealProgress;
    case OutgoingRevealProgressRole:
        return slot->outgoingRevealProgress;
    case TransitioningRole:
        // Read from the separate set by id, so it changes without the slot changing; the row has
        // to be reported whenever the set does.
        return m_transitioning.contains(id);
    case SharedPrefixRole:
        return parts().sharedPrefix;
    case OutgoingChangedRole:
        return parts().outgoingChanged;
    case IncomingChangedRole:
        return parts().incomingChanged;
    case SharedSuffixRole:
        return parts().sharedSuffix;
    default:
        return {};
    }
}

QHash<int, QByteArray> StreamingTranscriptTextViewModel::roleNames() const
{
    // QML delegates reach the roles by these names, so renaming one breaks its bindings there, and
    // a new role needs an entry here to be reachable by name.
    return {
        {SlotIdRole, "slotId"},
        {ParagraphIndexRole, "paragraphIndex"},
        {HasCurrentRole, "hasCurrent"},
        {CurrentTextRole, "currentText"},
        {CurrentIsPendingRole, "currentIsPending"},
        {HasOutgoingRole, "hasOutgoing"},
        {OutgoingTextRole, "outgoingText"},
        {OutgoingIsPendingRole, "outgoingIsPending"},
        {IsPunctuationOnlyCorrectionRole, "isPunctuationOnlyCorrection"},
        {CurrentRevealProgressRole, "currentRevealProgress"},
        {OutgoingRevealProgressRole, "outgoingRevealProgress"},
        {TransitioningRole, "transitioning"},
        {SharedPrefixRole, "sharedPrefix"},
        {OutgoingChangedRole, "outgoingChanged"},
        {IncomingChangedRole, "incomingChanged"},
        {SharedSuffixRole, "sharedSuffix"},
    };
}

} // namespace orvix

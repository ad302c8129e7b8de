/*
 * Keeps a flat list of transcript rows sorted by section priority and tells attached views of each
 * change as narrowly as it can. follow compares the transcripts it is given with those of its
 * previous call and picks a model reset or an insertion. Insertion relies on the entries already
 * being in priority order, while a selection change rewrites a row's map in place and moves
 * nothing.
 */
#include "transcripts/TranscriptsLibraryRows.h"

#include <algorithm>

namespace orvix {

int TranscriptsLibraryRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant TranscriptsLibraryRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_entries.size())
        return {};
    const Entry& entry = m_entries[index.row()];
    switch (role) {
    case rowRole:
        return entry.row;
    case groupTitleRole:
        return entry.groupTitle;
    default:
        return {};
    }
}

QHash<int, QByteArray> TranscriptsLibraryRows::roleNames() const
{
    return {{rowRole, "row"}, {groupTitleRole, "groupTitle"}};
}

void TranscriptsLibraryRows::replace(QList<Entry> entries)
{
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

void TranscriptsLibraryRows::insertLater(const QList<Entry>& later)
{
    qsizetype start = 0;
    while (start < later.size()) {
        // A run of one section goes in at one place.
        const int priority = later[start].groupPriority;
        qsizetype end = start + 1;
        while (end < later.size() && later[end].groupPriority == priority)
            ++end;
        // The search lands after the last entry of the same or a smaller priority. With priorities
        // 0, 0, 1, 3 shown, a run of priority 1 starts at row 3, and so does a run of the new
        // priority 2.
        const auto at = std::upper_bound(m_entries.cbegin(), m_entries.cend(), priority,
            [](int p, const Entry& entry) { return p < entry.groupPriority; });
        const int row = int(at - m_entries.cbegin());
        // The last row is inclusive, hence the minus one: two entries placed at row 3 are
        // announced as rows 3 to 4.
        beginInsertRows({}, row, row + int(end - start) - 1);
        m_entries.insert(row, end - start, Entry{});
        std::copy(later.begin() + start, later.begin() + end, m_entries.begin() + row);
        endInsertRows();
        start = end;
    }
}

void TranscriptsLibraryRows::setSelectedId(const std::optional<QUuid>& id)
{
    static const QString key = QStringLiteral("isSelected");
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        Entry& entry = m_entries[i];
        const bool selected = id && entry.id == *id;
        // A map without the key reads as false, so only rows whose state really flips are
        // announced. Without an id every selected row is cleared.
        if (entry.row.value(key).toBool() == selected)
            continue;
        entry.row.insert(key, selected);
        const QModelIndex changed = index(int(i));
        emit dataChanged(changed, changed, {rowRole});
    }
}

bool TranscriptsLibraryRows::follow(
    const QList<std::shared_ptr<Transcript>>& shown, const QDate& day, int generation, const MakeEntries& makeEntries)
{
    const bool sameContent = m_shownGeneration == generation && m_shownDay == day;
    // The size test comes first so that std::equal cannot read past the end of a shorter list.
    // Pointers are compared, not contents, which is why an edited transcript needs a new
    // generation. With 50 shown and 100 given whose first 50 match, only the last 50 are made and
    // inserted.
    const bool extends
        = sameContent && shown.size() >= m_shown.size() && std::equal(m_shown.cbegin(), m_shown.cend(), shown.cbegin());
    if (!extends)
        replace(makeEntries(shown));
    else if (shown.size() > m_shown.size())
        insertLater(makeEntries(shown.mid(m_shown.size())));
    m_shown = shown;
    m_shownDay = day;
    m_shownGeneration = generation;
    return extends;
}

} // namespace orvix

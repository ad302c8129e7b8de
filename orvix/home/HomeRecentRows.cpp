#include "home/HomeRecentRows.h"

namespace orvix {

namespace {

qsizetype indexOfId(const QList<HomeRecentRows::Row>& rows, const QString& id, qsizetype from = 0)
{
    for (qsizetype i = from; i < rows.size(); ++i)
        if (rows[i].id == id)
            return i;
    return -1;
}

} // namespace

int HomeRecentRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant HomeRecentRows::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const qsizetype at = index.row();
    const Row& row = m_rows[at];
    switch (role) {
    case entryRole:
        return row.entry;
    case dayTitleRole:
        return row.dayTitle;
    case firstOfDayRole:
        return at == 0 || m_rows[at - 1].dayTitle != row.dayTitle;
    case lastOfDayRole:
        return at == m_rows.size() - 1 || m_rows[at + 1].dayTitle != row.dayTitle;
    default:
        return {};
    }
}

QHash<int, QByteArray> HomeRecentRows::roleNames() const
{
    return {
        {entryRole, "entry"}, {dayTitleRole, "dayTitle"}, {firstOfDayRole, "firstOfDay"}, {lastOfDayRole, "lastOfDay"}};
}

bool HomeRecentRows::update(const QList<Row>& rows)
{
    if (rows == m_rows)
        return false;
    const qsizetype countBefore = m_rows.size();
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        if (indexOfId(rows, m_rows[i].id) >= 0)
            continue;
        beginRemoveRows({}, int(i), int(i));
        m_rows.removeAt(i);
        endRemoveRows();
    }
    // Row by row, the kept ones are brought to their place; every row of `rows` before `i` is in place.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i < m_rows.size() && m_rows[i].id == rows[i].id) {
            m_rows[i] = rows[i];
            continue;
        }
        const qsizetype at = indexOfId(m_rows, rows[i].id, i + 1);
        if (at >= 0) {
            beginMoveRows({}, int(at), int(at), {}, int(i));
            m_rows.move(at, i);
            endMoveRows();
            m_rows[i] = rows[i];
        } else {
            beginInsertRows({}, int(i), int(i));
            m_rows.insert(i, rows[i]);
            endInsertRows();
        }
    }
    // The contents, and the headings and separators around rows that came or went.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
    if (m_rows.size() != countBefore)
        emit countChanged();
    return true;
}

} // namespace orvix

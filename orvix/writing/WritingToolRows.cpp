#include "writing/WritingToolRows.h"

#include "tools/ToolDefinition.h"

#include <QHash>
#include <QSet>

namespace orvix {

int WritingToolRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant WritingToolRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case toolIdRole:
        return row.id.toString(QUuid::WithoutBraces);
    case Qt::DisplayRole:
    case nameRole:
        return row.name;
    case promptRole:
        return row.prompt;
    case isStarredRole:
        return row.isStarred;
    default:
        return {};
    }
}

QHash<int, QByteArray> WritingToolRows::roleNames() const
{
    return {{toolIdRole, "toolId"}, {nameRole, "name"}, {promptRole, "prompt"}, {isStarredRole, "isStarred"}};
}

void WritingToolRows::show(const QList<std::shared_ptr<ToolDefinition>>& tools)
{
    QList<Row> rows;
    rows.reserve(tools.size());
    for (const auto& tool : tools)
        rows.append({tool->id(), tool->name(), tool->prompt(), tool->isStarred()});
    show(std::move(rows));
}

void WritingToolRows::show(QList<Row> rows)
{
    QSet<QUuid> wanted;
    wanted.reserve(rows.size());
    for (const Row& row : rows)
        wanted.insert(row.id);
    QSet<QUuid> present;
    present.reserve(m_rows.size());
    for (const Row& row : m_rows)
        present.insert(row.id);

    // The tools on both sides must keep their order, else only a reset says what happened.
    QList<QUuid> keptBefore;
    for (const Row& row : m_rows) {
        if (wanted.contains(row.id))
            keptBefore.append(row.id);
    }
    QList<QUuid> keptAfter;
    for (const Row& row : rows) {
        if (present.contains(row.id))
            keptAfter.append(row.id);
    }
    // The same tool twice in either list has no single place: replaced whole too.
    if (keptBefore != keptAfter || wanted.size() != rows.size() || present.size() != m_rows.size()) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }

    // Removals from the end, in runs, so the earlier indexes stay right.
    for (qsizetype end = m_rows.size(); end > 0;) {
        if (wanted.contains(m_rows.at(end - 1).id)) {
            --end;
            continue;
        }
        qsizetype first = end - 1;
        while (first > 0 && !wanted.contains(m_rows.at(first - 1).id))
            --first;
        beginRemoveRows({}, int(first), int(end - 1));
        m_rows.remove(first, end - first);
        endRemoveRows();
        end = first;
    }
    // Insertions in runs at their places; the kept rows now stand in the new order.
    for (qsizetype at = 0; at < rows.size();) {
        if (present.contains(rows.at(at).id)) {
            ++at;
            continue;
        }
        qsizetype last = at;
        while (last + 1 < rows.size() && !present.contains(rows.at(last + 1).id))
            ++last;
        beginInsertRows({}, int(at), int(last));
        for (qsizetype i = at; i <= last; ++i)
            m_rows.insert(i, rows.at(i));
        endInsertRows();
        at = last + 1;
    }
    // A kept tool renamed, reworded or starred in place.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (m_rows.at(i) == rows.at(i))
            continue;
        m_rows[i] = rows.at(i);
        const QModelIndex changed = index(int(i));
        emit dataChanged(changed, changed);
    }
}

} // namespace orvix

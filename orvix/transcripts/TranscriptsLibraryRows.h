#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QUuid>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orvix {

// The rows of the transcripts library as the list views show them: the role "row" is a row's map (its id, texts,
// status, mode, whether it is selected), "groupTitle" its date section's title. Sections come in their order of
// priority, each holding its rows in the list's order. A further page joins the sections it belongs to, so a view
// keeps its rows and scroll position; any other change replaces the rows whole.
class TranscriptsLibraryRows : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the transcripts library makes it")
public:
    struct Entry {
        QUuid id;
        QString groupTitle;
        // The section's place: smaller first (sortPriority).
        int groupPriority = 0;
        QVariantMap row;
    };
    enum Role { rowRole = Qt::UserRole + 1, groupTitleRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<Entry>& entries() const { return m_entries; }
    // The rows, already in sections.
    void replace(QList<Entry> entries);
    // Rows that come after every shown one in the list's order, in that order: each goes to the end of its
    // section, a section not shown yet to its place among the others.
    void insertLater(const QList<Entry>& later);
    // The "isSelected" of the rows that change.
    void setSelectedId(const std::optional<QUuid>& id);

private:
    QList<Entry> m_entries;
};

} // namespace orvix

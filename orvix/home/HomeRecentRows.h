#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace orvix {

// Home's recent transcripts as the list shows them, newest first: the role "entry" is a row's map (its id, time,
// status, text and what it offers), "dayTitle" its day's heading, "firstOfDay" and "lastOfDay" where the heading
// and the separators go. An update keeps the rows it still lists, moving or changing them in place, so a new
// transcript arriving is one row inserted: the others keep their items, and the keyboard focus in them.
class HomeRecentRows : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Home's view model makes it")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    struct Row {
        QString id;
        QString dayTitle;
        QVariantMap entry;
        friend bool operator==(const Row&, const Row&) = default;
    };
    enum Role { entryRole = Qt::UserRole + 1, dayTitleRole, firstOfDayRole, lastOfDayRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<Row>& rows() const { return m_rows; }
    // Brings the rows to `rows` (ids unique): rows gone are removed, new ones inserted, moved ones moved, and the
    // data of all told as changed. True when anything changed.
    bool update(const QList<Row>& rows);

signals:
    void countChanged();

private:
    QList<Row> m_rows;
};

} // namespace orvix

#pragma once

#include <QAbstractListModel>
#include <QDate>
#include <QList>
#include <QUuid>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class Transcript;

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
    // Brings the rows to the transcripts a list shows: when its content is what the rows were made for (the same
    // generation, on the same day) and the list only grew, the further rows are inserted; otherwise the rows are
    // replaced. A change of content (a save, new search results, a first page read afresh) moves the caller's
    // generation on. True when the rows shown before were kept.
    using MakeEntries = std::function<QList<Entry>(const QList<std::shared_ptr<Transcript>>&)>;
    bool follow(const QList<std::shared_ptr<Transcript>>& shown, const QDate& day, int generation,
        const MakeEntries& makeEntries);

private:
    QList<Entry> m_entries;
    QList<std::shared_ptr<Transcript>> m_shown;
    QDate m_shownDay;
    int m_shownGeneration = -1;
};

} // namespace orvix

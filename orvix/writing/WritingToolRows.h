#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace orvix {

class ToolDefinition;

// The Writing Tools screen's cards as a list view shows them (roles "toolId", "name", "prompt", "isStarred").
// A new list of tools is brought in by its differences: the rows of tools that went are removed, those of new
// tools inserted at their places, and a changed tool's row updated, so the list keeps its other cards and its
// scroll position through a search. When the tools that stay come in another order (a star, a use), the rows
// are replaced whole.
class WritingToolRows : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the Writing Tools screen makes it")
public:
    struct Row {
        QUuid id;
        QString name;
        QString prompt;
        bool isStarred = false;

        bool operator==(const Row&) const = default;
    };
    enum Role { toolIdRole = Qt::UserRole + 1, nameRole, promptRole, isStarredRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<Row>& rows() const { return m_rows; }
    void show(const QList<std::shared_ptr<ToolDefinition>>& tools);
    void show(QList<Row> rows);

private:
    QList<Row> m_rows;
};

} // namespace orvix

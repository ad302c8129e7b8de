#pragma once

#include <QHash>
#include <QList>
#include <QPointF>
#include <QQuickItem>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

namespace orvix {

// Where a word of the live transcript goes in its paragraph, set on each child: `StreamingTokenWrapLayout.paragraph`.
class StreamingTokenWrapLayoutAttached : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int paragraph READ paragraph WRITE setParagraph NOTIFY paragraphChanged)
public:
    using QObject::QObject;
    int paragraph() const { return m_paragraph; }
    void setParagraph(int paragraph);

signals:
    void paragraphChanged();

private:
    int m_paragraph = 0;
};

// Places the word views of the live transcript like running text: left to right at their implicit sizes,
// wrapping when the next word does not fit. A word at the start of a line stays there even when it is wider than
// the line. Consecutive children with the same attached paragraph form one paragraph; a new paragraph starts on a
// new line, `paragraphSpacing` below the last. A child that is hidden, or a Repeater, takes no place.
//
// Its implicit size is what its children take in its width; without a width of its own it lays out as in a
// width of 10.
//
// Children that lie outside what the nearest clipping ancestor (or the window) shows are kept in place but not
// drawn: a long transcript in a scrolled view draws only the lines in view, so the scene graph's work does not
// grow with the length of the text. Scrolling brings them back before the frame that shows them.
class StreamingTokenWrapLayout : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    QML_ATTACHED(StreamingTokenWrapLayoutAttached)
    Q_PROPERTY(qreal horizontalSpacing READ horizontalSpacing WRITE setHorizontalSpacing NOTIFY layoutChanged)
    Q_PROPERTY(qreal verticalSpacing READ verticalSpacing WRITE setVerticalSpacing NOTIFY layoutChanged)
    Q_PROPERTY(qreal paragraphSpacing READ paragraphSpacing WRITE setParagraphSpacing NOTIFY layoutChanged)
public:
    struct Placement {
        int index = 0;
        QPointF origin;
        QSizeF size;
        bool operator==(const Placement&) const = default;
    };
    struct Arrangement {
        QList<Placement> placements;
        QSizeF size;
    };
    // One paragraph's words, of these sizes, in a line of `maxWidth` (at least 1).
    static Arrangement arrange(
        const QList<QSizeF>& sizes, qreal maxWidth, qreal horizontalSpacing, qreal verticalSpacing);
    // The width a layout that is given none lays out in.
    static constexpr qreal unspecifiedWidth = 10;

    explicit StreamingTokenWrapLayout(QQuickItem* parent = nullptr);

    qreal horizontalSpacing() const { return m_horizontalSpacing; }
    void setHorizontalSpacing(qreal spacing);
    qreal verticalSpacing() const { return m_verticalSpacing; }
    void setVerticalSpacing(qreal spacing);
    qreal paragraphSpacing() const { return m_paragraphSpacing; }
    void setParagraphSpacing(qreal spacing);

    static StreamingTokenWrapLayoutAttached* qmlAttachedProperties(QObject* object);

signals:
    void layoutChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void updatePolish() override;
    void componentComplete() override;

private:
    void watch(QQuickItem* child);
    void unwatch(QQuickItem* child);
    void relayoutLater();
    QList<QQuickItem*> placedChildren() const;
    void watchAncestors();
    QRectF shownArea() const;
    void cull(const QList<QQuickItem*>& children);

    qreal m_horizontalSpacing = 0;
    qreal m_verticalSpacing = 8;
    qreal m_paragraphSpacing = 0;
    // The children this layout hides because they lie out of view, and the ancestors whose moves it follows.
    QSet<QQuickItem*> m_culled;
    // Each child's attached paragraph, looked up once.
    QHash<QQuickItem*, StreamingTokenWrapLayoutAttached*> m_attached;
    QList<QMetaObject::Connection> m_ancestorConnections;
    bool m_culling = false;
};

} // namespace orvix

/*
 * Arranges child items as wrapped text in the polish step and hides those far from the visible
 * area. Changes to the spacings, the width, the children or the ancestors end in relayoutLater(),
 * which requests a polish. updatePolish() then collects the placed children, groups them by
 * paragraph, runs arrange() on each group, sets positions and the implicit size, and finally
 * culls. Culling changes child visibility, which is also a layout input, so m_culling and m_culled
 * separate the layout's own hiding from hiding done elsewhere.
 */
#include "transcript/StreamingTokenWrapLayout.h"

#include <QtQml/qqml.h>

#include <algorithm>

namespace orvix {

void StreamingTokenWrapLayoutAttached::setParagraph(int paragraph)
{
    // Writing the same number again emits nothing, so it causes no new layout pass.
    if (m_paragraph == paragraph)
        return;
    m_paragraph = paragraph;
    emit paragraphChanged();
}

// Walks the words once, keeping a cursor for the current line. With maxWidth 100, spacings 4 and
// 8, and words 60, 30 and 20 wide and 10 high, the first two start at x 0 and 64. The third would
// end at 98 + 20 = 118, so it goes to (0, 18), and the resulting size is 94 by 28.
StreamingTokenWrapLayout::Arrangement StreamingTokenWrapLayout::arrange(
    const QList<QSizeF>& sizes, qreal maxWidth, qreal horizontalSpacing, qreal verticalSpacing)
{
    const qreal limit = std::max<qreal>(1, maxWidth);
    Arrangement result;
    result.placements.reserve(sizes.size());
    qreal x = 0;
    qreal y = 0;
    qreal lineHeight = 0;
    qreal widest = 0;
    for (int index = 0; index < sizes.size(); ++index) {
        const QSizeF size = sizes[index];
        // The x > 0 test keeps an overlong word at a line start where it is; without it, such a
        // word would leave an empty line above itself.
        if (x > 0 && x + size.width() > limit) {
            y += lineHeight + verticalSpacing;
            x = 0;
            lineHeight = 0;
        }
        result.placements.append({index, QPointF(x, y), size});
        // Measured before the spacing is added to x, so the gap after a line's last word does not
        // count towards the width.
        widest = std::max(widest, x + size.width());
        lineHeight = std::max(lineHeight, size.height());
        x += size.width() + horizontalSpacing;
    }
    result.size = sizes.isEmpty() ? QSizeF(0, 0) : QSizeF(widest, y + lineHeight);
    return result;
}

StreamingTokenWrapLayout::StreamingTokenWrapLayout(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, false);
}

void StreamingTokenWrapLayout::setHorizontalSpacing(qreal spacing)
{
    if (m_horizontalSpacing == spacing)
        return;
    m_horizontalSpacing = spacing;
    emit layoutChanged();
    relayoutLater();
}

void StreamingTokenWrapLayout::setVerticalSpacing(qreal spacing)
{
    if (m_verticalSpacing == spacing)
        return;
    m_verticalSpacing = spacing;
    emit layoutChanged();
    relayoutLater();
}

void StreamingTokenWrapLayout::setParagraphSpacing(qreal spacing)
{
    if (m_paragraphSpacing == spacing)
        return;
    m_paragraphSpacing = spacing;
    emit layoutChanged();
    relayoutLater();
}

StreamingTokenWrapLayoutAttached* StreamingTokenWrapLayout::qmlAttachedProperties(QObject* object)
{
    // The child becomes the QObject parent, so the attached object is deleted together with it.
    return new StreamingTokenWrapLayoutAttached(object);
}

void StreamingTokenWrapLayout::itemChange(ItemChange change, const ItemChangeData& value)
{
    if (change == ItemChildAddedChange) {
        watch(value.item);
        relayoutLater();
    } else if (change == ItemChildRemovedChange) {
        unwatch(value.item);
        // The set holds raw pointers, so a child that leaves must be taken out of it as well as
        // out of m_attached.
        m_culled.remove(value.item);
        relayoutLater();
    } else if (change == ItemParentHasChanged || change == ItemSceneChange) {
        watchAncestors();
        relayoutLater();
    }
    QQuickItem::itemChange(change, value);
}

void StreamingTokenWrapLayout::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Line breaks depend on the width alone. The height follows from the layout itself through the
    // implicit size, so reacting to it would only request another pass.
    if (newGeometry.width() != oldGeometry.width())
        relayoutLater();
}

void StreamingTokenWrapLayout::componentComplete()
{
    QQuickItem::componentComplete();
    // The walk depends on which ancestors clip, so it is repeated here instead of relying on the
    // one made when the parent was set.
    watchAncestors();
    relayoutLater();
}

// Rebuilds the connections from scratch, since after a reparenting the old ones would still point
// at the former ancestors. The walk ends with the first clipping ancestor, which is itself
// watched.
void StreamingTokenWrapLayout::watchAncestors()
{
    for (const QMetaObject::Connection& connection : std::as_const(m_ancestorConnections))
        disconnect(connection);
    m_ancestorConnections.clear();
    // A scroll moves an ancestor (a Flickable's content item); the clipping ancestor's size is what shows.
    for (QQuickItem* ancestor = parentItem(); ancestor; ancestor = ancestor->parentItem()) {
        for (auto signal :
            {&QQuickItem::xChanged, &QQuickItem::yChanged, &QQuickItem::widthChanged, &QQuickItem::heightChanged})
            m_ancestorConnections.append(connect(ancestor, signal, this, &StreamingTokenWrapLayout::relayoutLater));
        if (ancestor->clip())
            break;
    }
}

// Returns the visible rectangle in this item's own coordinates, ready to compare with child
// positions. If no ancestor clips, the topmost one is used; without a parent, the layout's own
// size is the area. A visible height of 400 grows by 200 above and 200 below.
QRectF StreamingTokenWrapLayout::shownArea() const
{
    QQuickItem* clipping = parentItem();
    while (clipping && !clipping->clip() && clipping->parentItem())
        clipping = clipping->parentItem();
    if (!clipping)
        return QRectF(QPointF(0, 0), size());
    QRectF area = mapRectFromItem(clipping, clipping->boundingRect());
    if (QQuickWindow* shownIn = window())
        area = area.intersected(mapRectFromScene(QRectF(QPointF(0, 0), QSizeF(shownIn->size()))));
    // A margin of half a view either way: a word moving into view is there a frame early.
    return area.adjusted(0, -area.height() / 2, 0, area.height() / 2);
}

void StreamingTokenWrapLayout::cull(const QList<QQuickItem*>& children)
{
    const QRectF area = shownArea();
    // setVisible() emits visibleChanged synchronously, and the handler from watch() would answer
    // by requesting another layout; this flag silences it for the length of the loop.
    m_culling = true;
    for (QQuickItem* child : children) {
        // QRectF::intersects() is false for a rectangle without width or height, so the extra unit
        // lets an empty child still be tested by its position.
        const bool shown = area.intersects(QRectF(child->position(), child->size()).adjusted(0, 0, 1, 1));
        // Only a child found in m_culled is made visible again.
        if (shown && m_culled.remove(child))
            child->setVisible(true);
        else if (!shown && !m_culled.contains(child)) {
            m_culled.insert(child);
            child->setVisible(false);
        }
    }
    m_culling = false;
}

void StreamingTokenWrapLayout::watch(QQuickItem* child)
{
    connect(child, &QQuickItem::implicitWidthChanged, this, &StreamingTokenWrapLayout::relayoutLater);
    connect(child, &QQuickItem::implicitHeightChanged, this, &StreamingTokenWrapLayout::relayoutLater);
    connect(child, &QQuickItem::visibleChanged, this, [this] {
        if (!m_culling)
            relayoutLater();
    });
    // Passing true creates the attached object if the child has none yet, so that a paragraph
    // assigned later is noticed too.
    if (auto* attached = qobject_cast<StreamingTokenWrapLayoutAttached*>(
            qmlAttachedPropertiesObject<StreamingTokenWrapLayout>(child, true))) {
        m_attached.insert(child, attached);
        connect(attached, &StreamingTokenWrapLayoutAttached::paragraphChanged, this,
            &StreamingTokenWrapLayout::relayoutLater);
    }
}

void StreamingTokenWrapLayout::unwatch(QQuickItem* child)
{
    // Also drops the visibleChanged lambda, because it was connected with this as its context
    // object.
    disconnect(child, nullptr, this, nullptr);
    if (StreamingTokenWrapLayoutAttached* attached = m_attached.take(child))
        disconnect(attached, nullptr, this, nullptr);
}

void StreamingTokenWrapLayout::relayoutLater()
{
    // Repeated requests before the next polish are merged into one updatePolish() call.
    polish();
}

QList<QQuickItem*> StreamingTokenWrapLayout::placedChildren() const
{
    QList<QQuickItem*> children;
    // While the layout itself is hidden every child reads as hidden: all keep their places then.
    const bool shown = isVisible();
    for (QQuickItem* child : childItems()) {
        // A Repeater is a child that only makes the others; a child hidden out of view keeps its place.
        if ((!shown || child->isVisible() || m_culled.contains(child)) && !child->inherits("QQuickRepeater"))
            children.append(child);
    }
    return children;
}

void StreamingTokenWrapLayout::updatePolish()
{
    const QList<QQuickItem*> children = placedChildren();
    // Without an explicit width, width() follows the implicit width set below, and using it would
    // feed the result of one pass into the next.
    const qreal lineWidth = widthValid() ? width() : unspecifiedWidth;
    qreal top = 0;
    qreal widest = 0;
    bool anyParagraph = false;
    for (qsizetype start = 0; start < children.size();) {
        const auto paragraphOf = [this](QQuickItem* child) {
            const StreamingTokenWrapLayoutAttached* attached = m_attached.value(child);
            return attached ? attached->paragraph() : 0;
        };
        // The group runs as long as the number stays the same, so paragraphs 0, 0, 1, 0 make three
        // groups. Numbers are compared for equality only and need not rise.
        const int paragraph = paragraphOf(children[start]);
        qsizetype end = start;
        QList<QSizeF> sizes;
        while (end < children.size() && paragraphOf(children[end]) == paragraph) {
            sizes.append(QSizeF(children[end]->implicitWidth(), children[end]->implicitHeight()));
            ++end;
        }
        if (anyParagraph)
            top += m_paragraphSpacing;
        const Arrangement arrangement = arrange(sizes, lineWidth, m_horizontalSpacing, m_verticalSpacing);
        for (const Placement& placement : arrangement.placements) {
            // The placement index counts from the start of the group, hence the offset into the
            // full child list.
            QQuickItem* child = children[start + placement.index];
            child->setPosition(QPointF(placement.origin.x(), top + placement.origin.y()));
            child->setSize(placement.size);
        }
        top += arrangement.size.height();
        widest = std::max(widest, arrangement.size.width());
        anyParagraph = true;
        start = end;
    }
    setImplicitSize(widest, top);
    // Comes last because it compares the positions and sizes just assigned with the shown area.
    cull(children);
}

} // namespace orvix

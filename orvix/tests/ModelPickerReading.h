#pragma once

#include "AtSpiTestClient.h"
#include "LaidOutFrame.h"
#include "TestSupport.h"
#include "VisibleQuickItems.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace orvix::test {

// What a model picker row (AIModelPickerRow) shows: the drop-down's text, and the line under the row as a screen
// reader hears it with the drop-down, which is named after the row's title.
struct ModelPickerReading {
    QString shown;
    QString note;
};

inline ModelPickerReading readModelPicker(QQuickWindow* window, AtSpiTestClient& client, const QString& title)
{
    QQuickItem* combo = visibleQuickItemNamed(window->contentItem(), "modelPicker " + title);
    const QList<AccessibleNode> found = client.matching("combo box", title);
    return {combo ? combo->property("displayText").toString() : QStringLiteral("<no row>"),
        found.isEmpty() ? QStringLiteral("<no row>") : found.first().description};
}

// The visible texts (Text items with text) under the items given, themselves included.
inline QList<QQuickItem*> shownTextsUnder(QList<QQuickItem*> pending)
{
    QList<QQuickItem*> texts;
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeLast();
        if (!item->isVisible())
            continue;
        pending.append(item->childItems());
        if (item->inherits("QQuickText") && !item->property("text").toString().isEmpty())
            texts.append(item);
    }
    return texts;
}

// Why a model picker does not show its text whole, or "" when it does: the picker running past its window's
// edges or over a text beside it in its row (the row's title, say), or one of its visible texts elided or painted
// past the edge of what clips it (the picker's own box at the widest). Read from the items as laid out, so the
// caller waits for a laid-out frame first.
inline QString pickerTextCutShort(QQuickItem* picker)
{
    if (!picker)
        return QStringLiteral("<no picker>");
    const QRectF box = picker->mapRectToScene(QRectF(0, 0, picker->width(), picker->height()));
    if (QQuickWindow* window = picker->window(); window && (box.left() < 0 || box.right() > window->width() + 0.5))
        return QStringLiteral("the picker (%1 to %2) runs past the window's %3 points")
            .arg(box.left())
            .arg(box.right())
            .arg(window->width());
    // The texts beside it, as painted.
    QList<QQuickItem*> besideRoots;
    for (QQuickItem* sibling : picker->parentItem() ? picker->parentItem()->childItems() : QList<QQuickItem*>{}) {
        if (sibling != picker)
            besideRoots.append(sibling);
    }
    for (QQuickItem* item : shownTextsUnder(besideRoots)) {
        const QRectF painted = item->mapRectToScene(QRectF(item->property("leftPadding").toDouble(), 0,
            item->property("contentWidth").toDouble(), item->property("contentHeight").toDouble()));
        if (painted.intersects(box))
            return QStringLiteral("the picker lies over \"%1\"").arg(item->property("text").toString());
    }
    for (QQuickItem* item : shownTextsUnder({picker})) {
        const QString text = item->property("text").toString();
        if (item->property("truncated").toBool())
            return QStringLiteral("\"%1\" is elided to %2 points").arg(text).arg(item->width());
        const double left = item->property("leftPadding").toDouble();
        const QRectF painted
            = item->mapRectToScene(QRectF(left, 0, item->property("contentWidth").toDouble(), item->height()));
        double edge = box.right();
        for (QQuickItem* up = item->parentItem(); up && up != picker; up = up->parentItem()) {
            if (up->clip())
                edge = std::min(edge, up->mapRectToScene(QRectF(0, 0, up->width(), up->height())).right());
        }
        if (painted.right() > edge + 0.5)
            return QStringLiteral("\"%1\" is painted to %2, past the edge at %3")
                .arg(text)
                .arg(painted.right())
                .arg(edge);
    }
    return {};
}

// What pickerTextCutShort() says of each named picker at each window size the screens are laid out for, as
// "<size> <name>: <why>" lines (none when every picker shows its text whole everywhere); `reveal` brings them into
// view at each size. The window gets its size back afterwards.
inline QStringList pickersCutShortAtEachSize(
    QQuickWindow* window, const QStringList& names, const std::function<void()>& reveal = {})
{
    QStringList found;
    const QSize before = window->size();
    for (const QSize size : {QSize(1100, 700), QSize(1366, 768), QSize(1920, 1080)}) {
        window->resize(size);
        if (!waitUntil([&] { return window->size() == size; }))
            found.append(QStringLiteral("the window never took %1x%2").arg(size.width()).arg(size.height()));
        // Laid out at the new size before anything is scrolled: a scroll view's room is read from it.
        if (!waitForLaidOutFrame(window))
            found.append(QStringLiteral("no frame at %1x%2").arg(size.width()).arg(size.height()));
        if (reveal)
            reveal();
        if (!waitForLaidOutFrame(window))
            found.append(QStringLiteral("no frame at %1x%2").arg(size.width()).arg(size.height()));
        for (const QString& name : names) {
            const QString why = pickerTextCutShort(visibleQuickItemNamed(window->contentItem(), name));
            if (!why.isEmpty())
                found.append(QStringLiteral("%1x%2 %3: %4").arg(size.width()).arg(size.height()).arg(name, why));
        }
    }
    window->resize(before);
    waitUntil([&] { return window->size() == before; });
    return found;
}

} // namespace orvix::test

#pragma once

#include "AtSpiTestClient.h"
#include "VisibleQuickItems.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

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

} // namespace orvix::test

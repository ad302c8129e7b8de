#include "tray/MenuSymbols.h"

#include "symbols/SymbolIcons.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>

namespace orvix {

void setSymbol(QAction* action, const QString& symbolName)
{
    // Drawn in the colours of the menu that shows the action, whose palette follows the application's scheme.
    action->setIcon(SymbolIcons::icon(symbolName, SymbolWeight::regular, [action = QPointer<QAction>(action)] {
        if (action)
            for (QObject* shown : action->associatedObjects())
                if (auto* menu = qobject_cast<QMenu*>(shown))
                    return menu->palette();
        return QGuiApplication::palette();
    }));
    action->setProperty("symbolName", symbolName);
}

QString symbolName(const QAction* action)
{
    return action->property("symbolName").toString();
}

void clearMenuLater(QMenu& menu)
{
    for (QAction* action : menu.actions()) {
        menu.removeAction(action);
        if (action->parent() == &menu)
            action->deleteLater();
    }
}

} // namespace orvix

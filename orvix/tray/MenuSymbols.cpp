#include "tray/MenuSymbols.h"

#include "symbols/SymbolIcons.h"

#include <QAction>
#include <QMenu>

namespace orvix {

void setSymbol(QAction* action, const QString& symbolName)
{
    action->setIcon(SymbolIcons::icon(symbolName));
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

#pragma once

#include <QString>

class QAction;
class QMenu;

namespace orvix {

// Sets the action's image to the symbol's drawing (`SymbolIcons::icon`, none for a name without one) and keeps
// the symbol's name in the "symbolName" property, where tests and accessibility read it.
void setSymbol(QAction* action, const QString& symbolName);
QString symbolName(const QAction* action);

// Empties a menu that is rebuilt from a signal its own item may have sent: the old items go on the next
// turn of the event loop rather than from under the signal.
void clearMenuLater(QMenu& menu);

} // namespace orvix

#pragma once

#include <QIcon>
#include <QString>

class QAction;
class QMenu;

namespace orvix {

// Records and menus name their images by symbol ("mic", "gearshape", "app.dashed"); the desktop draws
// them from its icon theme. An image name beginning with "custom" is one of the application's own.
QIcon symbolIcon(const QString& symbolName);

// Sets the action's image and keeps its symbol name in the "symbolName" property, where tests and
// accessibility read it (a theme may have no image for it).
void setSymbol(QAction* action, const QString& symbolName);
QString symbolName(const QAction* action);

// Empties a menu that is rebuilt from a signal its own item may have sent: the old items go on the next
// turn of the event loop rather than from under the signal.
void clearMenuLater(QMenu& menu);

} // namespace orvix

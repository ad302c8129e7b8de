#pragma once

#include <QIcon>
#include <QQuickImageProvider>
#include <QString>

class QAction;
class QMenu;

namespace orvix {

// Records and menus name their images by symbol ("mic", "gearshape", "app.dashed"); the desktop draws
// them from its icon theme. An image name beginning with "custom" is one of the application's own.
QIcon symbolIcon(const QString& symbolName);

// The symbol's image from the icon theme, preferring its one-colour form (which `SymbolImageProvider`
// tints); a null icon where the theme has none.
QIcon symbolThemeIcon(const QString& symbolName);
// Where the desktop names no icon theme, the freedesktop default (Adwaita) is looked in after it. Call it
// before the first icon is looked up: Qt keeps what it found without it.
void useDefaultIconThemeFallback();

// QML's "image://symbol/<name>": the symbol drawn in white, for the dark floating windows, at the size asked
// for; the view models offer only names the theme has.
class SymbolImageProvider final : public QQuickImageProvider {
public:
    SymbolImageProvider();
    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;
};

// Sets the action's image and keeps its symbol name in the "symbolName" property, where tests and
// accessibility read it (a theme may have no image for it).
void setSymbol(QAction* action, const QString& symbolName);
QString symbolName(const QAction* action);

// Empties a menu that is rebuilt from a signal its own item may have sent: the old items go on the next
// turn of the event loop rather than from under the signal.
void clearMenuLater(QMenu& menu);

} // namespace orvix

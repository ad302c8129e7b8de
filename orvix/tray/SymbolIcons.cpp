#include "tray/SymbolIcons.h"

#include <QAction>
#include <QFile>
#include <QHash>
#include <QMenu>
#include <QPainter>
#include <QStandardPaths>
#include <QStringList>

namespace orvix {

namespace {

// The freedesktop names closest to the symbols that menus and modes use; others are tried as they stand.
// "brain" has no freedesktop counterpart, so its mode shows its initial.
QString themeNameForSymbol(const QString& symbolName)
{
    static const QHash<QString, QString> themeNames{
        {QStringLiteral("app.dashed"), QStringLiteral("applications-other")},
        {QStringLiteral("gearshape"), QStringLiteral("preferences-system")},
        {QStringLiteral("mic"), QStringLiteral("audio-input-microphone")},
        {QStringLiteral("mic.fill"), QStringLiteral("audio-input-microphone")},
        {QStringLiteral("headphones"), QStringLiteral("audio-headphones")},
        {QStringLiteral("airpods"), QStringLiteral("audio-headphones")},
        {QStringLiteral("airpodspro"), QStringLiteral("audio-headphones")},
        {QStringLiteral("laptopcomputer"), QStringLiteral("computer-laptop")},
        {QStringLiteral("hifispeaker"), QStringLiteral("audio-card")},
        {QStringLiteral("video"), QStringLiteral("camera-web")},
        {QStringLiteral("waveform"), QStringLiteral("audio-x-generic")},
        {QStringLiteral("envelope"), QStringLiteral("mail-message-new")},
        {QStringLiteral("doc.text"), QStringLiteral("x-office-document")},
        {QStringLiteral("terminal.fill"), QStringLiteral("utilities-terminal")},
        {QStringLiteral("person.2.wave.2"), QStringLiteral("system-users")},
    };
    return themeNames.value(symbolName, symbolName);
}

} // namespace

QIcon symbolIcon(const QString& symbolName)
{
    if (symbolName.isEmpty())
        return {};
    if (symbolName.startsWith(u"custom")) {
        const QString path = QStringLiteral(":/orvix/icons/%1.png").arg(symbolName);
        return QFile::exists(path) ? QIcon(path) : QIcon();
    }
    return QIcon::fromTheme(themeNameForSymbol(symbolName));
}

QIcon symbolThemeIcon(const QString& symbolName)
{
    if (symbolName.isEmpty() || symbolName.startsWith(u"custom"))
        return symbolIcon(symbolName);
    const QString themeName = themeNameForSymbol(symbolName);
    const QIcon oneColour = QIcon::fromTheme(themeName + QStringLiteral("-symbolic"));
    return oneColour.isNull() ? QIcon::fromTheme(themeName) : oneColour;
}

void useDefaultIconThemeFallback()
{
    const QString fallback = QIcon::fallbackThemeName();
    if (!fallback.isEmpty() && fallback != QStringLiteral("hicolor"))
        return;
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    // Without a desktop (or on the offscreen platform) Qt names no theme and knows no theme folder.
    if (QIcon::themeName().isEmpty())
        QIcon::setThemeName(QStringLiteral("hicolor"));
    QStringList folders = QIcon::themeSearchPaths();
    const QStringList systemFolders = QStandardPaths::locateAll(
        QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory);
    for (const QString& folder : systemFolders) {
        if (!folders.contains(folder))
            folders.append(folder);
    }
    if (folders != QIcon::themeSearchPaths())
        QIcon::setThemeSearchPaths(folders);
}

SymbolImageProvider::SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Pixmap) { }

QPixmap SymbolImageProvider::requestPixmap(const QString& id, QSize* size, const QSize& requestedSize)
{
    const QSize wanted = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(16, 16);
    QPixmap pixmap = symbolThemeIcon(id).pixmap(wanted);
    if (pixmap.isNull()) {
        pixmap = QPixmap(wanted);
        pixmap.fill(Qt::transparent);
    } else {
        // One colour over the symbol's own shape, whatever colour the theme drew it in.
        QPainter painter(&pixmap);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), Qt::white);
    }
    if (size)
        *size = pixmap.size();
    return pixmap;
}

void setSymbol(QAction* action, const QString& symbolName)
{
    action->setIcon(symbolIcon(symbolName));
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

#include "tray/SymbolIcons.h"

#include <QAction>
#include <QFile>
#include <QHash>
#include <QMenu>

namespace orvix {

QIcon symbolIcon(const QString& symbolName)
{
    if (symbolName.isEmpty())
        return {};
    if (symbolName.startsWith(u"custom")) {
        const QString path = QStringLiteral(":/orvix/icons/%1.png").arg(symbolName);
        return QFile::exists(path) ? QIcon(path) : QIcon();
    }
    // The freedesktop names closest to the symbols the menus use; others are tried as they stand.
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
    };
    return QIcon::fromTheme(themeNames.value(symbolName, symbolName));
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

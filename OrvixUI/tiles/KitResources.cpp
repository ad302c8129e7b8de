/*
 * Looks up named colours in a JSON file compiled into the kit's resources and takes the accent
 * colour from there, with two fallbacks. The table is read at the first lookup and shared by later
 * ones, and the accent is likewise settled at its first request.
 */
#include "tiles/KitResources.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPalette>

namespace orvix::KitResources {

namespace {

Q_LOGGING_CATEGORY(kitResourcesLog, "com.brentavox.orvix.KitResources")

const QHash<QString, QColor>& kitNamedColors()
{
    static const QHash<QString, QColor> colors = [] {
        QHash<QString, QColor> out;
        QFile file(QStringLiteral(":/OrvixUI/colors.json"));
        if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(kitResourcesLog) << "The kit's colours are missing from its resources";
            return out;
        }
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // A value that does not parse as a colour is left out, so callers see it just like a
            // missing name.
            const QColor color = QColor::fromString(it.value().toString());
            if (color.isValid())
                out.insert(it.key(), color);
        }
        return out;
    }();
    return colors;
}

} // namespace

QColor color(const QString& name)
{
    const QColor found = kitNamedColors().value(name);
    if (!found.isValid())
        qCWarning(kitResourcesLog) << "No kit colour named" << name;
    return found;
}

QColor accentColor()
{
    static const QColor accent = [] {
        const QColor kit = color(QStringLiteral("AccentColor"));
        if (kit.isValid())
            return kit;
        // The palette needs a QGuiApplication; without one a fixed colour stands in. Whichever is
        // chosen stays, even if the palette changes later.
        return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
            ? QGuiApplication::palette().color(QPalette::Highlight)
            : QColor(0x7C, 0x5C, 0xFF);
    }();
    return accent;
}

} // namespace orvix::KitResources

#pragma once

#include "symbols/SymbolIcons.h"

#include <QColor>
#include <QQuickImageProvider>
#include <QString>

namespace orvix {

// QML's symbols: "image://symbol/<name>?color=<colour>&weight=<weight>", registered once on the application's
// engine under "symbol". The colour is hex without '#' ("ffffff", or "80ffffff" with its alpha first) or an SVG
// colour name ("white"); black when left out. The weight is a `SymbolWeight` raw value ("bold"), regular when
// left out. The image is drawn at the asked size (`sourceSize`; square at the one side given, 24 pixels without
// one); a name the table does not map gives a transparent image of that size.
class SymbolImageProvider final : public QQuickImageProvider {
public:
    static inline const QString providerName = QStringLiteral("symbol");

    struct Request {
        QString symbolName;
        QColor color;
        SymbolWeight weight;
    };

    SymbolImageProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The part of the URL after "image://symbol/"; unknown or malformed options fall back to their defaults.
    static Request parse(const QString& id);
    // The URL that draws `symbolName` so.
    static QString source(
        const QString& symbolName, const QColor& color = Qt::black, SymbolWeight weight = SymbolWeight::regular);
};

} // namespace orvix

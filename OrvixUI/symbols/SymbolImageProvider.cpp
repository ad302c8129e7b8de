/*
 * Answers QML's symbol requests and builds the URLs that make them. An id is split into name,
 * colour and weight, the size is settled, and `SymbolIcons` supplies the image. What `source`
 * writes is what `parse` reads, so a change to the options in one needs the same change in the
 * other.
 */
#include "symbols/SymbolImageProvider.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace orvix {

namespace {

QColor symbolColourOption(const QString& text)
{
    // Bare hex digits get back the '#' that would start a fragment in a URL: "ffffff" is read as
    // "#ffffff", while "white" goes through as a name.
    static const QRegularExpression hexDigits(QStringLiteral("^[0-9A-Fa-f]{6}([0-9A-Fa-f]{2})?$"));
    const QString named = hexDigits.match(text).hasMatch() ? QLatin1Char('#') + text : text;
    const QColor color = QColor::fromString(named);
    return color.isValid() ? color : QColor(Qt::black);
}

} // namespace

SymbolImageProvider::SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) { }

SymbolImageProvider::Request SymbolImageProvider::parse(const QString& id)
{
    // Without a '?' this is -1, and `left(-1)` then takes the whole id as the name.
    const qsizetype queryStart = id.indexOf(u'?');
    Request request{
        .symbolName = QUrl::fromPercentEncoding(id.left(queryStart).toUtf8()),
        .color = Qt::black,
        .weight = SymbolWeight::regular,
    };
    if (queryStart < 0)
        return request;
    const QUrlQuery options(id.mid(queryStart + 1));
    if (options.hasQueryItem(QStringLiteral("color")))
        request.color = symbolColourOption(options.queryItemValue(QStringLiteral("color"), QUrl::FullyDecoded));
    if (const auto weight = SymbolWeight::fromRawValue(options.queryItemValue(QStringLiteral("weight"))))
        request.weight = *weight;
    return request;
}

QString SymbolImageProvider::source(const QString& symbolName, const QColor& color, SymbolWeight weight)
{
    const QString hex = color.alpha() == 255 ? color.name(QColor::HexRgb) : color.name(QColor::HexArgb);
    QString url = QStringLiteral("image://symbol/") + QString::fromLatin1(QUrl::toPercentEncoding(symbolName))
        + QStringLiteral("?color=") + hex.mid(1);
    if (weight != SymbolWeight::regular)
        url += QStringLiteral("&weight=") + weight.rawValue();
    return url;
}

QImage SymbolImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    // A missing side takes the other's length: 40 by 0 is drawn 40 by 40. With neither given, the
    // width stays at zero or below and the default size applies.
    const int width = requestedSize.width() > 0 ? requestedSize.width() : requestedSize.height();
    const int height = requestedSize.height() > 0 ? requestedSize.height() : requestedSize.width();
    const QSize drawn = width > 0 ? QSize(width, height) : QSize(24, 24);
    const Request request = parse(id);
    QImage image = SymbolIcons::image(request.symbolName, drawn, request.color, request.weight);
    if (size)
        *size = image.size();
    return image;
}

} // namespace orvix

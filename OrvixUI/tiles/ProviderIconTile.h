#pragma once

#include "providers/AIProvider.h"
#include "style/ColorScheme.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orvix {

// The fixed look of a provider's logo tile, so that logos of very different artwork sit side by side as uniform
// squares. Only OpenAI's pair depends on the colour scheme.
struct ProviderTileStyle {
    std::optional<QColor> background; // none: no shape behind the logo
    std::optional<QColor> tint; // none: the logo keeps its own colours
    double insetFraction = 0; // of the tile's size, on every edge
    bool operator==(const ProviderTileStyle&) const = default;
};

namespace ProviderIconTile {

ProviderTileStyle style(AIProvider provider, ColorScheme scheme);
// The provider a tile of a configurable provider shows: its match, else OpenAI.
AIProvider provider(AIProvider::Configurable configurable);
// A quarter of the size when none is given; a given radius (0 too) unchanged.
double cornerRadius(double size, std::optional<double> given);
// The logo's image in the kit's resources, by the provider's icon name.
QUrl logoUrl(AIProvider provider);

} // namespace ProviderIconTile

// The tile's values for QML, by the provider's raw value ("openai", "groq", …).
class ProviderIconTiles : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    // {"background": colour or undefined, "tint": colour or undefined, "inset": fraction, "logo": url,
    //  "name": display name}; an unknown raw value gives the OpenAI tile.
    Q_INVOKABLE QVariantMap style(const QString& provider, bool dark) const;
    // The AIProvider raw value a configurable provider's tile shows.
    Q_INVOKABLE QString providerForConfigurable(const QString& configurable) const;
    // `given` undefined or null: a quarter of the size.
    Q_INVOKABLE double cornerRadius(double size, const QVariant& given) const;
};

} // namespace orvix

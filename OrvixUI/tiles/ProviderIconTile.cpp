/*
 * Decides the background, tint, inset, corner radius and logo address of a provider's tile, and
 * offers the same choices to QML. The QML methods turn raw strings and variants into typed values,
 * replace an unknown provider by OpenAI and leave the decisions to the plain functions.
 */
#include "tiles/ProviderIconTile.h"

namespace orvix::ProviderIconTile {

namespace {

// Takes channels from 0 to 255 and scales them to the 0 to 1 that QColor::fromRgbF expects: 212
// becomes about 0.831.
QColor providerTileRgb(int red, int green, int blue)
{
    return QColor::fromRgbF(float(red / 255.0), float(green / 255.0), float(blue / 255.0));
}

} // namespace

ProviderTileStyle style(AIProvider provider, ColorScheme scheme)
{
    const QColor white = QColor::fromRgbF(1, 1, 1);
    const QColor black = QColor::fromRgbF(0, 0, 0);
    constexpr double inset = 0.05;
    switch (provider.value()) {
    case AIProvider::onDeviceLanguageModel:
    case AIProvider::onDeviceSpeech:
        // Without a background or an inset the artwork has the whole tile to itself, in its own
        // colours.
        return {std::nullopt, std::nullopt, 0};
    case AIProvider::openai:
    case AIProvider::openaiCompatible:
        return scheme == ColorScheme::Dark ? ProviderTileStyle{black, white, inset}
                                           : ProviderTileStyle{white, black, inset};
    case AIProvider::anthropic:
        return {providerTileRgb(212, 162, 127), black, inset};
    case AIProvider::google:
        return {white, std::nullopt, inset};
    case AIProvider::openrouter:
        return {white, providerTileRgb(40, 73, 104), inset};
    case AIProvider::kimi:
        return {white, black, inset};
    case AIProvider::deepseek:
        return {QColor::fromRgbF(0.9f, 0.9f, 0.9f), std::nullopt, inset};
    case AIProvider::groq:
        return {providerTileRgb(244, 62, 1), white, inset};
    case AIProvider::cerebras:
    case AIProvider::elevenlabs:
    case AIProvider::deepgram:
    case AIProvider::orvix:
        // These providers share the style below the switch, which also serves a value that has no
        // case here.
        break;
    }
    return {white, black, inset};
}

AIProvider provider(AIProvider::Configurable configurable)
{
    return configurable.toAIProvider().value_or(AIProvider(AIProvider::openai));
}

double cornerRadius(double size, std::optional<double> given)
{
    // A tile of size 40 gets a radius of 10 by default.
    return given.value_or(size * 0.25);
}

QUrl logoUrl(AIProvider provider)
{
    return QUrl(QStringLiteral("qrc:/OrvixUI/logos/%1.svg").arg(provider.iconName()));
}

} // namespace orvix::ProviderIconTile

namespace orvix {

QVariantMap ProviderIconTiles::style(const QString& raw, bool dark) const
{
    const AIProvider provider = AIProvider::fromRawValue(raw).value_or(AIProvider(AIProvider::openai));
    const ProviderTileStyle tile = ProviderIconTile::style(provider, dark ? ColorScheme::Dark : ColorScheme::Light);
    return {
        {QStringLiteral("background"), tile.background ? QVariant(*tile.background) : QVariant()},
        {QStringLiteral("tint"), tile.tint ? QVariant(*tile.tint) : QVariant()},
        {QStringLiteral("inset"), tile.insetFraction},
        {QStringLiteral("logo"), ProviderIconTile::logoUrl(provider)},
        {QStringLiteral("name"), provider.displayName()},
    };
}

QString ProviderIconTiles::providerForConfigurable(const QString& raw) const
{
    const std::optional<AIProvider::Configurable> configurable = AIProvider::Configurable::fromRawValue(raw);
    // OpenAI is reached in two ways: here when the string names no configurable provider, and
    // inside provider() when it names one that has no matching AIProvider.
    return configurable ? ProviderIconTile::provider(*configurable).rawValue()
                        : AIProvider(AIProvider::openai).rawValue();
}

double ProviderIconTiles::cornerRadius(double size, const QVariant& given) const
{
    return ProviderIconTile::cornerRadius(
        size, given.isValid() && !given.isNull() ? std::optional<double>(given.toDouble()) : std::nullopt);
}

} // namespace orvix

/*
 * Checks the tile that shows a provider's logo: its colours and inset per scheme, its corner
 * radius, its fallback for names that match no provider, and the tinting of the logo itself. The
 * first test compares ProviderIconTile with a fixed table, then loads and renders the logo of each
 * row. The second puts the same rules through ProviderIconTiles, which takes and returns strings
 * and QVariants. The third reads rendered pixels back, since a correct style says nothing about
 * what TintedSvgImage paints.
 */
#include "tiles/ProviderIconTile.h"
#include "tiles/KitResources.h"
#include "tiles/TintedSvgImage.h"

#include <QFile>

#include <gtest/gtest.h>

#include <optional>

using namespace orvix;

namespace {

// Takes channels from 0 to 255. The divisor is 255.0 because an integer division would turn each
// channel below 255 into 0; 212 becomes about 0.831.
QColor tileRgb(int r, int g, int b)
{
    return QColor::fromRgbF(float(r / 255.0), float(g / 255.0), float(b / 255.0));
}

} // namespace

TEST(ProviderIconTileTest, StylePerProviderAndScheme)
{
    const QColor white = QColor::fromRgbF(1, 1, 1);
    const QColor black = QColor::fromRgbF(0, 0, 0);
    // An empty optional means the tile has no such colour, which is a different result from a
    // transparent or black one. The inset is shared by both schemes.
    struct Case {
        AIProvider::Value provider;
        std::optional<QColor> lightBackground, lightTint, darkBackground, darkTint;
        double inset;
    };
    const Case cases[] = {
        {AIProvider::onDeviceLanguageModel, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0},
        {AIProvider::openai, white, black, black, white, 0.05},
        {AIProvider::openaiCompatible, white, black, black, white, 0.05},
        {AIProvider::anthropic, tileRgb(212, 162, 127), black, tileRgb(212, 162, 127), black, 0.05},
        {AIProvider::google, white, std::nullopt, white, std::nullopt, 0.05},
        {AIProvider::openrouter, white, tileRgb(40, 73, 104), white, tileRgb(40, 73, 104), 0.05},
        {AIProvider::kimi, white, black, white, black, 0.05},
        {AIProvider::deepseek, QColor::fromRgbF(0.9f, 0.9f, 0.9f), std::nullopt, QColor::fromRgbF(0.9f, 0.9f, 0.9f),
            std::nullopt, 0.05},
        {AIProvider::groq, tileRgb(244, 62, 1), white, tileRgb(244, 62, 1), white, 0.05},
        {AIProvider::cerebras, white, black, white, black, 0.05},
        {AIProvider::elevenlabs, white, black, white, black, 0.05},
        {AIProvider::deepgram, white, black, white, black, 0.05},
        {AIProvider::orvix, white, black, white, black, 0.05},
        {AIProvider::onDeviceSpeech, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0},
    };
    // A provider added to allCases() stops the test here until the table has a row for it.
    ASSERT_EQ(std::size(cases), size_t(AIProvider::allCases().size()));
    for (const Case& c : cases) {
        const AIProvider provider(c.provider);
        SCOPED_TRACE(provider.rawValue().toStdString());
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(ProviderIconTile::style(provider, ColorScheme::Light),
            (ProviderTileStyle{c.lightBackground, c.lightTint, c.inset}));
        EXPECT_EQ(ProviderIconTile::style(provider, ColorScheme::Dark),
            (ProviderTileStyle{c.darkBackground, c.darkTint, c.inset}));
        // Every provider's logo is in the kit's resources, under the provider's icon name.
        const QUrl logo = ProviderIconTile::logoUrl(provider);
        // QFile knows resources by a leading colon, not by the qrc scheme: qrc:/a/b.svg is opened
        // as :/a/b.svg.
        EXPECT_TRUE(QFile::exists(QLatin1Char(':') + logo.path())) << logo.toString().toStdString();
        EXPECT_FALSE(TintedSvgImage::render(logo, QSize(14, 14), QColor(Qt::red)).isNull());
    }
}

TEST(ProviderIconTileTest, RadiusConfigurablesAndPadding)
{
    // Without an override the radius is a quarter of the side, 20 / 4 = 5. An explicit 0 is an
    // override and gives square corners.
    EXPECT_DOUBLE_EQ(ProviderIconTile::cornerRadius(20, std::nullopt), 5);
    EXPECT_DOUBLE_EQ(ProviderIconTile::cornerRadius(20, 0.0), 0);
    EXPECT_DOUBLE_EQ(ProviderIconTile::cornerRadius(20, 8.0), 8);
    ProviderIconTiles tiles;
    // An invalid QVariant stands for "no override" here, so 16 gives 4, while the integer 0 counts
    // as a value.
    EXPECT_DOUBLE_EQ(tiles.cornerRadius(16, QVariant()), 4);
    EXPECT_DOUBLE_EQ(tiles.cornerRadius(16, 0), 0);

    for (const AIProvider::Configurable& configurable : AIProvider::Configurable::allCases()) {
        SCOPED_TRACE(configurable.rawValue().toStdString());
        const AIProvider shown = ProviderIconTile::provider(configurable);
        // A configurable with no matching AIProvider is shown as openai, the same fallback an
        // unknown name gets below.
        EXPECT_EQ(shown, configurable.toAIProvider().value_or(AIProvider(AIProvider::openai)));
        EXPECT_EQ(tiles.providerForConfigurable(configurable.rawValue()), shown.rawValue());
    }
    EXPECT_EQ(tiles.providerForConfigurable(QStringLiteral("no-such-provider")), QStringLiteral("openai"));

    // 0.05 of a 16-point tile: 0.8 points on each edge, the logo in 14.4 × 14.4.
    const double inset = ProviderIconTile::style(AIProvider(AIProvider::groq), ColorScheme::Light).insetFraction;
    EXPECT_DOUBLE_EQ(16 * inset, 0.8);
    EXPECT_DOUBLE_EQ(16 - 2 * 16 * inset, 14.4);
    const QVariantMap map = tiles.style(QStringLiteral("google"), true);
    // Google has a background but no tint, so one map shows both outcomes: the missing colour
    // reads as an invalid QVariant.
    EXPECT_FALSE(map.value(QStringLiteral("tint")).isValid());
    EXPECT_EQ(map.value(QStringLiteral("background")).value<QColor>(), QColor::fromRgbF(1, 1, 1));
}

TEST(ProviderIconTileTest, TintFillsOnlyTheArtwork)
{
    const QUrl logo = ProviderIconTile::logoUrl(AIProvider(AIProvider::openai));
    const QImage tinted = TintedSvgImage::render(logo, QSize(32, 32), QColor(Qt::red));
    ASSERT_FALSE(tinted.isNull());
    int painted = 0;
    for (int y = 0; y < tinted.height(); ++y)
        for (int x = 0; x < tinted.width(); ++x) {
            const QColor pixel = tinted.pixelColor(x, y);
            // A fully transparent pixel has no colour worth checking. Partly transparent edge
            // pixels are checked, and the limit of 250 leaves room for rounding in their red.
            if (pixel.alpha() == 0)
                continue;
            ++painted;
            EXPECT_GE(pixel.red(), 250);
            EXPECT_EQ(pixel.green(), 0);
            EXPECT_EQ(pixel.blue(), 0);
        }
    // Without this count an entirely transparent image would pass the loop.
    EXPECT_GT(painted, 0);
    EXPECT_TRUE(
        TintedSvgImage::render(QUrl(QStringLiteral("qrc:/OrvixUI/logos/none.svg")), QSize(8, 8), QColor()).isNull());
    EXPECT_EQ(KitResources::color(QStringLiteral("AccentColor")), QColor(0x7C, 0x5C, 0xFF));
    EXPECT_FALSE(KitResources::color(QStringLiteral("NoSuchColour")).isValid());
}

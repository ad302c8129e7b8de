#include "tray/SymbolIcons.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace orvix;

TEST(SymbolImageProviderTest, ModeSymbolsComeFromTheIconThemeInWhiteOrNotAtAll)
{
    // The theme has a fitting image for these mode symbols, and none for "brain".
    for (const char* symbol : {"waveform", "envelope", "doc.text", "terminal.fill", "person.2.wave.2", "app.dashed"})
        EXPECT_FALSE(symbolThemeIcon(QString::fromLatin1(symbol)).isNull()) << symbol;
    EXPECT_TRUE(symbolThemeIcon(QStringLiteral("brain")).isNull());

    SymbolImageProvider provider;
    QSize size;
    const QImage drawn = provider.requestPixmap(QStringLiteral("waveform"), &size, QSize(14, 14)).toImage();
    EXPECT_EQ(size, QSize(14, 14));
    int opaque = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor pixel = drawn.pixelColor(x, y);
            if (pixel.alpha() == 0)
                continue;
            ++opaque;
            EXPECT_EQ(pixel.rgb(), QColor(Qt::white).rgb()) << x << "," << y;
        }
    }
    EXPECT_GT(opaque, 0);

    // A symbol the theme lacks draws nothing rather than failing the image.
    const QImage missing = provider.requestPixmap(QStringLiteral("brain"), &size, QSize(14, 14)).toImage();
    EXPECT_EQ(size, QSize(14, 14));
    EXPECT_EQ(missing.pixelColor(7, 7).alpha(), 0);
}

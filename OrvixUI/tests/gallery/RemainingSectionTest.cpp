// The remaining components' gallery section drawn in light and dark, once the ambient overlay has its first
// particles; with ORVIX_GALLERY_DIR set the pictures are kept there (the documentation's screenshots).
#include "QmlTestHarness.h"
#include "TestSupport.h"
#include "effects/AmbientIconOverlayModel.h"
#include "style/Theme.h"

#include <QDir>
#include <QQuickImageProvider>
#include <QQuickItem>

#include <gtest/gtest.h>

using namespace orvix;

TEST(RemainingSectionTest, DrawsInBothSchemesWithTheOverlaysParticles)
{
    const QString out = qEnvironmentVariable("ORVIX_GALLERY_DIR");
    for (const ColorScheme scheme : {ColorScheme::Light, ColorScheme::Dark}) {
        test::QmlHarness harness;
        harness.theme().setScheme(scheme);
        const QByteArray qml = "import QtQuick\nimport OrvixUI\nRectangle { color: Theme.windowBackground\n"
                               "  Loader { x: 16; y: 16; width: parent.width - 32; source: '"
            + QUrl::fromLocalFile(qEnvironmentVariable("ORVIX_SOURCE_DIR")
                + QStringLiteral("/OrvixUI/tests/gallery/RemainingSection.qml"))
                  .toEncoded()
            + "' } }";
        QQuickItem* root = harness.show(qml, 960, 720);
        ASSERT_TRUE(root);
        const QList<AmbientIconOverlayModel*> overlays = root->findChildren<AmbientIconOverlayModel*>();
        ASSERT_EQ(overlays.size(), 1);
        ASSERT_TRUE(test::waitUntil([&] { return overlays.first()->particleCount() > 0; })) << "no particle came";
        const QImage image = harness.window()->grabWindow();
        ASSERT_FALSE(image.isNull());
        if (!out.isEmpty()) {
            const QString path = out + (scheme == ColorScheme::Dark ? "/remaining-dark.png" : "/remaining-light.png");
            EXPECT_TRUE(image.save(path)) << path.toStdString();
        }
        harness.takeWarnings(); // symbols need the symbol table's provider, which this binary may not have
    }
}

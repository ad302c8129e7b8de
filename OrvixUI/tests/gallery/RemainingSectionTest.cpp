// Renders the remaining components' gallery section in light and dark to PNG files (in ORVIX_GALLERY_DIR, else
// the temporary folder): for screenshots by hand, so disabled by default.
#include "QmlTestHarness.h"
#include "TestSupport.h"
#include "style/Theme.h"

#include <QDir>
#include <QQuickImageProvider>
#include <QQuickItem>

#include <gtest/gtest.h>

using namespace orvix;

TEST(RemainingSectionTest, DISABLED_RendersInBothSchemes)
{
    const QString out
        = qEnvironmentVariableIsSet("ORVIX_GALLERY_DIR") ? qEnvironmentVariable("ORVIX_GALLERY_DIR") : QDir::tempPath();
    for (const ColorScheme scheme : {ColorScheme::Light, ColorScheme::Dark}) {
        test::QmlHarness harness;
        harness.theme().setScheme(scheme);
        const QByteArray qml = "import QtQuick\nimport OrvixUI\nRectangle { color: Theme.windowBackground\n"
                               "  Loader { x: 16; y: 16; width: parent.width - 32; source: '"
            + QUrl::fromLocalFile(QStringLiteral(QT_TESTCASE_SOURCEDIR "/tests/gallery/RemainingSection.qml"))
                  .toEncoded()
            + "' } }";
        QQuickItem* root = harness.show(qml, 960, 720);
        ASSERT_TRUE(root);
        test::waitUntil([] { return false; }, std::chrono::milliseconds(1500)); // the overlay's first bursts
        const QImage image = harness.window()->grabWindow();
        const QString path = out + (scheme == ColorScheme::Dark ? "/remaining-dark.png" : "/remaining-light.png");
        EXPECT_TRUE(image.save(path)) << path.toStdString();
        harness.takeWarnings(); // symbols need the symbol table's provider, which this binary may not have
    }
}

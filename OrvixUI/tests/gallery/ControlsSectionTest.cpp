// The application controls' gallery section drawn in light and dark, once the meshes are drawn; with
// ORVIX_GALLERY_DIR set the pictures are kept there as app-controls-light.png and app-controls-dark.png (the
// documentation's screenshots).
#include "QmlTestHarness.h"
#include "TestSupport.h"
#include "style/Theme.h"

#include <QQuickItem>
#include <QSGRendererInterface>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Every item of that name in the visual tree under `root` (a Loader's or a Repeater's items included).
void controlsItemsNamed(QQuickItem* root, const QString& name, QList<QQuickItem*>& found)
{
    if (root->objectName() == name)
        found << root;
    for (QQuickItem* child : root->childItems())
        controlsItemsNamed(child, name, found);
}

} // namespace

TEST(ControlsSectionTest, DrawsInBothSchemes)
{
    const QString out = qEnvironmentVariable("ORVIX_GALLERY_DIR");
    double lightness[2] = {0, 0};
    for (const ColorScheme scheme : {ColorScheme::Light, ColorScheme::Dark}) {
        test::QmlHarness harness;
        harness.theme().setScheme(scheme);
        const QByteArray qml = "import QtQuick\nimport OrvixUI\nRectangle { color: Theme.windowBackground\n"
                               "  Loader { x: 16; y: 16; width: parent.width - 32; source: '"
            + QUrl::fromLocalFile(
                qEnvironmentVariable("ORVIX_SOURCE_DIR") + QStringLiteral("/OrvixUI/tests/gallery/ControlsSection.qml"))
                  .toEncoded()
            + "' } }";
        QQuickItem* root = harness.show(qml, 960, 560);
        ASSERT_TRUE(root);
        QQuickItem* section = harness.find("controlsSection");
        ASSERT_TRUE(section);
        if (harness.window()->rendererInterface()->graphicsApi() != QSGRendererInterface::Software) {
            ASSERT_TRUE(test::waitUntil([&] {
                QList<QQuickItem*> items;
                controlsItemsNamed(section, QStringLiteral("meshGradientShader"), items);
                return items.size() == 2 && items.at(0)->property("item").value<QQuickItem*>()
                    && items.at(1)->property("item").value<QQuickItem*>();
            })) << "the meshes are drawn";
        }
        const QImage image = harness.window()->grabWindow();
        ASSERT_FALSE(image.isNull());
        lightness[scheme == ColorScheme::Dark ? 1 : 0] = image.pixelColor(image.width() - 2, 2).lightnessF();
        if (!out.isEmpty()) {
            const QString path
                = out + (scheme == ColorScheme::Dark ? "/app-controls-dark.png" : "/app-controls-light.png");
            EXPECT_TRUE(image.save(path)) << path.toStdString();
        }
    }
    EXPECT_LT(lightness[1], lightness[0]);
}

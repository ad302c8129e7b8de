// The alert dialog's gallery section drawn in light and dark once its three dialogs are open; with
// ORVIX_GALLERY_DIR set the pictures are kept there as ui-kit-alert-dialog-light.png and
// ui-kit-alert-dialog-dark.png (the documentation's screenshots).
#include "QmlTestHarness.h"
#include "TestSupport.h"
#include "style/Theme.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

using namespace orvix;

// Each dialog is drawn whole inside the picture, on the panel of its scheme: the panel's colour is what lies just
// inside its top left corner's rounding, and the dark scheme's is the darker.
TEST(AlertDialogSectionTest, DrawsItsThreeDialogsInBothSchemes)
{
    const QString out = qEnvironmentVariable("ORVIX_GALLERY_DIR");
    double panelLightness[2] = {0, 0};
    for (const ColorScheme scheme : {ColorScheme::Light, ColorScheme::Dark}) {
        SCOPED_TRACE(scheme == ColorScheme::Dark ? "dark" : "light");
        test::QmlHarness harness;
        harness.theme().setScheme(scheme);
        const QByteArray qml = "import QtQuick\nimport OrvixUI\nRectangle { color: Theme.windowBackground\n"
                               "  Loader { x: 16; y: 16; width: parent.width - 32; source: '"
            + QUrl::fromLocalFile(qEnvironmentVariable("ORVIX_SOURCE_DIR")
                + QStringLiteral("/OrvixUI/tests/gallery/AlertDialogSection.qml"))
                  .toEncoded()
            + "' } }";
        QQuickItem* root = harness.show(qml, 960, 480);
        ASSERT_TRUE(root);
        QQuickItem* section = harness.find(QStringLiteral("alertDialogSection"));
        ASSERT_TRUE(section);
        QList<QObject*> dialogs;
        for (const char* name : {"galleryPlainAlert", "galleryQuestionAlert", "galleryDestructiveAlert"}) {
            dialogs << section->findChild<QObject*>(QString::fromLatin1(name));
            ASSERT_TRUE(dialogs.last()) << name;
        }
        for (QObject* dialog : dialogs)
            ASSERT_TRUE(test::waitUntil([&] { return dialog->property("opened").toBool(); }))
                << dialog->objectName().toStdString();
        const QImage image = harness.window()->grabWindow();
        ASSERT_FALSE(image.isNull());
        const qreal scale = image.devicePixelRatio();
        for (QObject* dialog : dialogs) {
            auto* panel = dialog->property("background").value<QQuickItem*>();
            ASSERT_TRUE(panel);
            const QRectF box = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
            EXPECT_TRUE(QRectF(0, 0, image.width() / scale, image.height() / scale).contains(box))
                << dialog->objectName().toStdString() << " is cut off";
            const QColor drawn = image.pixelColor(((box.topLeft() + QPointF(12, 12)) * scale).toPoint());
            EXPECT_EQ(drawn.rgb(), SchemeColors::windowBackground(scheme).rgb()) << dialog->objectName().toStdString();
            panelLightness[scheme == ColorScheme::Dark ? 1 : 0] = drawn.lightnessF();
        }
        if (!out.isEmpty()) {
            const QString path = out
                + (scheme == ColorScheme::Dark ? "/ui-kit-alert-dialog-dark.png" : "/ui-kit-alert-dialog-light.png");
            EXPECT_TRUE(image.save(path)) << path.toStdString();
        }
        harness.takeWarnings(); // symbols need the symbol table's provider, which this binary may not have
    }
    EXPECT_LT(panelLightness[1], panelLightness[0]);
}

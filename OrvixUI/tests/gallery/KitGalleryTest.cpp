/*
 * Loads the gallery page in light and dark, checks that the sections' loaders are ready, and then
 * draws the page to compare the two backgrounds. Both tests read the section names from the
 * resource folder and hand them to the page as its sections property, so a section file added to
 * those resources is covered without a change here. Each pass of a loop makes its own harness and
 * sets the scheme before the page is loaded.
 */
#include "style/Theme.h"

#include "QmlTestHarness.h"
#include "TestSupport.h"

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// The sections the gallery's folder holds, by name ("Theme" for ThemeSection.qml).
QStringList gallerySections()
{
    QStringList sections;
    // The fixed ending is cut by length: "ThemeSection.qml" has 16 characters and loses 11, which
    // leaves "Theme".
    for (const QString& file : QDir(QStringLiteral(":/gallery")).entryList({QStringLiteral("*Section.qml")}))
        sections << file.chopped(int(qstrlen("Section.qml")));
    return sections;
}

} // namespace

TEST(KitGalleryTest, EverySectionLoadsInBothSchemesWithoutWarnings)
{
    const QStringList sections = gallerySections();
    // With an empty list the loop over the sections would check nothing and pass, so one known
    // name has to be there first.
    ASSERT_TRUE(sections.contains(QStringLiteral("Theme")));
    for (const ColorScheme scheme : {ColorScheme::Light, ColorScheme::Dark}) {
        test::QmlHarness qml;
        qml.theme().setScheme(scheme);
        QObject* gallery = qml.loadUrl(QUrl(QStringLiteral("qrc:/gallery/KitGallery.qml")), {{"sections", sections}});
        ASSERT_TRUE(gallery);
        auto* item = qobject_cast<QQuickItem*>(gallery);
        ASSERT_TRUE(item);
        for (const QString& section : sections) {
            auto* loader = qml.find(QStringLiteral("section") + section);
            ASSERT_TRUE(loader) << section.toStdString();
            // 1 is Loader.Ready. It is read right after loading with no wait, so a section that is
            // still loading fails as well as one with an error.
            EXPECT_EQ(loader->property("status").toInt(), 1) << section.toStdString() << " did not load";
        }
    }
}

// The whole gallery drawn in both schemes, the dark one darker. With $ORVIX_GALLERY_OUTPUT set, the pictures are
// kept there as KitGallery-light.png and KitGallery-dark.png (the screenshots of the documentation):
// `ORVIX_GALLERY_OUTPUT=… scripts/desktop-session build/OrvixUI/orvix_uiTests --gtest_filter=KitGalleryTest.*`.
TEST(KitGalleryTest, DrawsInLightAndDark)
{
    const QString folder = qEnvironmentVariable("ORVIX_GALLERY_OUTPUT");
    if (!folder.isEmpty()) {
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    // Slot 0 is light and slot 1 is dark; they can be compared only after both passes.
    double lightness[2] = {0, 0};
    for (const ColorScheme scheme : {ColorScheme::Light, ColorScheme::Dark}) {
        test::QmlHarness qml;
        qml.theme().setScheme(scheme);
        QObject* gallery
            = qml.loadUrl(QUrl(QStringLiteral("qrc:/gallery/KitGallery.qml")), {{"sections", gallerySections()}});
        auto* item = qobject_cast<QQuickItem*>(gallery);
        ASSERT_TRUE(item);
        QQuickWindow window;
        // The window takes the page's implicit size, so the picture holds the page at its full
        // height.
        const QSize size(int(item->implicitWidth()), int(item->implicitHeight()));
        item->setParentItem(window.contentItem());
        item->setSize(size);
        window.resize(size);
        window.show();
        ASSERT_TRUE(test::waitUntil([&] { return window.isExposed(); }));
        const QImage image = window.grabWindow();
        ASSERT_FALSE(image.isNull());
        // The page's own background, in a corner no section covers.
        lightness[scheme == ColorScheme::Dark ? 1 : 0] = image.pixelColor(image.width() - 2, 2).lightnessF();
        if (!folder.isEmpty()) {
            const QString file = QDir(folder).filePath(
                QStringLiteral("KitGallery-%1.png").arg(scheme == ColorScheme::Dark ? "dark" : "light"));
            EXPECT_TRUE(image.save(file)) << file.toStdString();
        }
        // The window is declared after the harness and so is destroyed first; the page leaves its
        // scene before that.
        item->setParentItem(nullptr);
    }
    EXPECT_LT(lightness[1], lightness[0]);
}

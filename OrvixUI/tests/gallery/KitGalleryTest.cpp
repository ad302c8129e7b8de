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
    for (const QString& file : QDir(QStringLiteral(":/gallery")).entryList({QStringLiteral("*Section.qml")}))
        sections << file.chopped(int(qstrlen("Section.qml")));
    return sections;
}

} // namespace

TEST(KitGalleryTest, EverySectionLoadsInBothSchemesWithoutWarnings)
{
    const QStringList sections = gallerySections();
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
            EXPECT_EQ(loader->property("status").toInt(), 1) << section.toStdString() << " did not load";
        }
    }
}

// Renders the gallery to KitGallery-light.png and KitGallery-dark.png, in $ORVIX_GALLERY_OUTPUT or the build
// folder's gallery/; run by hand in the desktop session: `scripts/desktop-session build/OrvixUI/orvix_uiTests
// --gtest_also_run_disabled_tests --gtest_filter=KitGalleryTest.DISABLED_RendersToPngInLightAndDark`.
TEST(KitGalleryTest, DISABLED_RendersToPngInLightAndDark)
{
    QString folder = qEnvironmentVariable("ORVIX_GALLERY_OUTPUT");
    if (folder.isEmpty())
        folder
            = QDir(qEnvironmentVariable("ORVIX_BINARY_DIR", QDir::currentPath())).filePath(QStringLiteral("gallery"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const ColorScheme scheme : {ColorScheme::Light, ColorScheme::Dark}) {
        test::QmlHarness qml;
        qml.theme().setScheme(scheme);
        QObject* gallery
            = qml.loadUrl(QUrl(QStringLiteral("qrc:/gallery/KitGallery.qml")), {{"sections", gallerySections()}});
        auto* item = qobject_cast<QQuickItem*>(gallery);
        ASSERT_TRUE(item);
        QQuickWindow window;
        const QSize size(int(item->implicitWidth()), int(item->implicitHeight()));
        item->setParentItem(window.contentItem());
        item->setSize(size);
        window.resize(size);
        window.show();
        ASSERT_TRUE(test::waitUntil([&] { return window.isExposed(); }));
        const QImage image = window.grabWindow();
        ASSERT_FALSE(image.isNull());
        const QString file = QDir(folder).filePath(
            QStringLiteral("KitGallery-%1.png").arg(scheme == ColorScheme::Dark ? "dark" : "light"));
        EXPECT_TRUE(image.save(file)) << file.toStdString();
        item->setParentItem(nullptr);
    }
}

// The chat section of the gallery on its own, in both schemes; with $ORVIX_GALLERY_OUTPUT set its pictures are
// kept there as chat-components-light.png and chat-components-dark.png.
#include "QmlTestHarness.h"
#include "TestSupport.h"
#include "style/Theme.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvix;

TEST(ChatSectionTest, DrawsTheConversationAndItsPartsInLightAndDark)
{
    const QString folder = qEnvironmentVariable("ORVIX_GALLERY_OUTPUT");
    for (const ColorScheme scheme : {ColorScheme::Light, ColorScheme::Dark}) {
        test::QmlHarness qml;
        qml.theme().setScheme(scheme);
        qml.theme().setAnimationsEnabled(false);
        auto* section = qobject_cast<QQuickItem*>(qml.loadUrl(QUrl(QStringLiteral("qrc:/gallery/ChatSection.qml"))));
        ASSERT_NE(section, nullptr);
        QQuickWindow window;
        window.setColor(qml.theme().windowBackground());
        const QSize size(int(section->width()) + 48, int(section->implicitHeight()) + 48);
        section->setParentItem(window.contentItem());
        section->setPosition(QPointF(24, 24));
        window.resize(size);
        window.show();
        ASSERT_TRUE(test::waitUntil([&] { return window.isExposed(); }));
        QQuickItem* card = qml.find(QStringLiteral("chatToolActivityCard"), section);
        ASSERT_NE(card, nullptr) << "the conversation's answers show their cards";
        // The symbols and rich text are drawn at the first frames: the picture waits a little (a picture only).
        QTest::qWait(300);
        const QImage image = window.grabWindow();
        ASSERT_FALSE(image.isNull());
        if (!folder.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(folder));
            const QString file = QDir(folder).filePath(
                QStringLiteral("chat-components-%1.png").arg(scheme == ColorScheme::Dark ? "dark" : "light"));
            EXPECT_TRUE(image.save(file)) << file.toStdString();
        }
        section->setParentItem(nullptr);
    }
}

// The kit gallery's draft composer of a new assistant chat, driven as a user drives it: the question typed with
// the real keys (XTest) into the prompt field found and clicked over the accessibility bus, a line broken with
// Shift+Return, the question submitted with Return, the scope menu's label lit under the real pointer, another scope
// chosen from the menu through the bus. Runs in a desktop session of its own (the test
// "AssistantDraftGalleryDesktopTest.InAPrivateDesktop"): the keys go to whichever window has the keyboard.
#include "AtSpiTestClient.h"
#include "TestSupport.h"
#include "X11TestKeys.h"
#include "symbols/SymbolImageProvider.h"

#include <QCoreApplication>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace orvix;

namespace {

QQuickItem* draftGalleryItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = draftGalleryItem(child, name))
            return found;
    }
    return nullptr;
}

bool draftTap(const QString& keysym)
{
    return x11SetKeyDown(keysym, true) && x11SetKeyDown(keysym, false);
}

// Types letters and spaces as key presses (lower case, so no Shift is needed).
bool draftType(const QString& text)
{
    for (const QChar c : text) {
        if (!draftTap(c == ' ' ? QStringLiteral("space") : QString(c)))
            return false;
    }
    return true;
}

bool draftShiftReturn()
{
    return x11SetKeyDown(QStringLiteral("Shift_L"), true) && draftTap(QStringLiteral("Return"))
        && x11SetKeyDown(QStringLiteral("Shift_L"), false);
}

} // namespace

TEST(AssistantDraftGalleryDesktopTest, AQuestionIsTypedSubmittedAndTheScopeChosenOverTheAccessibilityBus)
{
    if (!orvix::test::inItsOwnDesktop("ORVIX_ASSISTANT_GALLERY_DESKTOP"))
        GTEST_SKIP() << "runs in a desktop session of its own (AssistantDraftGalleryDesktopTest.InAPrivateDesktop)";

    // The gallery's section as the gallery places it, in a window of its own.
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(SymbolImageProvider::providerName, new SymbolImageProvider);
    const QUrl section
        = QUrl::fromLocalFile(QDir(qEnvironmentVariable("ORVIX_SOURCE_DIR"))
                                  .filePath(QStringLiteral("OrvixUI/tests/gallery/AssistantDraftSection.qml")));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport OrvixUI\nWindow {\n  width: 960; height: 760; visible: true\n"
                      "  color: Theme.windowBackground\n"
                      "  Loader { x: 16; y: 16; width: parent.width - 32; source: '"
            + section.toEncoded() + "' }\n}\n",
        QUrl(QStringLiteral("qrc:/assistant-gallery.qml")));
    ASSERT_TRUE(component.isReady()) << qPrintable(component.errorString());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_NE(window, nullptr) << qPrintable(component.errorString());
    QQuickItem* composer = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        composer = draftGalleryItem(window->contentItem(), QStringLiteral("galleryDraftComposer"));
        return window->isExposed() && composer && composer->width() > 0;
    }));
    QQuickItem* sectionItem = draftGalleryItem(window->contentItem(), QStringLiteral("assistantDraftSection"));
    ASSERT_NE(sectionItem, nullptr);

    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    // Into the field by the pointer, then the keys: a line broken with Shift+Return, submitted with Return.
    ASSERT_TRUE(client.click(QStringLiteral("text"), QStringLiteral("Ask about your meetings")));
    ASSERT_TRUE(draftType(QStringLiteral("who owns")));
    ASSERT_TRUE(draftShiftReturn());
    ASSERT_TRUE(draftType(QStringLiteral("the budget")));
    ASSERT_TRUE(test::waitUntil([&] { return sectionItem->property("draft").toString() == "who owns\nthe budget"; }))
        << qPrintable(sectionItem->property("draft").toString());
    EXPECT_EQ(sectionItem->property("submits").toInt(), 0) << "Shift+Return submits nothing";
    const auto field = client.find(QStringLiteral("text"), QStringLiteral("Ask about your meetings"));
    ASSERT_TRUE(field);
    // The text interface of a Qt Quick field gives its line breaks as paragraph separators.
    EXPECT_EQ(QString(field->text).replace(QChar::ParagraphSeparator, '\n'), "who owns\nthe budget")
        << "the field reads the same over the bus";
    ASSERT_TRUE(draftTap(QStringLiteral("Return")));
    ASSERT_TRUE(test::waitUntil([&] { return sectionItem->property("submits").toInt() == 1; }));
    EXPECT_EQ(sectionItem->property("lastSubmitted").toString(), "who owns\nthe budget");
    EXPECT_EQ(sectionItem->property("draft").toString(), "who owns\nthe budget") << "the field never clears the text";

    // The real pointer over the menu's label lights it, and off it no longer.
    QQuickItem* label = draftGalleryItem(composer, QStringLiteral("draftScopeButton"));
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(composer->property("isScopePickerHovered").toBool());
    const QPoint over
        = window->mapToGlobal(label->mapToScene(QPointF(label->width() / 2, label->height() / 2)).toPoint());
    ASSERT_TRUE(x11MovePointer(over.x(), over.y()));
    EXPECT_TRUE(test::waitUntil([&] { return composer->property("isScopePickerHovered").toBool(); }));
    const QPoint away = window->mapToGlobal(QPoint(4, 4));
    ASSERT_TRUE(x11MovePointer(away.x(), away.y()));
    EXPECT_TRUE(test::waitUntil([&] { return !composer->property("isScopePickerHovered").toBool(); }));

    // The scope menu, named by the scope it shows, opened and an option chosen through the bus.
    ASSERT_TRUE(client.act(QStringLiteral("push button"), QStringLiteral("your meetings"), QStringLiteral("Press")))
        << qPrintable(client.tree());
    ASSERT_TRUE(client.find(QStringLiteral("menu item"), QStringLiteral("Meeting Type: Standup")))
        << qPrintable(client.tree());
    ASSERT_TRUE(
        client.act(QStringLiteral("menu item"), QStringLiteral("Meeting Type: Standup"), QStringLiteral("Press")));
    ASSERT_TRUE(test::waitUntil([&] {
        return sectionItem->property("selectedScope").value<QVariant>().isValid()
            && draftGalleryItem(composer, QStringLiteral("draftScopeTitle"))->property("text").toString()
            == "Meeting Type: Standup";
    }));
    EXPECT_TRUE(client.find(QStringLiteral("push button"), QStringLiteral("Meeting Type: Standup")))
        << "the menu's label now names the chosen scope: " << qPrintable(client.tree());
}

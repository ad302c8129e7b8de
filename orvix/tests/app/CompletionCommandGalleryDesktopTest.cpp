// The kit gallery's completion command row on the real completion command service, driven only through the
// accessibility bus as assistive technology drives it: a command typed into the row's editor, the Test button
// pressed, the failure read, the command mended and the failure gone, a variable's chip copied to the clipboard;
// and the gallery's colour picker opened, a colour chosen by the keys and read back. Runs in a desktop session of
// its own (the test "CompletionCommandGalleryDesktopTest.InAPrivateDesktop"): the text goes in by the pointer,
// the keys and the clipboard.
#include "AtSpiTestClient.h"
#include "TestSupport.h"
#include "X11TestKeys.h"
#include "files/CompletionCommandRowTest.h"
#include "files/ModeCompletionCommandService.h"
#include "rows/CompletionCommandRowModel.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace orvix;
using namespace std::chrono_literals;

namespace {

QQuickItem* galleryItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = galleryItem(child, name))
            return found;
    }
    return nullptr;
}

// The text of the failure the row shows on the bus, empty while it shows none.
QString galleryShownFailure(test::AtSpiTestClient& client)
{
    for (const test::AccessibleNode& node : client.matching(QStringLiteral("label"), QString())) {
        if (node.name.contains(QStringLiteral("failed")) && node.hasState(QStringLiteral("showing")))
            return node.name;
    }
    return {};
}

// The gallery's section of the remaining kit pieces as the gallery places it, in a window of its own.
std::unique_ptr<QQuickWindow> galleryRemainingWindow(QQmlEngine& engine)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    const QUrl section
        = QUrl::fromLocalFile(QDir(qEnvironmentVariable("ORVIX_SOURCE_DIR"))
                                  .filePath(QStringLiteral("OrvixUI/tests/gallery/RemainingSection.qml")));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport OrvixUI\nWindow {\n  width: 960; height: 900; visible: true\n"
                      "  color: Theme.windowBackground\n"
                      "  Loader { x: 16; y: 16; width: parent.width - 32; source: '"
            + section.toEncoded() + "' }\n}\n",
        QUrl(QStringLiteral("qrc:/remaining-gallery.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    EXPECT_TRUE(window) << qPrintable(component.errorString());
    return window;
}

} // namespace

TEST(CompletionCommandGalleryDesktopTest, AFailingCommandIsTestedReadAndMendedOverTheAccessibilityBus)
{
    if (!orvix::test::inItsOwnDesktop("ORVIX_COMPLETION_GALLERY_DESKTOP"))
        GTEST_SKIP() << "runs in a desktop session of its own (CompletionCommandGalleryDesktopTest.InAPrivateDesktop)";
    test::TempDir home;
    ModeCompletionCommandService service([](const QString&, const QString&) {},
        {.timeout = 30s, .killGrace = 5s, .shell = QStringLiteral("/bin/sh"), .homeDirectory = home.path()});

    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window = galleryRemainingWindow(engine);
    ASSERT_NE(window, nullptr);
    QQuickItem* header = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        header = galleryItem(window->contentItem(), QStringLiteral("completionCommandHeader"));
        return window->isExposed() && header && header->width() > 0;
    }));
    auto* rowModel = header->parentItem()->property("rowModel").value<CompletionCommandRowModel*>();
    ASSERT_NE(rowModel, nullptr);
    rowModel->setTestFunction(completionCommandRowTest(service));

    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    ASSERT_TRUE(client.setText(QStringLiteral("text"), QStringLiteral("Completion command"), QStringLiteral("exit 3")));
    EXPECT_EQ(rowModel->commandTemplate(), "exit 3") << "the edit reaches the row";
    ASSERT_TRUE(client.act(QStringLiteral("push button"), QStringLiteral("Test"), QStringLiteral("Press")));
    QString shown;
    EXPECT_TRUE(test::waitUntil([&] { return !(shown = galleryShownFailure(client)).isEmpty(); }))
        << qPrintable(client.tree());
    EXPECT_EQ(shown, "Completion command test failed with status 3");

    ASSERT_TRUE(client.setText(QStringLiteral("text"), QStringLiteral("Completion command"), QStringLiteral("true")));
    ASSERT_TRUE(client.act(QStringLiteral("push button"), QStringLiteral("Test"), QStringLiteral("Press")));
    ASSERT_TRUE(test::waitUntil([&] { return rowModel->commandTemplate() == "true" && !rowModel->isTesting(); }));
    EXPECT_TRUE(test::waitUntil([&] { return galleryShownFailure(client).isEmpty(); }))
        << "the failure is cleared: " << qPrintable(client.tree());
    EXPECT_FALSE(rowModel->hasFailure());

    // A variable's chip puts its name on the session's clipboard and shows its check mark.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    ASSERT_TRUE(client.act(
        QStringLiteral("push button"), QStringLiteral("Copy $ORVIX_TRANSCRIPT_OUTPUT"), QStringLiteral("Press")));
    EXPECT_TRUE(test::waitUntil([&] {
        return QGuiApplication::clipboard()->text() == QStringLiteral("$ORVIX_TRANSCRIPT_OUTPUT");
    })) << qPrintable(QGuiApplication::clipboard()->text());
    EXPECT_EQ(rowModel->copiedVariableName(), "$ORVIX_TRANSCRIPT_OUTPUT");
}

namespace {

bool galleryPressKey(const QString& keysym)
{
    return x11SetKeyDown(keysym, true) && x11SetKeyDown(keysym, false);
}

// Whether the swatch of this colour is on the screen, and checked, as the bus reports it.
struct GallerySwatch {
    bool showing = false;
    bool checked = false;
};
GallerySwatch gallerySwatch(test::AtSpiTestClient& client, const QString& hex)
{
    for (const test::AccessibleNode& node :
        client.matching(QStringLiteral("radio button"), QStringLiteral("Color ") + hex)) {
        return {node.hasState(QStringLiteral("showing")), node.hasState(QStringLiteral("checked"))};
    }
    return {};
}

} // namespace

TEST(CompletionCommandGalleryDesktopTest, TheColourPickerOpensChoosesByTheKeysAndCloses)
{
    if (!orvix::test::inItsOwnDesktop("ORVIX_COMPLETION_GALLERY_DESKTOP"))
        GTEST_SKIP() << "runs in a desktop session of its own (CompletionCommandGalleryDesktopTest.InAPrivateDesktop)";
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window = galleryRemainingWindow(engine);
    ASSERT_NE(window, nullptr);
    QQuickItem* trigger = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        trigger = galleryItem(window->contentItem(), QStringLiteral("colorPickerTrigger"));
        return window->isExposed() && trigger && trigger->width() > 0;
    }));
    QQuickItem* picker = trigger->parentItem();
    ASSERT_EQ(picker->property("colorHex").toString(), "#10B981");

    // Opened by the pointer on the trigger found over the bus: the gallery's colour is the checked swatch, and
    // nothing is written yet.
    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    ASSERT_TRUE(client.click(QStringLiteral("push button"), QStringLiteral("Selected color")));
    ASSERT_TRUE(test::waitUntil([&] { return gallerySwatch(client, QStringLiteral("#3B82F6")).showing; }))
        << qPrintable(client.tree());
    EXPECT_TRUE(gallerySwatch(client, QStringLiteral("#10B981")).checked);
    EXPECT_EQ(picker->property("colorHex").toString(), "#10B981");

    // The keys: Tab to the third swatch, Return: written, and the popup closes.
    for (int step = 0; step < 3; ++step)
        ASSERT_TRUE(galleryPressKey(QStringLiteral("Tab")));
    ASSERT_TRUE(galleryPressKey(QStringLiteral("Return")));
    ASSERT_TRUE(test::waitUntil([&] { return picker->property("colorHex").toString() == "#F59E0B"; }))
        << qPrintable(picker->property("colorHex").toString());
    EXPECT_TRUE(test::waitUntil([&] { return !gallerySwatch(client, QStringLiteral("#3B82F6")).showing; }))
        << "the popup stayed open: " << qPrintable(client.tree());
    EXPECT_FALSE(picker->property("popupOpen").toBool());

    // Opened again through the bus: the written colour is the checked one; Escape closes it and writes nothing.
    ASSERT_TRUE(client.act(QStringLiteral("push button"), QStringLiteral("Selected color"), QStringLiteral("Press")));
    ASSERT_TRUE(test::waitUntil([&] { return gallerySwatch(client, QStringLiteral("#F59E0B")).checked; }))
        << qPrintable(client.tree());
    EXPECT_FALSE(gallerySwatch(client, QStringLiteral("#10B981")).checked);
    ASSERT_TRUE(galleryPressKey(QStringLiteral("Escape")));
    EXPECT_TRUE(test::waitUntil([&] { return !picker->property("popupOpen").toBool(); }));
    EXPECT_EQ(picker->property("colorHex").toString(), "#F59E0B");
}

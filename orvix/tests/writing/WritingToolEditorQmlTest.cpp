// The writing tool editor as the Writing Tools screen lays it out in the application's engine, its icon and its
// AI model chosen by clicks on the pickers as a user makes them, and the choices stored at Save.
#include "FakePlatform.h"
#include "TestSupport.h"
#include "providers/CustomAIModel.h"
#include "settings/SettingsKeys.h"
#include "shell/OrvixApp.h"
#include "store/ModelContext.h"
#include "tools/ToolDefinition.h"
#include "writing/WritingToolsScreenModel.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

// The first visible item under `root` whose objectName starts with `prefix`, once laid out.
__attribute__((no_sanitize("vptr"))) QQuickItem* editorItem(QQuickItem* root, const QString& prefix)
{
    if (!root || !root->isVisible())
        return nullptr;
    if (root->objectName().startsWith(prefix) && root->width() > 0 && root->height() > 0)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = editorItem(child, prefix))
            return found;
    }
    return nullptr;
}

// Every visible, laid-out item under `root` whose objectName starts with `prefix`.
__attribute__((no_sanitize("vptr"))) void editorItems(
    QQuickItem* root, const QString& prefix, QList<QQuickItem*>& found)
{
    if (!root || !root->isVisible())
        return;
    if (root->objectName().startsWith(prefix) && root->width() > 0 && root->height() > 0)
        found.append(root);
    for (QQuickItem* child : root->childItems())
        editorItems(child, prefix, found);
}

void clickEditorItem(QQuickWindow* window, QQuickItem* item)
{
    ASSERT_NE(item, nullptr);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

} // namespace

TEST(WritingToolEditorQmlTest, AClickedIconAndAClickedModelAreTheDraftsAndSaveStoresThem)
{
    test::FakePlatform fakes;
    // A model of the user's own besides the built-in ones, so that the list has one to choose.
    auto model = std::make_shared<CustomAIModel>();
    model->setName(QStringLiteral("Loopback model"));
    model->setProvider(AIProvider::Configurable::openaiCompatible);
    model->setModelId(QStringLiteral("llama"));
    model->setCustomEndpointBaseURL(QStringLiteral("http://127.0.0.1:9/v1"));
    fakes.modelContainer.mainContext().insert(model);
    fakes.modelContainer.mainContext().save();
    OrvixApp app(fakes.platform());
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    QQmlComponent component(&app.engine());
    component.setData("import QtQuick\nimport QtQuick.Window\nimport OrvixUI\nimport Orvix\nimport Orvix.Writing\n"
                      "Window { width: 900; height: 900; visible: true; color: Theme.windowBackground\n"
                      "WritingToolsView { anchors.fill: parent } }\n",
        QUrl(QStringLiteral("qrc:/writing-tool-editor-test.qml")));
    ASSERT_TRUE(component.isReady()) << qPrintable(component.errorString());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }));
    QQuickItem* root = window->contentItem();
    WritingToolsScreenModel& screen = *app.writingToolsScreen();
    screen.createTool();
    ASSERT_TRUE(waitUntil([&] { return editorItem(root, QStringLiteral("writingToolIconButton")) != nullptr; }));
    screen.setName(QStringLiteral("Cheerful"));
    screen.setPrompt(QStringLiteral("Make it friendly."));

    // The icon: the tile opens the picker; a cell's click is the draft's icon and closes it.
    clickEditorItem(window.get(), editorItem(root, QStringLiteral("writingToolIconButton")));
    QQuickItem* cell = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (cell = editorItem(root, QStringLiteral("iconPickerCell_"))) != nullptr; }));
    // A cell that is not the draft's icon.
    QList<QQuickItem*> cells;
    editorItems(root, QStringLiteral("iconPickerCell_"), cells);
    ASSERT_GE(cells.size(), 2);
    cell = cells.at(1);
    const QString icon = cell->objectName().mid(QStringLiteral("iconPickerCell_").size());
    ASSERT_NE(icon, screen.icon());
    clickEditorItem(window.get(), cell);
    EXPECT_TRUE(waitUntil([&] { return screen.icon() == icon; })) << qPrintable(screen.icon());
    EXPECT_TRUE(waitUntil([&] { return editorItem(root, QStringLiteral("iconPickerCell_")) == nullptr; }))
        << "the picker closes";

    // The model: the drop-down opens its list; the clicked entry is the draft's model.
    const int shown = screen.modelIndex();
    // The model block opens from its header.
    clickEditorItem(window.get(), editorItem(root, QStringLiteral("writingToolModelDisclosure")));
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* picker = editorItem(root, QStringLiteral("modelPicker Model"));
        return picker && picker->isVisible();
    }));
    clickEditorItem(window.get(), editorItem(root, QStringLiteral("modelPicker Model")));
    QList<QQuickItem*> entries;
    ASSERT_TRUE(waitUntil([&] {
        entries.clear();
        editorItems(root, QStringLiteral("modelPickerEntry "), entries);
        return !entries.isEmpty();
    }));
    QQuickItem* chosen = nullptr;
    for (QQuickItem* entry : std::as_const(entries)) {
        if (entry->property("index").toInt() != shown && entry->objectName().contains(QLatin1String("Loopback model")))
            chosen = entry;
    }
    ASSERT_NE(chosen, nullptr) << "the user's model is listed";
    const int index = chosen->property("index").toInt();
    clickEditorItem(window.get(), chosen);
    EXPECT_TRUE(waitUntil([&] { return screen.modelIndex() == index; })) << screen.modelIndex();
    ASSERT_TRUE(screen.modelConfig().has_value());
    EXPECT_EQ(screen.modelConfig()->modelId, "llama");
    EXPECT_TRUE(waitUntil([&] { return editorItem(root, QStringLiteral("modelPickerEntry ")) == nullptr; }))
        << "the list closes";

    // Save stores both with the tool.
    ASSERT_TRUE(screen.canSave()) << qPrintable(
        screen.name() + " / " + screen.nameMessage() + " / " + screen.promptMessage());
    ASSERT_TRUE(screen.save());
    std::shared_ptr<ToolDefinition> saved;
    for (const auto& tool : fakes.modelContainer.mainContext().fetch<ToolDefinition>()) {
        if (tool->name() == "Cheerful")
            saved = tool;
    }
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->icon(), std::optional<QString>(icon));
    ASSERT_TRUE(saved->modelConfig().has_value());
    EXPECT_EQ(saved->modelConfig()->modelId, "llama");
}

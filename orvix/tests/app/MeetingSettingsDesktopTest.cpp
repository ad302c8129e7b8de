// The meeting settings page, the settings route of the real main window's Meetings screen, driven as a user drives it:
// the pointer and the keys through XTest (the AT-SPI client's clicks and its typing into fields) and the controls'
// actions over the accessibility bus. Runs in a desktop session of its own (see the test
// "MeetingSettingsDesktopTest.InAPrivateDesktop"), where no other test's window lies over the one clicked or takes
// the keyboard. With ORVIX_SCREENSHOT_DIR set, it also saves the page and the editor, light and dark.
#include "AtSpiTestClient.h"
#include "FakePlatform.h"
#include "TestSupport.h"
#include "X11TestKeys.h"
#include "meetings/MeetingDetectionController.h"
#include "meetings/MeetingSettingsTemplatesHost.h"
#include "meetings/MeetingTypeDefinition.h"
#include "meetings/MeetingsViewModel.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "windows/MainViewModel.h"
#include "windows/MainWindowCoordinator.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

bool inMeetingSettingsDesktop()
{
    return orvix::test::inItsOwnDesktop("ORVIX_MEETING_SETTINGS_DESKTOP");
}

QQuickItem* meetingSettingsItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = meetingSettingsItem(child, name))
            return found;
    }
    return nullptr;
}

QQuickWindow* meetingEditorSheet()
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == "meetingTemplateEditorSheet" && window->isVisible())
            return qobject_cast<QQuickWindow*>(window);
    }
    return nullptr;
}

void saveMeetingScreenshots(OrvixApp& app, QQuickWindow* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    for (const char* scheme : {"light", "dark"}) {
        QSignalSpy drawn(window, &QQuickWindow::frameSwapped);
        app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
        test::waitForSignal(drawn);
        // Colour changes fade for a moment: the picture waits for them (a picture only; nothing is asserted).
        QTest::qWait(400);
        EXPECT_TRUE(window->grabWindow().save(
            QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(name, QLatin1String(scheme)))));
    }
    app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
}

// The application with its main window on the meeting settings page, over the Meetings screen.
struct MeetingSettingsDesktop {
    test::FakePlatform fakes;
    std::unique_ptr<OrvixApp> app;
    QQuickWindow* window = nullptr;

    void open(const std::function<void(OrvixApp&)>& before = {})
    {
        app = std::make_unique<OrvixApp>(fakes.platform());
        app->settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        if (before)
            before(*app);
        app->start();
        ASSERT_TRUE(waitUntil([&] { return app->appState()->isMainWindowVisible(); }));
        window = qobject_cast<QQuickWindow*>(app->coordinator().resolveMainWindow());
        ASSERT_NE(window, nullptr);
        app->mainViewModel()->selectSidebarItem(QStringLiteral("meetings"));
        ASSERT_TRUE(waitUntil([&] { return meetingSettingsItem(window->contentItem(), "meetingsView"); }));
        app->meetings()->openSettings();
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem* page = meetingSettingsItem(window->contentItem(), "meetingSettingsPage");
            return window->isExposed() && page && page->isVisible() && page->width() > 0;
        }));
    }
    MeetingSettingsTemplatesHost& host() { return *app->meetingSettings(); }
};

QStringList editorSectionTitles(MeetingSettingsTemplatesHost& host)
{
    QStringList titles;
    for (const auto& section : host.editor()->draft().sections)
        titles.append(section.title);
    return titles;
}

QPoint meetingSettingsScreenPoint(QQuickItem* item, QPointF local)
{
    return item->window()->mapToGlobal(item->mapToScene(local).toPoint());
}

// Opens the menu of a type's row as the pointer does: over the row, which shows its menu button, then a click on it.
void openMeetingTemplateMenu(QQuickWindow* window, const QString& typeName)
{
    QQuickItem* row = meetingSettingsItem(window->contentItem(), QStringLiteral("meetingTemplateRow-") + typeName);
    ASSERT_NE(row, nullptr) << typeName.toStdString();
    const QPoint over = meetingSettingsScreenPoint(row, {row->width() / 3, row->height() / 2});
    ASSERT_TRUE(x11MovePointer(over.x(), over.y()));
    QQuickItem* actions = meetingSettingsItem(row, "meetingTemplateActions");
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(waitUntil([&] { return actions->isVisible(); })) << "the menu button shows under the pointer";
    const QPoint button = meetingSettingsScreenPoint(actions, actions->boundingRect().center());
    ASSERT_TRUE(x11MovePointer(button.x(), button.y()));
    ASSERT_TRUE(waitUntil([&] { return actions->property("hovered").toBool(); }));
    ASSERT_TRUE(x11SetButtonDown(1, true) && x11SetButtonDown(1, false));
}

bool meetingTypeStored(OrvixApp& app, const QString& name)
{
    for (const MeetingTypeDefinition& type : app.settings().value(SettingsKeys::meetingTypes)) {
        if (type.name == name)
            return true;
    }
    return false;
}

} // namespace

// New Template opens the editor on a blank draft; the name typed in, a fifth section added and filled, Save stores
// the type in the settings file, where the meetings filter and the notes read it, and the list shows it.
TEST(MeetingSettingsDesktopTest, CreateAMeetingType)
{
    if (!inMeetingSettingsDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (MeetingSettingsDesktopTest.InAPrivateDesktop)";
    MeetingSettingsDesktop d;
    d.open();
    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    ASSERT_TRUE(client.find(QStringLiteral("list item"), QStringLiteral("General"))) << client.tree().toStdString();
    saveMeetingScreenshots(*d.app, d.window, QStringLiteral("meeting-settings"));

    ASSERT_TRUE(client.click(QStringLiteral("push button"), QStringLiteral("New Template")));
    ASSERT_TRUE(waitUntil([&] { return d.host().isEditorPresented() && meetingEditorSheet(); }));
    QQuickWindow* sheet = meetingEditorSheet();
    ASSERT_TRUE(waitUntil([&] { return sheet->isExposed(); }));
    EXPECT_EQ(sheet->size(), QSize(620, 720));
    EXPECT_EQ(sheet->title(), QStringLiteral("New Meeting Template"));
    QQuickItem* saveItem = meetingSettingsItem(sheet->contentItem(), "meetingTemplateSave");
    ASSERT_NE(saveItem, nullptr);
    EXPECT_FALSE(saveItem->property("isEnabled").toBool()) << "the button";
    EXPECT_FALSE(meetingSettingsItem(saveItem, "orvixButtonControl")->isEnabled()) << "the control";
    // Qt 6.4 reports a disabled Qt Quick control as enabled on the bus: the control itself is asked.
    ASSERT_TRUE(client.find(QStringLiteral("push button"), QStringLiteral("Save")));
    EXPECT_TRUE(client.find(QStringLiteral("label"), QStringLiteral("A meeting type needs a name")))
        << client.tree().toStdString();

    ASSERT_TRUE(
        client.setText(QStringLiteral("text"), QStringLiteral("Template name"), QStringLiteral("Board review")));
    ASSERT_TRUE(waitUntil([&] { return d.host().editor()->name() == QStringLiteral("Board review"); }));
    saveMeetingScreenshots(*d.app, sheet, QStringLiteral("meeting-template-editor"));
    ASSERT_TRUE(client.click(QStringLiteral("push button"), QStringLiteral("Add Section")));
    ASSERT_TRUE(waitUntil([&] { return d.host().editor()->sections()->count() == 5; }));
    ASSERT_TRUE(
        client.setText(QStringLiteral("text"), QStringLiteral("Heading of section 5"), QStringLiteral("Budget")));
    EXPECT_TRUE(
        client.find(QStringLiteral("label"), QStringLiteral("Needs a title and an instruction, or it is left out")))
        << "a heading without an instruction would be left out";
    ASSERT_TRUE(client.setText(
        QStringLiteral("text"), QStringLiteral("Instruction of section 5"), QStringLiteral("What was spent")));
    ASSERT_TRUE(waitUntil([&] { return !d.host().editor()->isSaveDisabled(); }));

    ASSERT_TRUE(client.click(QStringLiteral("push button"), QStringLiteral("Save")));
    ASSERT_TRUE(waitUntil([&] { return !d.host().isEditorPresented() && !meetingEditorSheet(); }));
    const QList<MeetingTypeDefinition> stored = d.app->settings().value(SettingsKeys::meetingTypes);
    ASSERT_FALSE(stored.isEmpty());
    const MeetingTypeDefinition& created = stored.last();
    EXPECT_EQ(created.name, QStringLiteral("Board review"));
    ASSERT_NE(created.template_.structuredValue(), nullptr);
    ASSERT_EQ(created.template_.structuredValue()->sections.size(), 5);
    EXPECT_EQ(created.template_.structuredValue()->sections.last().title, QStringLiteral("Budget"));
    // The list every meeting-type filter offers.
    bool offered = false;
    for (const MeetingTypeDefinition& type : meetingTypesIncludingGeneral(stored))
        offered = offered || type.id == created.id;
    EXPECT_TRUE(offered);
    EXPECT_TRUE(client.find(QStringLiteral("list item"), QStringLiteral("Board review")));
}

// The switch acts on the running detection at once: the prompt of a meeting in progress goes, and a meeting
// noticed afterwards prompts for nothing.
TEST(MeetingSettingsDesktopTest, TurnDetectionOff)
{
    if (!inMeetingSettingsDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (MeetingSettingsDesktopTest.InAPrivateDesktop)";
    MeetingSettingsDesktop d;
    d.fakes.applications.frontmost = RunningApplication{42, QStringLiteral("us.zoom.xos"), QStringLiteral("Zoom")};
    d.open();
    MeetingDetectionController* detection = d.app->meetingDetection();
    ASSERT_NE(detection, nullptr);
    d.fakes.microphoneUsage.change(true);
    ASSERT_TRUE(waitUntil([&] { return bool(detection->currentPrompt()); })) << "no meeting was noticed";

    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    const auto toggle = client.find(QStringLiteral("check box"), QStringLiteral("Automatic Meeting Detection"));
    ASSERT_TRUE(toggle) << client.tree().toStdString();
    EXPECT_TRUE(toggle->hasState(QStringLiteral("checked")));
    ASSERT_TRUE(client.click(QStringLiteral("check box"), QStringLiteral("Automatic Meeting Detection")));
    ASSERT_TRUE(waitUntil([&] { return !d.app->settings().value(SettingsKeys::automaticMeetingDetection); }));
    ASSERT_TRUE(waitUntil([&] { return !detection->currentPrompt(); })) << "the prompt shown stays";

    // The microphone stops and starts again; the evaluation that follows finds a meeting yet prompts for nothing.
    d.fakes.microphoneUsage.change(false);
    d.fakes.microphoneUsage.change(true);
    test::await(detection->evaluateCurrentContext());
    EXPECT_FALSE(detection->currentPrompt());
}

// Remove takes an app (each copy of it) out of the stored ignored list; the last one takes the section with it.
TEST(MeetingSettingsDesktopTest, RemoveAnIgnoredApp)
{
    if (!inMeetingSettingsDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (MeetingSettingsDesktopTest.InAPrivateDesktop)";
    MeetingSettingsDesktop d;
    d.open([](OrvixApp& app) {
        app.settings().setValue(SettingsKeys::automaticMeetingDetectionIgnoredBundleIDs,
            QStringList{
                QStringLiteral("us.zoom.xos"), QStringLiteral("com.example.tool"), QStringLiteral("us.zoom.xos")});
    });
    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    ASSERT_TRUE(client.find(QStringLiteral("push button"), QStringLiteral("Remove Zoom")))
        << client.tree().toStdString();
    ASSERT_TRUE(client.act(QStringLiteral("push button"), QStringLiteral("Remove Zoom")));
    ASSERT_TRUE(waitUntil([&] {
        return d.app->settings().value(SettingsKeys::automaticMeetingDetectionIgnoredBundleIDs)
            == QStringList{QStringLiteral("com.example.tool")};
    }));
    ASSERT_TRUE(client.act(QStringLiteral("push button"), QStringLiteral("Remove Tool")));
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* section = meetingSettingsItem(d.window->contentItem(), "ignoredAppsSection");
        return d.app->settings().value(SettingsKeys::automaticMeetingDetectionIgnoredBundleIDs).isEmpty() && section
            && !section->isVisible();
    }));
}

namespace {

// The page's own rows as made so far: the names of the types whose rows exist and are shown.
QSet<QString> madeMeetingTemplateRows(QQuickItem* root)
{
    QSet<QString> names;
    if (!root)
        return names;
    const QString prefix = QStringLiteral("meetingTemplateRow-");
    if (root->objectName().startsWith(prefix) && root->isVisible())
        names.insert(root->objectName().mid(prefix.size()));
    for (QQuickItem* child : root->childItems())
        names.unite(madeMeetingTemplateRows(child));
    return names;
}

} // namespace

// With a hundred types the page makes the rows on its screen, not all of them; the wheel over the list brings every
// row in turn, down to the ignored apps below the last, and an edit of a type far down the list, reached so, is
// stored.
TEST(MeetingSettingsDesktopTest, AHundredTypesScrollIntoView)
{
    if (!inMeetingSettingsDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (MeetingSettingsDesktopTest.InAPrivateDesktop)";
    QStringList names;
    MeetingSettingsDesktop d;
    d.open([&names](OrvixApp& app) {
        QList<MeetingTypeDefinition> types = MeetingTypePalette::defaultMeetingTypes();
        for (int i = int(types.size()); i < 100; ++i) {
            MeetingTypeDefinition type = MeetingTypePalette::planningMeetingType();
            type.id = QStringLiteral("many-%1").arg(i);
            type.name = QStringLiteral("Planning %1").arg(i, 3, 10, QLatin1Char('0'));
            types.append(type);
        }
        for (const MeetingTypeDefinition& type : types)
            names.append(type.name);
        app.settings().setValue(SettingsKeys::meetingTypes, types);
        app.settings().setValue(
            SettingsKeys::automaticMeetingDetectionIgnoredBundleIDs, QStringList{QStringLiteral("us.zoom.xos")});
    });
    QQuickItem* scroller = meetingSettingsItem(d.window->contentItem(), "meetingTemplatesScroller");
    ASSERT_NE(scroller, nullptr);
    ASSERT_TRUE(waitUntil([&] { return scroller->property("count").toInt() == 100; }));
    ASSERT_TRUE(waitUntil([&] { return madeMeetingTemplateRows(d.window->contentItem()).contains(names.first()); }));
    const qsizetype madeFirst = madeMeetingTemplateRows(d.window->contentItem()).size();
    EXPECT_LT(madeFirst, 40) << "the rows below the page's end are made before they are scrolled to";

    // Notch by notch with the real wheel over the list until it stops moving at its end.
    const QPoint over = meetingSettingsScreenPoint(scroller, {scroller->width() / 2, scroller->height() / 2});
    ASSERT_TRUE(x11MovePointer(over.x(), over.y()));
    QSet<QString> seen = madeMeetingTemplateRows(d.window->contentItem());
    for (int notch = 0; notch < 400 && !scroller->property("atYEnd").toBool(); ++notch) {
        const qreal before = scroller->property("contentY").toReal();
        ASSERT_TRUE(x11SetButtonDown(5, true) && x11SetButtonDown(5, false));
        ASSERT_TRUE(waitUntil([&] { return scroller->property("contentY").toReal() != before; }))
            << "the wheel did not move the list at " << before;
        seen.unite(madeMeetingTemplateRows(d.window->contentItem()));
    }
    ASSERT_TRUE(scroller->property("atYEnd").toBool());
    for (const QString& name : names)
        EXPECT_TRUE(seen.contains(name)) << name.toStdString() << " never came into view";
    QQuickItem* ignored = meetingSettingsItem(d.window->contentItem(), "ignoredAppsSection");
    ASSERT_NE(ignored, nullptr);
    EXPECT_TRUE(ignored->isVisible());
    const QRectF ignoredInList = ignored->mapRectToItem(scroller, ignored->boundingRect());
    EXPECT_LE(ignoredInList.bottom(), scroller->height() + 0.5) << "the list's end shows the ignored apps whole";
    saveMeetingScreenshots(*d.app, d.window, QStringLiteral("meeting-settings-end"));

    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    ASSERT_TRUE(client.click(QStringLiteral("list item"), names.last())) << client.tree().toStdString();
    ASSERT_TRUE(waitUntil([&] { return d.host().isEditorPresented() && meetingEditorSheet(); }));
    QQuickWindow* sheet = meetingEditorSheet();
    ASSERT_TRUE(waitUntil([&] { return sheet->isExposed() && sheet->isActive(); }));
    EXPECT_EQ(d.host().editor()->name(), names.last());
    ASSERT_TRUE(
        client.setText(QStringLiteral("text"), QStringLiteral("Template name"), QStringLiteral("Last of many")));
    ASSERT_TRUE(waitUntil([&] { return d.host().editor()->name() == QStringLiteral("Last of many"); }));
    ASSERT_TRUE(client.click(QStringLiteral("push button"), QStringLiteral("Save")));
    ASSERT_TRUE(waitUntil([&] { return !d.host().isEditorPresented(); }));
    const QList<MeetingTypeDefinition> stored = d.app->settings().value(SettingsKeys::meetingTypes);
    ASSERT_EQ(stored.size(), 100);
    EXPECT_EQ(stored.last().name, QStringLiteral("Last of many"));
    EXPECT_TRUE(waitUntil([&] {
        return madeMeetingTemplateRows(d.window->contentItem()).contains(QStringLiteral("Last of many"));
    })) << "the list shows the stored name";
}

// A click on a row edits its type; its first section dragged by the grip below the second, with the real pointer,
// and moved back down and up through the grip's actions on the bus; Save stores the new order.
TEST(MeetingSettingsDesktopTest, ReorderSectionsByDrag)
{
    if (!inMeetingSettingsDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (MeetingSettingsDesktopTest.InAPrivateDesktop)";
    MeetingSettingsDesktop d;
    d.open();
    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    ASSERT_TRUE(client.click(QStringLiteral("list item"), QStringLiteral("General")));
    ASSERT_TRUE(waitUntil([&] { return d.host().isEditorPresented() && meetingEditorSheet(); }));
    QQuickWindow* sheet = meetingEditorSheet();
    ASSERT_TRUE(waitUntil([&] { return sheet->isExposed(); }));
    EXPECT_EQ(sheet->title(), QStringLiteral("Edit Meeting Template"));
    const QStringList before = editorSectionTitles(d.host());
    ASSERT_EQ(before.size(), 4);

    QQuickItem* first = meetingSettingsItem(sheet->contentItem(), "meetingTemplateSection-0");
    QQuickItem* second = meetingSettingsItem(sheet->contentItem(), "meetingTemplateSection-1");
    ASSERT_TRUE(first && second);
    QQuickItem* grip = meetingSettingsItem(first, "meetingTemplateSectionGrip");
    ASSERT_NE(grip, nullptr);
    const QPoint start = meetingSettingsScreenPoint(grip, grip->boundingRect().center());
    const QPoint target = meetingSettingsScreenPoint(second, {second->width() / 2, second->height() * 0.75});
    ASSERT_TRUE(x11MovePointer(start.x(), start.y()));
    ASSERT_TRUE(waitUntil([&] { return grip->parentItem() && first->property("isRowHovering").toBool(); }));
    ASSERT_TRUE(x11SetButtonDown(1, true));
    for (int step = 1; step <= 12; ++step)
        ASSERT_TRUE(x11MovePointer(start.x(), start.y() + (target.y() - start.y()) * step / 12));
    const QStringList dragged = {before[1], before[0], before[2], before[3]};
    ASSERT_TRUE(waitUntil([&] { return editorSectionTitles(d.host()) == dragged; }))
        << editorSectionTitles(d.host()).join(", ").toStdString();
    ASSERT_TRUE(x11SetButtonDown(1, false));

    // Down and up again by the grip's accessibility actions.
    const QString gripName = QStringLiteral("Reorder section ") + before[0];
    ASSERT_TRUE(client.act(QStringLiteral("push button"), gripName, QStringLiteral("Increase")));
    ASSERT_TRUE(waitUntil([&] { return editorSectionTitles(d.host()).indexOf(before[0]) == 2; }));
    ASSERT_TRUE(client.act(QStringLiteral("push button"), gripName, QStringLiteral("Decrease")));
    ASSERT_TRUE(waitUntil([&] { return editorSectionTitles(d.host()) == dragged; }));

    ASSERT_TRUE(client.click(QStringLiteral("push button"), QStringLiteral("Save")));
    ASSERT_TRUE(waitUntil([&] { return !d.host().isEditorPresented(); }));
    const QList<MeetingTypeDefinition> stored = d.app->settings().value(SettingsKeys::meetingTypes);
    const auto general = std::find_if(stored.begin(), stored.end(),
        [](const MeetingTypeDefinition& type) { return type.id == QStringLiteral("general"); });
    ASSERT_NE(general, stored.end());
    QStringList storedTitles;
    for (const auto& section : general->template_.structuredValue()->sections)
        storedTitles.append(section.title);
    EXPECT_EQ(storedTitles, dragged);
}

// A row's menu duplicates a type into a new draft named as a copy, saved with Return; a click on the copy edits it,
// Escape drops the edit; the copy's menu deletes it.
TEST(MeetingSettingsDesktopTest, EditDuplicateAndDelete)
{
    if (!inMeetingSettingsDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (MeetingSettingsDesktopTest.InAPrivateDesktop)";
    MeetingSettingsDesktop d;
    d.open();
    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    ASSERT_TRUE(client.find(QStringLiteral("list item"), QStringLiteral("General")));

    openMeetingTemplateMenu(d.window, QStringLiteral("General"));
    ASSERT_TRUE(client.click(QStringLiteral("menu item"), QStringLiteral("Duplicate")));
    ASSERT_TRUE(waitUntil([&] { return d.host().isEditorPresented() && meetingEditorSheet(); }));
    QQuickWindow* sheet = meetingEditorSheet();
    ASSERT_TRUE(waitUntil([&] { return sheet->isExposed() && sheet->isActive(); }));
    EXPECT_EQ(sheet->title(), QStringLiteral("New Meeting Template"));
    EXPECT_EQ(d.host().editor()->name(), QStringLiteral("General Copy"));
    ASSERT_TRUE(x11SetKeyDown(QStringLiteral("Return"), true) && x11SetKeyDown(QStringLiteral("Return"), false));
    ASSERT_TRUE(waitUntil([&] { return !d.host().isEditorPresented(); })) << "Return saves";
    EXPECT_TRUE(meetingTypeStored(*d.app, QStringLiteral("General Copy")));

    ASSERT_TRUE(client.click(QStringLiteral("list item"), QStringLiteral("General Copy")));
    ASSERT_TRUE(waitUntil([&] { return d.host().isEditorPresented() && meetingEditorSheet(); }));
    sheet = meetingEditorSheet();
    ASSERT_TRUE(waitUntil([&] { return sheet->isExposed() && sheet->isActive(); }));
    EXPECT_EQ(sheet->title(), QStringLiteral("Edit Meeting Template"));
    ASSERT_TRUE(client.setText(QStringLiteral("text"), QStringLiteral("Template name"), QStringLiteral("Renamed")));
    ASSERT_TRUE(x11SetKeyDown(QStringLiteral("Escape"), true) && x11SetKeyDown(QStringLiteral("Escape"), false));
    ASSERT_TRUE(waitUntil([&] { return !d.host().isEditorPresented(); })) << "Escape cancels";
    EXPECT_FALSE(meetingTypeStored(*d.app, QStringLiteral("Renamed"))) << "nothing is stored until Save";

    openMeetingTemplateMenu(d.window, QStringLiteral("General Copy"));
    ASSERT_TRUE(client.click(QStringLiteral("menu item"), QStringLiteral("Delete")));
    ASSERT_TRUE(waitUntil([&] { return !meetingTypeStored(*d.app, QStringLiteral("General Copy")); }));
}

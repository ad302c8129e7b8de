/*
 * Checks how the host turns the stored meeting types into sorted rows, and how edits, copies and
 * deletions made by row get back into the settings file. A typical test stores a list through the
 * settings, opens the editor on a row, changes the draft and saves it, then reads the file again
 * through separate stores. Rows are positions in the sorted list, not in the stored one, and they
 * shift when the types change, so a row is looked up by name just before it is used. The last
 * tests cover the detection switch, the ignored apps and the two layouts of the host.
 */
#include "meetings/MeetingSettingsTemplatesHost.h"

#include "InstalledApplications.h"
#include "TestSupport.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/FileUserDefaults.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Without sections given, the type gets one enabled section with both a title and a prompt, enough
// for the editor to accept its content.
MeetingTypeDefinition hostMeetingType(const QString& id, const QString& name,
    QList<MeetingTemplateSection> sections
    = {{QStringLiteral("s"), QStringLiteral("Topics"), QStringLiteral("List them"), true}})
{
    return {.id = id,
        .name = name,
        .icon = QStringLiteral("calendar"),
        .description = {},
        .template_ = MeetingTypeTemplate::structured({std::move(sections)})};
}

// The settings file of a temporary folder, read again through a second store as the next launch would.
struct MeetingHostFixture {
    // Each member is built from those above it, so their order matters; the folder comes first and
    // is removed last.
    test::TempDir dir;
    FileUserDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    FakeInstalledApplications applications;
    MeetingSettingsTemplatesHost host{settings, applications};

    // Writes through the same settings object the host was given, as a change made elsewhere in
    // the application would.
    void store(QList<MeetingTypeDefinition> types) { settings.setValue(SettingsKeys::meetingTypes, types); }
    // Fresh stores share no memory with the fixture's, so a change that was never written to the
    // file does not show up here.
    QList<MeetingTypeDefinition> storedOnDisk()
    {
        FileUserDefaults reread(dir.filePath(QStringLiteral("settings.json")));
        UbiquitousKeyValueStore cloudAgain;
        return Settings(reread, cloudAgain).value(SettingsKeys::meetingTypes);
    }
    // Uses the order of sortedMeetingTypes(), which is also the order of meetingTypeRows() and of
    // the row numbers the host's methods take.
    QStringList rowNames() const
    {
        QStringList names;
        for (const auto& type : host.sortedMeetingTypes())
            names.append(type.name);
        return names;
    }
    // The first row with exactly this name, or -1 when there is none. The result holds only until
    // the types next change.
    int rowOf(const QString& name) const { return int(rowNames().indexOf(name)); }
};

} // namespace

TEST(MeetingSettingsTemplatesHostTest, ListsGeneralFirstWhenMissingAndSortsByNameStably)
{
    MeetingHostFixture f;
    f.store({});
    EXPECT_EQ(f.rowNames(), QStringList{QStringLiteral("General")}) << "an empty list shows General alone";

    f.store({hostMeetingType("b", "standup"), hostMeetingType("c", "Alpha"), hostMeetingType("d", "Standup")});
    // Before sorting, the General that was not stored stands at the front of the list.
    EXPECT_EQ(f.host.displayedMeetingTypes().first().id, QStringLiteral("general"));
    // Case is ignored, so "standup" and "Standup" are equal and keep their stored order, b before
    // d. A plain comparison would put the capital first and turn them round.
    EXPECT_EQ(f.rowNames(), (QStringList{"Alpha", "General", "standup", "Standup"}));

    // Rows carry what the list shows.
    QList<MeetingTemplateSection> sections
        = {{"o", "Overview", "x", true}, {"r", "Risks", "y", false}, {"n", "Next Steps", "z", true}};
    MeetingTypeDefinition prompt = hostMeetingType("p", "Prompted");
    prompt.template_ = MeetingTypeTemplate::prompt("Write it");
    prompt.description = QStringLiteral("   ");
    f.store({hostMeetingType("o", "Outline", sections), hostMeetingType("off", "Off", {{"r", "Risks", "y", false}}),
        prompt});
    // Only the titles of enabled sections are joined: Risks is disabled and left out.
    EXPECT_EQ(MeetingSettingsTemplatesHost::subtitle(f.host.sortedMeetingTypes().at(f.rowOf("Outline"))),
        QStringLiteral("Overview \u2022 Next Steps"));
    // Its single section is disabled, which leaves no title to join, so a fixed text stands in.
    EXPECT_EQ(MeetingSettingsTemplatesHost::subtitle(f.host.sortedMeetingTypes().at(f.rowOf("Off"))),
        QStringLiteral("Structured template"));
    const QVariantMap promptRow = f.host.meetingTypeRows().at(f.rowOf("Prompted")).toMap();
    EXPECT_EQ(promptRow["subtitle"], QStringLiteral("Custom prompt"));
    EXPECT_FALSE(promptRow["showsDescription"].toBool()) << "a blank description shows no line";
    EXPECT_FALSE(f.host.meetingTypeRows().at(f.rowOf("General")).toMap()["canDelete"].toBool());
}

TEST(MeetingSettingsTemplatesHostTest, CopyNamesTakeTheFirstFreeCounter)
{
    MeetingHostFixture f;
    // For "Standup" the plain copy name and the one with 2 are taken, so the counter goes on to 3;
    // there is no "Standup Copy 1".
    f.store({hostMeetingType("a", "Standup"), hostMeetingType("b", "Standup Copy"),
        hostMeetingType("c", "Standup Copy 2"), hostMeetingType("d", "standup copy 3")});
    struct Case {
        QString source;
        QString copy;
    };
    const Case cases[] = {
        {"Standup", "Standup Copy 3"}, // names compare exactly: "standup copy 3" does not take it
        {"  Standup \n", "Standup Copy 3"},
        {"Standup Copy", "Standup Copy Copy"},
        {"General", "General Copy"}, // General is taken into account though it is not stored
        {"   ", "Untitled Template Copy"},
        {"Retro", "Retro Copy"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.host.duplicateTemplateName(c.source), c.copy) << c.source.toStdString();
}

TEST(MeetingSettingsTemplatesHostTest, SaveReplacesTheFirstOfItsIdOrAppendsAndWritesTheFile)
{
    MeetingHostFixture f;
    // Two entries share an id, so the test can tell a change of the first from a change of both.
    f.store({hostMeetingType("a", "Alpha"), hostMeetingType("twin", "Twin"), hostMeetingType("twin", "Twin again")});
    QSignalSpy changed(&f.host, &MeetingSettingsTemplatesHost::meetingTypesChanged);

    // Edit: replaces the first entry with that id only.
    f.host.presentTemplateEditor(f.rowOf("Twin"));
    ASSERT_TRUE(f.host.isEditorPresented());
    EXPECT_EQ(f.host.editor()->title(), QStringLiteral("Edit Meeting Template"));
    // The outer spaces are there to be trimmed by the save, as the stored name below shows.
    f.host.editor()->setName(QStringLiteral(" Twin edited "));
    ASSERT_TRUE(f.host.saveEditorDraft());
    EXPECT_FALSE(f.host.isEditorPresented());
    QList<MeetingTypeDefinition> stored = f.storedOnDisk();
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored[1].name, QStringLiteral("Twin edited"));
    EXPECT_EQ(stored[2].name, QStringLiteral("Twin again"));
    EXPECT_GE(changed.count(), 1);

    // New: appended at the end with a new id; General, never stored, is now offered from the stored list too.
    f.host.presentNewTemplateEditor();
    f.host.editor()->setName(QStringLiteral("Board"));
    ASSERT_TRUE(f.host.saveEditorDraft());
    stored = f.storedOnDisk();
    ASSERT_EQ(stored.size(), 4);
    EXPECT_EQ(stored.last().name, QStringLiteral("Board"));
    // The four sections come from the blank draft; the test sets nothing but the name.
    EXPECT_EQ(stored.last().template_.structuredValue()->sections.size(), 4);
    // The length of a UUID without braces: 32 hex digits and 4 hyphens.
    EXPECT_EQ(stored.last().id.size(), 36);

    // Editing General, which is not stored, appends it; from then on it is stored.
    f.host.presentTemplateEditor(f.rowOf("General"));
    f.host.editor()->setDescription(QStringLiteral("The fallback"));
    ASSERT_TRUE(f.host.saveEditorDraft());
    stored = f.storedOnDisk();
    EXPECT_EQ(stored.last().id, QStringLiteral("general"));
    // Once General is stored it takes the place of the one the host adds, so it is not listed
    // twice.
    EXPECT_EQ(f.rowNames().count(QStringLiteral("General")), 1);

    // A type deleted elsewhere while it was being edited comes back at the end.
    f.host.presentTemplateEditor(f.rowOf("Alpha"));
    // Alpha is the first stored entry, so mid(1) drops just that one while its draft is open. The
    // save then finds no entry with the id and appends the draft.
    f.store(stored.mid(1));
    ASSERT_TRUE(f.host.saveEditorDraft());
    EXPECT_EQ(f.storedOnDisk().last().id, QStringLiteral("a"));
}

// The rows are read once and kept; a change of the types here, through the editor, or in another process's
// settings file is what the next read shows.
TEST(MeetingSettingsTemplatesHostTest, RowsKeptBetweenReadsFollowEveryChangeOfTheTypes)
{
    MeetingHostFixture f;
    f.store({hostMeetingType("a", "Alpha"), hostMeetingType("b", "Beta")});
    ASSERT_EQ(f.rowNames(), (QStringList{"Alpha", "Beta", "General"}));
    // Two reads with no change between them give equal rows.
    EXPECT_EQ(f.host.meetingTypeRows(), f.host.meetingTypeRows());

    f.store({hostMeetingType("b", "Beta"), hostMeetingType("c", "Gamma")});
    EXPECT_EQ(f.rowNames(), (QStringList{"Beta", "Gamma", "General"})) << "a write through these settings";

    f.host.presentTemplateEditor(f.rowOf("Gamma"));
    f.host.editor()->setName(QStringLiteral("Delta"));
    ASSERT_TRUE(f.host.saveEditorDraft());
    EXPECT_EQ(f.host.meetingTypeRows().at(f.rowOf("Delta")).toMap()["name"], QStringLiteral("Delta"))
        << "the editor's save";

    // Set up before the other store writes, so the announcement cannot be missed.
    QSignalSpy changed(&f.host, &MeetingSettingsTemplatesHost::meetingTypesChanged);
    FileUserDefaults elsewhere(f.dir.filePath(QStringLiteral("settings.json")));
    UbiquitousKeyValueStore cloudElsewhere;
    Settings(elsewhere, cloudElsewhere).setValue(SettingsKeys::meetingTypes, {hostMeetingType("z", "Zeta")});
    ASSERT_TRUE(test::waitUntil([&] { return changed.count() > 0; }))
        << "the settings file's watcher announces another process's write";
    // The other write replaces the whole list: Beta and Delta are gone, and General is there again
    // without being stored.
    EXPECT_EQ(f.rowNames(), (QStringList{"General", "Zeta"}));
    EXPECT_EQ(f.host.meetingTypeRows().size(), 2);
    f.host.presentTemplateEditor(f.rowOf("Zeta"));
    EXPECT_EQ(f.host.editor()->name(), QStringLiteral("Zeta")) << "a row's position names the type it shows";
}

TEST(MeetingSettingsTemplatesHostTest, RefusedSavesAndCancelsWriteNothing)
{
    MeetingHostFixture f;
    f.store({hostMeetingType("a", "Alpha")});
    // What every refused or cancelled edit below must leave on disk.
    const QList<MeetingTypeDefinition> before = f.storedOnDisk();
    struct Case {
        const char* name;
        std::function<void(MeetingTemplateEditor&)> change;
    };
    // Each change spoils one thing only. The second case shows that the clash test trims, ignores
    // case and counts General although it is not stored.
    const Case cases[] = {
        {"blank name", [](MeetingTemplateEditor& e) { e.setName(QStringLiteral(" \n ")); }},
        {"another type's name", [](MeetingTemplateEditor& e) { e.setName(QStringLiteral("general ")); }},
        {"blank prompt",
            [](MeetingTemplateEditor& e) {
                // A good name, so that only the empty prompt can be the reason for refusing.
                e.setName(QStringLiteral("Ok"));
                e.setTemplateStyle(QStringLiteral("prompt"));
            }},
        {"incomplete sections",
            [](MeetingTemplateEditor& e) {
                e.setName(QStringLiteral("Ok"));
                // The titles stay, but a section without a prompt is incomplete, so not one valid
                // section is left.
                for (int row = 0; row < e.sections()->count(); ++row)
                    e.setSectionPrompt(row, QStringLiteral("  "));
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sheet of the case before is still open; presenting again starts over with a new
        // draft.
        f.host.presentNewTemplateEditor();
        c.change(*f.host.editor());
        EXPECT_TRUE(f.host.editor()->isSaveDisabled());
        EXPECT_FALSE(f.host.saveEditorDraft());
        EXPECT_TRUE(f.host.isEditorPresented()) << "the sheet stays open";
        EXPECT_EQ(f.storedOnDisk(), before);
    }
    // Renaming a type to its own name in other letters is no clash.
    f.host.presentTemplateEditor(f.rowOf("Alpha"));
    f.host.editor()->setName(QStringLiteral("ALPHA"));
    EXPECT_FALSE(f.host.editor()->isSaveDisabled());

    // A duplicate, cancelled, leaves no trace; a duplicate of General becomes a new, deletable type.
    f.host.presentDuplicateTemplateEditor(f.rowOf("General"));
    // The duplicate counts as new: its save adds a type and does not overwrite the one it was made
    // from.
    EXPECT_TRUE(f.host.editor()->isNew());
    EXPECT_EQ(f.host.editor()->name(), QStringLiteral("General Copy"));
    f.host.cancelEditor();
    EXPECT_FALSE(f.host.isEditorPresented());
    EXPECT_EQ(f.storedOnDisk(), before);
    f.host.presentDuplicateTemplateEditor(f.rowOf("General"));
    ASSERT_TRUE(f.host.saveEditorDraft());
    // What bars deletion is the id of General; the copy has one of its own.
    EXPECT_TRUE(f.host.canDeleteTemplate(f.rowOf("General Copy")));
}

TEST(MeetingSettingsTemplatesHostTest, DeleteRemovesEveryEntryOfTheIdButNeverGeneral)
{
    MeetingHostFixture f;
    f.store({hostMeetingType("general", "General"), hostMeetingType("twin", "Twin"), hostMeetingType("a", "Alpha"),
        hostMeetingType("twin", "Twin again")});
    EXPECT_FALSE(f.host.canDeleteTemplate(f.rowOf("General")));
    // Called although canDeleteTemplate() says no: the refusal must be in the deletion itself and
    // not only in the button's state.
    f.host.deleteTemplate(f.rowOf("General"));
    EXPECT_EQ(f.storedOnDisk().size(), 4);

    // One row is given, but both entries with the id "twin" go, unlike a save, which replaces only
    // the first.
    f.host.deleteTemplate(f.rowOf("Twin"));
    const QList<MeetingTypeDefinition> stored = f.storedOnDisk();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].id, QStringLiteral("general"));
    EXPECT_EQ(stored[1].id, QStringLiteral("a"));
    f.host.deleteTemplate(99); // a stale row does nothing
    EXPECT_EQ(f.storedOnDisk().size(), 2);
}

TEST(MeetingSettingsTemplatesHostTest, DetectionSwitchAndIgnoredApps)
{
    MeetingHostFixture f;
    QSignalSpy switched(&f.host, &MeetingSettingsTemplatesHost::automaticMeetingDetectionChanged);
    // Nothing has been stored yet, so this is the setting's default.
    EXPECT_TRUE(f.host.automaticMeetingDetection());
    f.host.setAutomaticMeetingDetection(false);
    EXPECT_FALSE(f.settings.value(SettingsKeys::automaticMeetingDetection));
    EXPECT_EQ(switched.count(), 1);
    f.settings.setValue(SettingsKeys::automaticMeetingDetection, true); // elsewhere
    // One signal for the host's own setter and one for the write through the settings: the host
    // follows the setting, not just its own calls.
    EXPECT_EQ(switched.count(), 2);

    EXPECT_TRUE(f.host.ignoredAppRows().isEmpty());
    // Only this app has a location and an icon in the fake; the other two ids stand for apps that
    // are not installed.
    f.applications.locations.insert(QStringLiteral("us.zoom.xos"), QStringLiteral("/apps/zoom.desktop"));
    f.applications.icons.insert(QStringLiteral("us.zoom.xos"), QStringLiteral("/icons/zoom.png"));
    QSignalSpy ignoredChanged(&f.host, &MeetingSettingsTemplatesHost::ignoredAppsChanged);
    f.settings.setValue(SettingsKeys::automaticMeetingDetectionIgnoredBundleIDs,
        QStringList{"us.zoom.xos", "com.example.tool", "com.microsoft.teams", "us.zoom.xos"});
    EXPECT_EQ(ignoredChanged.count(), 1);

    const QVariantList rows = f.host.ignoredAppRows();
    QStringList names;
    for (const QVariant& row : rows)
        names.append(row.toMap()["displayName"].toString());
    // Rows are sorted by display name, not by id or stored order. "com.example.tool" becomes
    // "Tool", the last part of its id with a capital, and the id stored twice gives two rows.
    EXPECT_EQ(names, (QStringList{"Microsoft Teams", "Tool", "Zoom", "Zoom"}));
    // The icon's path is turned into a file URL, the form a QML image takes for a local file.
    EXPECT_EQ(rows[2].toMap()["iconSource"], QStringLiteral("file:///icons/zoom.png"));
    EXPECT_EQ(rows[1].toMap()["iconSource"], QString()) << "an app not installed gets the placeholder";

    f.host.removeIgnoredBundleID(QStringLiteral("us.zoom.xos"));
    EXPECT_EQ(f.settings.value(SettingsKeys::automaticMeetingDetectionIgnoredBundleIDs),
        (QStringList{"com.example.tool", "com.microsoft.teams"}))
        << "every copy goes, the rest keep their order";
    f.host.removeIgnoredBundleID(QStringLiteral("com.example.tool"));
    f.host.removeIgnoredBundleID(QStringLiteral("com.microsoft.teams"));
    EXPECT_TRUE(f.host.ignoredAppRows().isEmpty());
}

TEST(MeetingSettingsTemplatesHostTest, ConfigurationsOfThePageAndTheModeSection)
{
    const auto page = MeetingSettingsTemplatesHost::Configuration::meetingSettingsPage();
    // Joined with && here and with || for the section below, so a single wrong flag fails the line
    // without telling which.
    EXPECT_TRUE(page.usesScrollView && page.showsAutomaticMeetingDetection && page.showsTemplatesHeader);
    EXPECT_EQ(page.templatesContentPadding, 20);
    EXPECT_FALSE(page.externalHeader);
    const auto section = MeetingSettingsTemplatesHost::Configuration::meetingModeSection();
    EXPECT_FALSE(section.usesScrollView || section.showsAutomaticMeetingDetection || section.showsBackgroundMaterial);
    // An ASSERT, because the header is dereferenced on the next line.
    ASSERT_TRUE(section.externalHeader);
    EXPECT_EQ(section.externalHeader->title, QStringLiteral("Meeting Templates"));
}

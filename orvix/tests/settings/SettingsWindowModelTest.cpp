/*
 * Checks the settings window's model with fakes in place of the platform, the global input and the
 * keyboard grabber. Sections are known by their title text: fromRawValue and selectSection want
 * the exact title, while sectionNamed is the lenient reader for links. openSection and reset work
 * as a pair, since a section asked for before the screen starts is kept until the next reset takes
 * it. Tests that need a model build a fixture of their own, so no selection carries over.
 */
#include "settings/SettingsWindowModel.h"

#include "FakePlatform.h"
#include "GlobalInputEvents.h"
#include "KeyboardGrab.h"
#include "capture/InputDeviceSelection.h"
#include "logging/TelegramFeedbackService.h"
#include "notifications/ToastManager.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// The order of the members matters: C++ builds them as declared and destroys them in reverse, so
// model comes last because it is given the members above it. In the same way devices needs fakes,
// and feedback needs session. The footer test depends on appVersion and documentationHost being
// left at their defaults.
struct SettingsWindowFixture {
    test::FakePlatform fakes;
    FakeGlobalInputEvents input;
    FakeKeyboardGrabber grabber;
    ToastManager toasts;
    InputDeviceSelection devices{fakes.inputDevices, fakes.settings};
    QNetworkAccessManager session;
    TelegramFeedbackService feedback{session, QString(), QString()};
    SettingsWindowModel model{{.settings = fakes.settings,
        .input = input,
        .grabber = grabber,
        .toasts = toasts,
        .launchAtLogin = fakes.launchAtLogin,
        .updater = fakes.updater,
        .feedback = feedback,
        .urlOpener = fakes.urlOpener,
        .inputDevices = devices,
        .appVersion = {},
        .documentationHost = {}}};
};

} // namespace

TEST(SettingsWindowModelTest, SectionsComeFromTheirExactTitlesOnly)
{
    // The match is on the whole title and its case: "audio & mic" fails on case and "Audio" is
    // only a prefix, so both give nullopt and not the nearest section.
    const struct {
        const char* raw;
        std::optional<SettingsSection> section;
    } cases[] = {
        {"General", SettingsSection::general},
        {"Audio & Mic", SettingsSection::audioMic},
        {"Shortcuts", SettingsSection::shortcuts},
        {"Advanced", SettingsSection::advanced},
        {"audio & mic", std::nullopt},
        {"", std::nullopt},
        {"Audio", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SettingsSection::fromRawValue(QString::fromUtf8(c.raw)), c.section) << c.raw;
}

TEST(SettingsWindowModelTest, SidebarListsTheSectionsInOrderAndOnlyTwoSwitchToAFilledSymbol)
{
    SettingsWindowFixture f;
    SettingsWindowModel& model = f.model;
    const QVariantList rows = model.sections();
    // An ASSERT, because rows.at(2) further down would be out of range if the list were too short.
    ASSERT_EQ(rows.size(), 4);
    QStringList titles, switching;
    for (const QVariant& row : rows) {
        const QVariantMap map = row.toMap();
        titles << map.value("title").toString();
        // A row that keeps its symbol when selected adds nothing here, so the list holds just the
        // switching rows, in sidebar order.
        if (map.value("icon") != map.value("selectedIcon"))
            switching << map.value("selectedIcon").toString();
    }
    EXPECT_EQ(titles, (QStringList{"General", "Audio & Mic", "Shortcuts", "Advanced"}));
    EXPECT_EQ(switching, (QStringList{"mic.fill", "gearshape.2.fill"}));
    EXPECT_EQ(rows.at(2).toMap().value("icon"), "keyboard") << "a keyboard, not another desktop's key";
}

TEST(SettingsWindowModelTest, SelectingChangesThePageOnceAndIgnoresUnknownOrRepeatedSections)
{
    SettingsWindowFixture f;
    SettingsWindowModel& model = f.model;
    QSignalSpy changes(&model, &SettingsWindowModel::selectedSectionChanged);
    EXPECT_EQ(model.selectedSectionRaw(), "General");
    EXPECT_EQ(model.selectedPage(), "GeneralSettingsView.qml");

    model.selectSection(QStringLiteral("Advanced"));
    EXPECT_EQ(model.selectedPage(), "AdvancedSettingsSection.qml");
    // Neither call notifies: the first names the section already selected, and the second matches
    // no title because of its small "a". The count of 1 comes from the move from General to
    // Advanced.
    model.selectSection(QStringLiteral("Advanced"));
    model.selectSection(QStringLiteral("advanced"));
    EXPECT_EQ(changes.size(), 1);

    // With no section waiting, reset goes back to General. Coming from Advanced that is a real
    // change, so it notifies as well.
    model.reset();
    EXPECT_EQ(model.selectedSection(), SettingsSection::general);
    EXPECT_EQ(changes.size(), 2);
}

TEST(SettingsWindowModelTest, ALinksSectionIsWhereTheScreenStartsOrIsSelectedAtOnce)
{
    // A leading space and a different case are accepted, but the comparison is still with titles:
    // "audioMic", the enumerator's spelling, finds nothing.
    EXPECT_EQ(SettingsWindowModel::sectionNamed(" advanced"), SettingsSection::advanced);
    EXPECT_EQ(SettingsWindowModel::sectionNamed("AUDIO & MIC"), SettingsSection::audioMic);
    EXPECT_EQ(SettingsWindowModel::sectionNamed("audioMic"), std::nullopt);
    EXPECT_EQ(SettingsWindowModel::sectionNamed(""), std::nullopt);

    SettingsWindowFixture f;
    // The flag says whether the screen is already shown. With false the section is only stored,
    // and the first reset uses it up, so the second one falls back to General.
    f.model.openSection(SettingsSection::shortcuts, false);
    EXPECT_EQ(f.model.selectedSection(), SettingsSection::general) << "nothing changes until the screen starts";
    f.model.reset();
    EXPECT_EQ(f.model.selectedSection(), SettingsSection::shortcuts);
    f.model.reset();
    EXPECT_EQ(f.model.selectedSection(), SettingsSection::general) << "only the next start";
    // With true the section is selected at once and nothing is stored for later.
    f.model.openSection(SettingsSection::advanced, true);
    EXPECT_EQ(f.model.selectedSection(), SettingsSection::advanced);
    f.model.reset();
    EXPECT_EQ(f.model.selectedSection(), SettingsSection::general) << "a shown screen keeps no start section";
}

TEST(SettingsWindowModelTest, FooterShowsUnknownForAMissingVersionAndLinksDocumentationOnlyWithAHost)
{
    SettingsWindowFixture f;
    EXPECT_EQ(f.model.appVersion(), "Unknown");
    EXPECT_TRUE(f.model.documentationUrl().isEmpty());
    f.model.openDocumentation();
    EXPECT_TRUE(f.fakes.urlOpener.opened.isEmpty());

    const struct {
        const char* host;
        const char* url;
    } cases[] = {
        {"https://docs.example.org", "https://docs.example.org/docs/troubleshooting/common-issues"},
        {"https://example.org/help/", "https://example.org/help/docs/troubleshooting/common-issues"},
        {"docs.example.org", ""},
        {"file:///etc", ""},
        {"  ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SettingsWindowModel::documentationUrl(QString::fromUtf8(c.host)).toString(), QString::fromUtf8(c.url))
            << c.host;
}

/*
 * Drives the general settings model over a fake platform, a fake login item and a toast manager,
 * and checks both what the page shows and what ends up stored. Calls go in through the model's own
 * methods, and the results are read back from the settings store as well as from the model. Some
 * tests write to the store or the login item directly instead, which plays the part of a change
 * made elsewhere that the model has to pick up. Each test builds its own fakes, so no stored value
 * or write count carries over.
 */
#include "settings/GeneralSettingsModel.h"

#include "ApplicationUpdater.h"
#include "FakePlatform.h"
#include "LaunchAtLogin.h"
#include "notifications/ToastManager.h"
#include "settings/SettingsKeys.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// A login item that counts its changes and can refuse them.
class GeneralTestLoginItem final : public LaunchAtLogin {
public:
    bool enabled = false;
    bool refuses = false;
    // Counts attempts, refused ones included, because the increment comes before the refusal
    // check. That lets a test tell "not called" from "called without effect".
    int writes = 0;
    bool isEnabled() const override { return enabled; }
    bool setEnabled(bool value) override
    {
        ++writes;
        // A refusal leaves enabled as it was, so whoever reads the item afterwards gets the real
        // state and not the requested one.
        if (refuses)
            return false;
        enabled = value;
        return true;
    }
};

// The model works on these very objects, which is how a test can change one later and see the
// effect. The fixture therefore has to outlive the model; the tests declare it first, so it is
// destroyed last.
struct GeneralFixture {
    test::FakePlatform fakes;
    GeneralTestLoginItem login;
    ToastManager toasts;
    // Building is left to the test so that it can prepare the fakes first. The login item test,
    // for example, enables the item before the model exists.
    std::unique_ptr<GeneralSettingsModel> make()
    {
        return std::make_unique<GeneralSettingsModel>(GeneralSettingsModel::Services{
            .settings = fakes.settings, .launchAtLogin = login, .updater = fakes.updater, .toasts = toasts});
    }
};

} // namespace

TEST(GeneralSettingsModelTest, TheStoredLanguagePairSelectsAnEntryWithoutWritingAnything)
{
    // With nothing stored the selection is English. The flag wins over a stored language, so "fr"
    // with true gives "auto", and an id outside the table also gives "auto", not English.
    const struct {
        std::optional<QString> language;
        bool autoDetect;
        QString selected;
    } cases[] = {
        {std::nullopt, false, "en"},
        {QStringLiteral("fr"), true, "auto"},
        {QStringLiteral("auto"), false, "auto"},
        {QStringLiteral("xx-unknown"), false, "auto"},
        {QStringLiteral("es"), false, "es"},
    };
    for (const auto& c : cases) {
        GeneralFixture f;
        // A null optional leaves the key without a value. The last check of the loop compares
        // against that, so a model that stored its default "en" while being built would fail the
        // first row.
        f.fakes.settings.setValue(SettingsKeys::transcriptionLanguage, c.language);
        f.fakes.settings.setValue(SettingsKeys::autoDetectLanguage, c.autoDetect);
        const auto model = f.make();
        EXPECT_EQ(model->selectedLanguage(), c.selected) << c.language.value_or("none").toStdString();
        EXPECT_EQ(f.fakes.settings.value(SettingsKeys::transcriptionLanguage), c.language) << "nothing written";
    }
}

TEST(GeneralSettingsModelTest, ChoosingALanguageStoresItsIdAndWhetherItIsAutoDetect)
{
    GeneralFixture f;
    const auto model = f.make();
    // The order matters: "auto" in the middle turns the flag on and "en-GB" has to turn it off
    // again, so a flag that was only ever set would fail the last row.
    const struct {
        const char* id;
        bool autoDetect;
    } choices[] = {{"es", false}, {"auto", true}, {"en-GB", false}};
    for (const auto& c : choices) {
        model->chooseLanguage(QString::fromLatin1(c.id));
        EXPECT_EQ(f.fakes.settings.value(SettingsKeys::transcriptionLanguage), QString::fromLatin1(c.id));
        EXPECT_EQ(f.fakes.settings.value(SettingsKeys::autoDetectLanguage), c.autoDetect) << c.id;
        EXPECT_EQ(model->selectedLanguage(), QString::fromLatin1(c.id));
    }
    // An id outside the table is ignored, and the last good choice stays selected.
    model->chooseLanguage(QStringLiteral("not-a-language"));
    EXPECT_EQ(model->selectedLanguage(), "en-GB");

    // The menu's first entries read as the user sees them.
    const QVariantList languages = model->languages();
    // Ends the test here if the list is too short for the indexed read below.
    ASSERT_GE(languages.size(), 3);
    EXPECT_EQ(languages[0].toMap().value("title"), "Auto-detect");
    QStringList titles;
    for (const QVariant& row : languages)
        titles << row.toMap().value("title").toString();
    EXPECT_TRUE(titles.contains("English"));
    EXPECT_TRUE(titles.contains("Spanish (Español)"));
}

// The languages the user speaks: shown with Auto-detect, kept in the order added, each once, only languages of
// the table; what is added leaves the choices, and a change from elsewhere reaches the page.
TEST(GeneralSettingsModelTest, TheLanguagesTheUserSpeaksAreAddedOnceInOrderAndRemoved)
{
    GeneralFixture f;
    const auto model = f.make();
    // Reduces rows to their ids, so that order and membership can be compared as plain string
    // lists.
    const auto ids = [](const QVariantList& rows) {
        QStringList result;
        for (const QVariant& row : rows)
            result << row.toMap().value("id").toString();
        return result;
    };
    EXPECT_FALSE(model->showsSpokenLanguages());
    model->chooseLanguage(QStringLiteral("auto"));
    EXPECT_TRUE(model->showsSpokenLanguages());
    // Taken before anything is added, so the three additions below must leave exactly three fewer
    // choices.
    const qsizetype choices = model->spokenLanguageChoices().size();
    EXPECT_FALSE(ids(model->spokenLanguageChoices()).contains("auto"));

    QSignalSpy changed(model.get(), &GeneralSettingsModel::spokenLanguagesChanged);
    // Six ids are offered and three are kept: the second "es" is a duplicate, "auto" is no
    // language to speak and "not-a-language" is not in the table. The signal count of 3 shows that
    // the ignored ones do not announce a change.
    for (const char* id : {"es", "en", "es", "auto", "not-a-language", "ca"})
        model->addSpokenLanguage(QString::fromLatin1(id));
    EXPECT_EQ(f.fakes.settings.value(SettingsKeys::spokenLanguages), (QStringList{"es", "en", "ca"}));
    EXPECT_EQ(ids(model->spokenLanguages()), (QStringList{"es", "en", "ca"}));
    EXPECT_EQ(model->spokenLanguages().first().toMap().value("title"), "Spanish (Español)");
    EXPECT_EQ(model->spokenLanguageChoices().size(), choices - 3);
    EXPECT_FALSE(ids(model->spokenLanguageChoices()).contains("es"));
    EXPECT_EQ(changed.count(), 3);

    model->removeSpokenLanguage(QStringLiteral("en"));
    // "fr" was never added, so removing it must not signal. The count goes from 3 to 4 for "en"
    // and to 5 for the direct write to the store below.
    model->removeSpokenLanguage(QStringLiteral("fr"));
    EXPECT_EQ(f.fakes.settings.value(SettingsKeys::spokenLanguages), (QStringList{"es", "ca"}));
    f.fakes.settings.setValue(SettingsKeys::spokenLanguages, QStringList{"de"});
    EXPECT_EQ(ids(model->spokenLanguages()), (QStringList{"de"}));
    EXPECT_EQ(changed.count(), 5);
}

// A language the default on-device model does not recognise: the note says so with the multilingual model's
// size, and its button downloads it; a model that stands in, or one that recognises the language, offers nothing.
TEST(GeneralSettingsModelTest, ALanguageTheModelCannotRecogniseOffersTheMultilingualModelWithItsSize)
{
    GeneralFixture f;
    // The callbacks capture this and the download list by reference. The test can so change the
    // answer after the model is built, and both have to be declared before the model to outlive
    // it.
    std::optional<LocalTranscriptionModelId> standIn;
    QList<LocalTranscriptionModelId> downloads;
    // Built by hand because make() leaves these last three callbacks unset.
    GeneralSettingsModel model({.settings = f.fakes.settings,
        .launchAtLogin = f.login,
        .updater = f.fakes.updater,
        .toasts = f.toasts,
        .onDeviceModel
        = [] { return std::optional(LocalTranscriptionModelId(LocalTranscriptionModelId::whisperBaseEnglish)); },
        .languageStandIn = [&standIn](const QString&) { return standIn; },
        .startDownload = [&downloads](LocalTranscriptionModelId id) { downloads.append(id); }});
    EXPECT_TRUE(model.offeredModel().isEmpty()) << "English is recognised";
    model.chooseLanguage(QStringLiteral("es"));
    EXPECT_EQ(model.languageNote(),
        "Whisper Base (English) recognises English only; Spanish needs Whisper Base (Multilingual), a 293 MB "
        "download.");
    EXPECT_EQ(model.offeredModel(), "openai/whisper-base");
    EXPECT_EQ(model.offerTitle(), "Download Whisper Base (Multilingual)");
    model.downloadOfferedModel();
    EXPECT_EQ(downloads, (QList<LocalTranscriptionModelId>{LocalTranscriptionModelId::whisperBase}));

    standIn = LocalTranscriptionModelId::whisperTiny;
    // Changing the captured variable notifies nobody; appear() plays the page being shown again,
    // after which the offer has to be gone.
    model.appear();
    EXPECT_TRUE(model.offeredModel().isEmpty());
    // Without an offer the call must do nothing, so the list keeps its one earlier entry.
    model.downloadOfferedModel();
    EXPECT_EQ(downloads.size(), 1);
}

TEST(GeneralSettingsModelTest, AppearanceAndExportSwitchesWriteTheirKeysAndFollowThem)
{
    GeneralFixture f;
    const auto model = f.make();
    // Four changes are expected: the recorder's visibility, the colour scheme, the taskbar switch
    // and the direct write at the end. The final check is a lower bound, so a change that signals
    // more than once still passes.
    QSignalSpy changes(model.get(), &GeneralSettingsModel::settingsChanged);
    model->setRecorderVisibility(QStringLiteral("alwaysHide"));
    EXPECT_EQ(f.fakes.settings.value(SettingsKeys::miniRecorderVisibility), MiniRecorderVisibility::alwaysHide);
    EXPECT_EQ(model->recorderVisibilityCaption(), "Always Hidden");

    model->setColorScheme(QStringLiteral("dark"));
    EXPECT_EQ(f.fakes.settings.value(SettingsKeys::userColorSchemeMacOS), "dark");
    // Matching is case-sensitive, so this is refused and the earlier "dark" stays.
    model->setColorScheme(QStringLiteral("Dark"));
    EXPECT_EQ(model->colorScheme(), "dark") << "only the three raw values are stored";

    // The stored key has the opposite sense: showing false is written as hiding true.
    model->setShowInTaskbar(false);
    EXPECT_TRUE(f.fakes.settings.value(SettingsKeys::hideDockIconMacOS));
    EXPECT_FALSE(model->showInTaskbar());

    f.fakes.settings.setValue(SettingsKeys::transcriptionStorageEnabled, false);
    EXPECT_FALSE(model->automaticExport()) << "a change made elsewhere shows at once";
    EXPECT_GE(changes.size(), 4);
}

TEST(GeneralSettingsModelTest, LocationSummarySaysWhereFilesGo)
{
    // The path decides, not the bookmark. A bookmark without a path still reads as no folder, and
    // the application data path without a bookmark is named as the default instead of being
    // spelled out.
    const struct {
        std::optional<QString> path;
        std::optional<QByteArray> bookmark;
        QString summary;
    } cases[] = {
        {QStringLiteral("/home/u/Notes"), QByteArray("grant"), "/home/u/Notes"},
        {QStringLiteral("/home/u/.local/share/Orvix"), std::nullopt, "Default location (application data folder)"},
        {std::nullopt, QByteArray("grant"), "No folder selected"},
        {std::nullopt, std::nullopt, "No folder selected"},
    };
    for (const auto& c : cases) {
        test::FakePlatform fakes;
        fakes.settings.setValue(SettingsKeys::transcriptionStorageFolderPath, c.path);
        fakes.settings.setValue(SettingsKeys::transcriptionStorageFolderBookmark, c.bookmark);
        EXPECT_EQ(GeneralSettingsModel::locationSummary(fakes.settings), c.summary);
    }
}

TEST(GeneralSettingsModelTest, TheLoginItemIsReadOnEachAppearanceAndChangedOnlyOnAFlip)
{
    GeneralFixture f;
    f.login.enabled = true;
    const auto model = f.make();
    EXPECT_TRUE(model->launchAtLogin());
    EXPECT_EQ(f.login.writes, 0) << "nothing is written when the page appears";

    model->setLaunchAtLogin(true);
    EXPECT_EQ(f.login.writes, 0) << "no flip, no write";
    model->setLaunchAtLogin(false);
    EXPECT_EQ(f.login.writes, 1);
    EXPECT_FALSE(model->launchAtLogin());

    // Removed elsewhere while the page was away: the next appearance shows it.
    f.login.enabled = true;
    model->appear();
    EXPECT_TRUE(model->launchAtLogin());

    // A refusal says so and the switch shows the real registration.
    f.login.refuses = true;
    QSignalSpy switchChanges(model.get(), &GeneralSettingsModel::launchAtLoginChanged);
    // The item is on, so this is a real flip and reaches setEnabled(), which refuses. enabled
    // stays true, and the model has to go back to showing true.
    model->setLaunchAtLogin(false);
    EXPECT_TRUE(model->launchAtLogin());
    EXPECT_EQ(f.toasts.message(), "Couldn't change the login item.");
    EXPECT_TRUE(f.toasts.showToast());
}

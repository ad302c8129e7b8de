#include "modes/ModeModelSelection.h"
#include "modes/ModeSettingsSection.h"

#include "TestSupport.h"
#include "dictation/DelayScheduler.h"
#include "files/RecordingsStoreFixture.h"
#include "notifications/ToastManager.h"
#include "providers/OnDeviceLanguageModelSupport.h"
#include "settings/SettingsKeys.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

AIModel speechModel(const QString& id, const QString& name, ModelAccessType access = ModelAccessType::serverMediated,
    bool diarization = false, bool streaming = false, std::optional<QString> custom = std::nullopt)
{
    return TranscriptionModel{.id = id,
        .displayName = name,
        .provider = AIProvider::deepgram,
        .accessType = access,
        .customModelId = std::move(custom),
        .supportsStreaming = streaming,
        .supportsDiarization = diarization};
}

AIModel languageModel(const QString& id, const QString& name, ModelAccessType access = ModelAccessType::serverMediated)
{
    return LLMModel{.id = id, .displayName = name, .provider = AIProvider::openai, .accessType = access};
}

AIModel localParakeet()
{
    return speechModel(LocalTranscriptionModelId(LocalTranscriptionModelId::whisperBase).rawValue(),
        QStringLiteral("Parakeet v3"), ModelAccessType::local);
}

// A section over a catalogue the test sets, the on-device models' snapshots, a fake clock and the toasts.
struct SectionFixture {
    test::RecordingsStoreFixture store;
    ToastManager toasts;
    ManualDelayScheduler scheduler;
    StaticOnDeviceSpeechModelManager localModels;
    QList<AIModel> stt{AIModel::defaultSTTModel(),
        speechModel("nova", "Nova", ModelAccessType::serverMediated, true, true), speechModel("plain", "Plain")};
    QList<AIModel> llm{AIModel::defaultLLMModel(), languageModel("gpt", "GPT")};
    QList<LocalTranscriptionModelId> downloads;
    std::function<QCoro::Task<ModeCompletionCommandService::CommandExecutionResult>(QString)> test;
    // What the AI settings say a job runs on; none: the section's own rule.
    std::function<std::optional<AIModel>(AIModelType, const ModelConfig&)> inUse;
    std::unique_ptr<ModeSettingsSection> section = make();

    std::unique_ptr<ModeSettingsSection> make()
    {
        return std::make_unique<ModeSettingsSection>(
            ModeSettingsSection::Dependencies{
                .models = {.transcriptionModels = [this] { return stt; },
                    .languageModels = [this] { return llm; },
                    .settings = store.settings,
                    .localModels = localModels,
                    .scheduler = scheduler,
                    .startDownload = [this](LocalTranscriptionModelId id) { downloads << id; },
                    .screen = {},
                    .modelInUse = inUse},
                .toasts = toasts,
                .testCommand = [this](QString command) { return test(std::move(command)); },
                .loginShell = QStringLiteral("/bin/sh"),
                .locale = QLocale(QLocale::English, QLocale::UnitedStates)},
            QUuid::createUuid());
    }
    ModeModelSelection& models() { return *section->models(); }
    QStringList sttTexts()
    {
        QStringList texts;
        for (const QString& key : models().sttItems())
            texts << models().sttRow(key).value("text").toString();
        return texts;
    }
};

} // namespace

TEST(ModeModelSelectionTest, TheDefaultIsListedFirstAndAgainByName)
{
    SectionFixture f;
    const QString defaultName = AIModel::defaultSTTModel().displayName();
    EXPECT_EQ(f.sttTexts(), (QStringList{defaultName + " (Default)", defaultName, "Nova", "Plain"}));
    EXPECT_EQ(f.models().sttSelectedKey(), "default");
    EXPECT_EQ(f.models().sttLabel().value("text").toString(), defaultName + " (Default)");

    // A stored default the catalogue lacks: the default entry stands for the first model offered.
    f.store.settings.setValue(SettingsKeys::defaultSTTModelConfig,
        std::optional<ModelConfig>(
            ModelConfig(QStringLiteral("gone"), QStringLiteral("deepgram"), ModelAccessType::serverMediated)));
    f.stt = {speechModel("nova", "Nova"), speechModel("plain", "Plain")};
    f.models().loadAvailableModels();
    EXPECT_EQ(f.sttTexts(), (QStringList{"Nova (Default)", "Nova", "Plain"}));

    // An empty catalogue: no entries, no label model, and nothing written.
    f.stt.clear();
    f.models().loadAvailableModels();
    EXPECT_TRUE(f.models().sttItems().isEmpty());
    EXPECT_EQ(f.models().sttLabel().value("text").toString(), "Select a model");
    EXPECT_FALSE(f.section->values().models.stt);
}

// Told what a job of the default runs on (the on-device model standing in for the backend's), the default entry
// stands for that model, not the first one listed; told that nothing runs it, there is no default entry.
TEST(ModeModelSelectionTest, TheDefaultEntryIsTheModelTheDefaultRunsOn)
{
    SectionFixture f;
    const QString defaultName = AIModel::defaultSTTModel().displayName();
    std::optional<AIModel> standIn = speechModel("plain", "Plain");
    f.inUse = [&](AIModelType type, const ModelConfig& config) -> std::optional<AIModel> {
        EXPECT_EQ(config,
            type == AIModelType::transcription ? ModelConfig::defaultSTTModel() : ModelConfig::defaultLLMModel());
        return type == AIModelType::transcription ? standIn : std::nullopt;
    };
    f.section = f.make();
    EXPECT_EQ(f.sttTexts(), (QStringList{"Plain (Default)", defaultName, "Nova", "Plain"}));
    EXPECT_EQ(f.models().sttLabel().value("text").toString(), "Plain (Default)");
    EXPECT_FALSE(f.section->values().models.stt) << "the mode follows the default";
    EXPECT_EQ(f.models().llmLabel().value("text").toString(), "Select a model") << "no language model runs it";

    standIn.reset();
    f.models().loadAvailableModels();
    EXPECT_EQ(f.sttTexts(), (QStringList{defaultName, "Nova", "Plain"}));
    EXPECT_EQ(f.models().sttLabel().value("text").toString(), "Select a model");
}

TEST(ModeModelSelectionTest, ChoosingWritesTheBindingAsTheEntrySays)
{
    SectionFixture f;
    ModeModelSelection& m = f.models();

    // The plain entry of the default model names it; the default entry follows the default again.
    m.chooseSTT(QStringLiteral("0"));
    EXPECT_EQ(f.section->values().models.stt, AIModel::defaultSTTModel().config());
    EXPECT_EQ(m.sttLabel().value("text").toString(), AIModel::defaultSTTModel().displayName());
    m.chooseSTT(QStringLiteral("default"));
    EXPECT_FALSE(f.section->values().models.stt);

    // The same model again is not written again; one that differs only by its custom id is.
    m.chooseLLM(QStringLiteral("1"));
    EXPECT_EQ(f.section->values().models.llm, languageModel("gpt", "GPT").config());
    QSignalSpy writes(&m, &ModeModelSelection::valuesChanged);
    m.chooseLLM(QStringLiteral("1"));
    EXPECT_EQ(f.section->values().models.llm, languageModel("gpt", "GPT").config());

    f.stt = {speechModel("nova", "Nova"),
        speechModel("nova", "Nova tuned", ModelAccessType::serverMediated, false, false, QStringLiteral("tuned"))};
    m.loadAvailableModels();
    m.chooseSTT(QStringLiteral("0"));
    m.chooseSTT(QStringLiteral("1"));
    ASSERT_TRUE(f.section->values().models.stt);
    EXPECT_EQ(f.section->values().models.stt->customModelId, std::optional<QString>("tuned"));

    // No entry clears the choice and the model behind it.
    m.updateSelectedSTTModel(std::nullopt);
    EXPECT_FALSE(f.section->values().models.stt);
    EXPECT_FALSE(m.hasSTTModel());
}

TEST(ModeModelSelectionTest, TheOnDeviceLanguageModelIsShownUnavailableUntilItIsListed)
{
    SectionFixture f;
    ModeModelSelection& m = f.models();
    m.chooseLLM(QStringLiteral("1"));
    const QStringList items = m.llmItems();
    ASSERT_FALSE(items.isEmpty());
    const QString last = items.last();
    EXPECT_EQ(m.llmRow(last).value("text").toString(), "On-Device Language Model");
    EXPECT_EQ(m.llmRow(last).value("provider").toString(), "Not available on this computer yet");
    EXPECT_FALSE(m.llmRow(last).value("selectable").toBool());
    EXPECT_FALSE(m.isLLMSelectable(last));
    EXPECT_TRUE(m.isLLMSelectable(QStringLiteral("1")));

    // Choosing it changes nothing: the mode keeps the model it had.
    m.chooseLLM(last);
    EXPECT_EQ(f.section->values().models.llm, languageModel("gpt", "GPT").config());

    // Once the catalogue lists an on-device model, its own row stands there instead.
    f.llm << AIModel(LLMModel{.id = OnDeviceLanguageModelUseCase(OnDeviceLanguageModelUseCase::general).modelId(),
        .displayName = QStringLiteral("On-Device Language Model"),
        .provider = AIProvider::onDeviceLanguageModel,
        .accessType = ModelAccessType::local});
    m.loadAvailableModels();
    EXPECT_EQ(m.llmItems().size(), items.size());
    EXPECT_TRUE(m.isLLMSelectable(m.llmItems().last()));
    EXPECT_TRUE(m.llmRow(m.llmItems().last()).value("selectable").toBool());
}

TEST(ModeModelSelectionTest, AVoiceModelSwitchesOffWhatItCannotDoAndNeverOn)
{
    SectionFixture f;
    ModeModelSelection& m = f.models();
    m.chooseSTT(QStringLiteral("1")); // Nova: labels and streams
    f.section->setIdentifySpeakers(true);
    f.section->setEnableStreaming(true);
    EXPECT_TRUE(f.section->identifySpeakers() && f.section->enableStreaming());

    m.chooseSTT(QStringLiteral("2")); // Plain: neither
    EXPECT_FALSE(f.section->identifySpeakers());
    EXPECT_FALSE(f.section->enableStreaming());
    f.section->setIdentifySpeakers(true);
    EXPECT_FALSE(f.section->identifySpeakers()) << "an unsupported switch stays off";

    m.chooseSTT(QStringLiteral("1"));
    EXPECT_FALSE(f.section->identifySpeakers()) << "a capable model leaves them off";
    EXPECT_FALSE(f.section->enableStreaming());
    EXPECT_TRUE(m.streamingSupported());
}

TEST(ModeModelSelectionTest, AStoredModelTheCatalogueLacksIsKeptAndShownUnavailable)
{
    SectionFixture f;
    ModeSettingsSection::Values values;
    values.models.stt
        = ModelConfig(QStringLiteral("offline-model"), QStringLiteral("deepgram"), ModelAccessType::serverMediated);
    f.section->setValues(values);
    EXPECT_EQ(f.section->values().models.stt, values.models.stt) << "loading never writes";
    EXPECT_EQ(f.models().sttLabel().value("text").toString(), "Unavailable: offline-model");
    EXPECT_EQ(f.models().sttSelectedKey(), "");
}

TEST(ModeModelSelectionTest, AccessIconsFollowTheMixOfAccessTypes)
{
    SectionFixture f;
    ModeModelSelection& m = f.models();
    struct Case {
        QList<AIModel> stt;
        QList<AIModel> llm;
        bool sttIcons;
        bool llmIcons;
    };
    const Case cases[] = {
        {{}, {}, false, false},
        {{speechModel("a", "A")}, {languageModel("a", "A")}, false, false},
        {{speechModel("a", "A"), localParakeet()}, {languageModel("a", "A", ModelAccessType::direct)}, true, false},
        {{localParakeet()}, {languageModel("a", "A"), languageModel("b", "B", ModelAccessType::direct)}, true, true},
    };
    for (const Case& c : cases) {
        f.stt = c.stt;
        f.llm = c.llm;
        m.loadAvailableModels();
        EXPECT_EQ(m.showsSTTAccessTypeIcons(), c.sttIcons) << c.stt.size();
        EXPECT_EQ(m.hasDirectAccessLLMModels(), c.llmIcons) << c.llm.size();
    }
    EXPECT_EQ(m.llmRow(QStringLiteral("1")).value("accessSymbol").toString(), "key.fill");
    EXPECT_EQ(m.llmRow(QStringLiteral("0")).value("accessSymbol").toString(), "cloud.fill");
}

TEST(ModeModelSelectionTest, AnOnDeviceModelNotInstalledDownloadsInsteadOfBeingChosen)
{
    SectionFixture f;
    f.stt = {speechModel("nova", "Nova"), localParakeet()};
    ModeModelSelection& m = f.models();
    m.loadAvailableModels();
    const QString parakeet = QStringLiteral("1");

    EXPECT_FALSE(m.isSTTSelectable(parakeet));
    EXPECT_EQ(m.sttRow(parakeet).value("tooltip").toString(), "Click to download Parakeet v3");
    EXPECT_TRUE(m.sttRow(parakeet).value("showsDownload").toBool());
    m.chooseSTT(parakeet);
    EXPECT_FALSE(f.section->values().models.stt) << "not chosen";
    EXPECT_TRUE(m.tapSTT(parakeet));
    EXPECT_EQ(f.downloads.size(), 1);

    const LocalTranscriptionModelId id = LocalTranscriptionModelId::whisperBase;
    f.localModels.update({id, id.displayName(), LocalModelInstallState::downloading(0.4), {}, {}});
    EXPECT_EQ(m.sttRow(parakeet).value("tooltip").toString(), "Downloading Parakeet v3");
    EXPECT_DOUBLE_EQ(m.sttRow(parakeet).value("progress").toDouble(), 0.4);
    EXPECT_FALSE(m.tapSTT(parakeet)) << "a running download takes no second start";
    EXPECT_EQ(f.downloads.size(), 1);

    f.localModels.update({id, id.displayName(), LocalModelInstallState::failed("disk full"), {}, {}});
    EXPECT_EQ(m.sttRow(parakeet).value("tooltip").toString(), "Retry download");
    EXPECT_TRUE(m.tapSTT(parakeet));
    EXPECT_EQ(f.downloads.size(), 2);

    f.localModels.update({id, id.displayName(), LocalModelInstallState::installed(), {}, {}});
    EXPECT_TRUE(m.isSTTSelectable(parakeet));
    EXPECT_FALSE(m.tapSTT(parakeet));
    m.chooseSTT(parakeet);
    EXPECT_EQ(f.section->values().models.stt, localParakeet().config());
}

TEST(ModeModelSelectionTest, TheCardHidesOnlyAfterThePointerStayedAwayForAMoment)
{
    SectionFixture f;
    ModeModelSelection& m = f.models();
    const QRectF entry(100, 100, 200, 24);
    m.hover(QStringLiteral("stt"), QStringLiteral("1"), entry);
    ASSERT_TRUE(m.showsSpecCard());
    EXPECT_EQ(m.specCard().value("name").toString(), "Nova");
    EXPECT_EQ(m.specRect(), QRectF(316, 37, 280, 150));

    // Leaving and entering the next row within the delay keeps the card.
    m.hover(QStringLiteral("stt"), QString(), {});
    f.scheduler.advance(std::chrono::milliseconds(150));
    m.hover(QStringLiteral("stt"), QStringLiteral("2"), entry);
    f.scheduler.advance(std::chrono::milliseconds(300));
    EXPECT_TRUE(m.showsSpecCard());
    EXPECT_EQ(m.specCard().value("name").toString(), "Plain");

    m.hover(QStringLiteral("stt"), QString(), {});
    f.scheduler.advance(std::chrono::milliseconds(199));
    EXPECT_TRUE(m.showsSpecCard());
    f.scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(m.showsSpecCard());
    EXPECT_FALSE(m.hoveredModel());

    // A model reached with the user's own key has no card, at once.
    f.llm = {languageModel("a", "A"), languageModel("mine", "Mine", ModelAccessType::direct)};
    m.loadAvailableModels();
    m.hover(QStringLiteral("llm"), QStringLiteral("0"), entry);
    EXPECT_TRUE(m.showsSpecCard());
    m.hover(QStringLiteral("llm"), QStringLiteral("1"), entry);
    EXPECT_FALSE(m.showsSpecCard());
}

TEST(ModeSettingsSectionTest, InsertionAndSubmissionAreCoupled)
{
    SectionFixture f;
    ModeSettingsSection& s = *f.section;
    s.setAutoSubmit(true);
    EXPECT_TRUE(s.autoSubmit());
    s.setAutoPaste(false);
    EXPECT_FALSE(s.autoSubmit());
    s.setAutoSubmit(true);
    EXPECT_FALSE(s.autoSubmit()) << "no submission without insertion";
    s.setAutoPaste(true);
    EXPECT_FALSE(s.autoSubmit()) << "insertion on again leaves submission off";
}

TEST(ModeSettingsSectionTest, LanguageEntriesStartWithTheSystemDefault)
{
    SectionFixture f;
    ModeSettingsSection& s = *f.section;
    const QVariantList entries = s.languageEntries();
    ASSERT_GT(entries.size(), 50);
    EXPECT_EQ(entries[0].toMap().value("text").toString(), "English (Default)");
    EXPECT_EQ(
        ModeSettingsSection::defaultLanguageText(QLocale(QLocale::German, QLocale::Germany)), "Deutsch (Default)");
    EXPECT_EQ(s.languageIndex(), 0);

    const int french = [&] {
        for (int i = 1; i < entries.size(); ++i) {
            if (entries[i].toMap().value("code") == "fr")
                return i;
        }
        return -1;
    }();
    ASSERT_GT(french, 0);
    EXPECT_TRUE(entries[french].toMap().value("text").toString().startsWith("French "));
    s.chooseLanguage(french);
    EXPECT_EQ(s.values().language, std::optional<QString>("fr"));
    EXPECT_EQ(s.languageIndex(), french);
    s.chooseLanguage(0);
    EXPECT_FALSE(s.values().language);
}

TEST(ModeSettingsSectionTest, ACommandTestToastsAndReturnsWhatTheRowShows)
{
    SectionFixture f;
    ModeCompletionCommandService commands([](const QString&, const QString&) {},
        ModeCompletionCommandConfiguration{.shell = QStringLiteral("/bin/sh"), .homeDirectory = f.store.root.path()});
    f.test = [&commands](QString command) { return commands.testCommand(std::move(command)); };
    struct Case {
        QString command;
        CompletionCommandRowModel::TestResult result;
        QString toast;
        ToastType type;
    };
    const Case cases[] = {
        {"true", CompletionCommandRowModel::TestResult::success("Completion command test succeeded"),
            "Completion command test succeeded", ToastType::success},
        {"echo broken >&2; exit 3",
            CompletionCommandRowModel::TestResult::failure("The command exited with status 3.", QString("broken")),
            "Completion command test failed with status 3", ToastType::error},
        {"   ",
            CompletionCommandRowModel::TestResult::failure(
                "Add a completion command before running the test.", std::nullopt),
            "Add a completion command before testing", ToastType::error},
    };
    for (const Case& c : cases) {
        const auto result = test::await(f.section->testCompletionCommand(c.command));
        EXPECT_EQ(result, c.result) << c.command.toStdString();
        EXPECT_EQ(f.toasts.currentToastConfiguration().message, c.toast);
        EXPECT_EQ(f.toasts.currentToastConfiguration().type, c.type);
    }
    f.section->setCompletionCommand(QString(ModeSettingsSection::maximumCompletionCommandLength + 1, QChar('x')));
    EXPECT_FALSE(f.section->completionCommandMessage().isEmpty());
}

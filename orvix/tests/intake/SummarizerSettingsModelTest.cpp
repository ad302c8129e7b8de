/*
 * Sets values through the summarizer settings model over in-memory defaults, then reads the
 * settings store directly. Reading both sides separates a value the model refused from one it
 * merely shows differently. Each test builds its own fixture, so nothing stored by one reaches the
 * other.
 */
#include "intake/SummarizerSettingsModel.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// The model comes last because its callback captures this and reads languageModels. Destruction
// runs in reverse, so the model goes before the settings and the list it relies on.
struct SummarizerSettingsFixture {
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    QList<AIModel> languageModels{AIModel::defaultLLMModel()};
    SummarizerSettingsModel model{{.settings = settings,
        .models = [this](AIModelType type) { return type == AIModelType::llm ? languageModels : QList<AIModel>(); }}};
};

} // namespace

TEST(SummarizerSettingsModelTest, AFreshInstallShowsMediumCentreAndTheGeneralDefaultModel)
{
    SummarizerSettingsFixture f;
    EXPECT_EQ(f.model.summaryLength(), QStringLiteral("medium"));
    EXPECT_EQ(f.model.windowPosition(), QStringLiteral("center"));
    EXPECT_EQ(f.model.customPrompt(), QString());
    EXPECT_EQ(f.model.selectedLLMIndex(), 0);
    // The fixture offers models for the llm type alone. The speech list is empty, so there is no
    // row to select and the index is -1.
    EXPECT_EQ(f.model.selectedSTTIndex(), -1);

    f.model.setWindowPosition(QStringLiteral("right"));
    f.model.setSummaryLength(QStringLiteral("xxl"));
    // An unknown length is dropped without a trace: after "xxl" and then "huge", the store still
    // holds xxl.
    f.model.setSummaryLength(QStringLiteral("huge"));
    EXPECT_EQ(f.settings.value(SettingsKeys::summarizerWindowPosition), SummarizerWindowPosition::right);
    EXPECT_EQ(f.settings.value(SettingsKeys::summarizerSummaryLength), SummarizerSummaryLength::xxl);
    // Choosing the general default stores no choice, so a later default reaches summaries.
    f.model.chooseModel(QStringLiteral("llm"), 0);
    EXPECT_EQ(f.settings.value(SettingsKeys::summarizerLLMModelConfig), std::nullopt);
}

TEST(SummarizerSettingsModelTest, ABlankPromptIsStoredAsNoneAndAnOverlongOneIsNotStored)
{
    SummarizerSettingsFixture f;
    f.model.setCustomPrompt(QStringLiteral("  Be brief.  "));
    // Surrounding spaces are stored as typed. Only a prompt that is blank throughout turns into no
    // value.
    EXPECT_EQ(f.settings.value(SettingsKeys::summarizerCustomSystemPrompt),
        std::optional<QString>(QStringLiteral("  Be brief.  ")));

    f.model.setCustomPrompt(QStringLiteral(" \n "));
    EXPECT_EQ(f.settings.value(SettingsKeys::summarizerCustomSystemPrompt), std::nullopt);
    EXPECT_EQ(f.model.customPrompt(), QString());

    f.model.setCustomPrompt(QStringLiteral("Keep it"));
    // One character over the limit refuses the whole text instead of cutting it, so "Keep it"
    // stays stored. The message remains until a prompt is accepted again.
    f.model.setCustomPrompt(QString(SummarizerSettingsModel::maximumPromptLength + 1, QLatin1Char('x')));
    EXPECT_EQ(f.settings.value(SettingsKeys::summarizerCustomSystemPrompt),
        std::optional<QString>(QStringLiteral("Keep it")));
    EXPECT_FALSE(f.model.promptMessage().isEmpty());
    f.model.setCustomPrompt(QStringLiteral("Shorter"));
    EXPECT_TRUE(f.model.promptMessage().isEmpty());
}

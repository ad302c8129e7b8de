/*
 * Checks the support layer for a language model that runs on the device. Its status comes from a
 * source function that is installed for the whole process; with none installed the platform counts
 * as unsupported and no model is listed. When the source reports the model as available, a single
 * model is listed, and the configuration for general use finds it. The first tests rely on no
 * source being installed, so the last one, which installs its own, takes it out again.
 */
#include "providers/OnDeviceLanguageModelSupport.h"
#include "settings/SettingsKeys.h"

#include <gtest/gtest.h>

using namespace orvix;

TEST(OnDeviceLanguageModelSupport, unavailableHere)
{
    // With no source installed the use case makes no difference to the answer.
    for (OnDeviceLanguageModelUseCase useCase : OnDeviceLanguageModelUseCase::allCases()) {
        EXPECT_EQ(OnDeviceLanguageModelSupport::status(useCase),
            OnDeviceLanguageModelAvailability::unavailable(
                OnDeviceLanguageModelUnavailableReason::unsupportedPlatform));
    }
    EXPECT_FALSE(OnDeviceLanguageModelSupport::isAvailable());
    EXPECT_TRUE(OnDeviceLanguageModelSupport::availableModels().isEmpty());
    // This overload works from the status passed in; any unavailable one, whatever its reason,
    // leaves the list empty.
    EXPECT_TRUE(OnDeviceLanguageModelSupport::availableModels(
        OnDeviceLanguageModelAvailability::unavailable(OnDeviceLanguageModelUnavailableReason::modelNotReady))
                    .isEmpty());
}

TEST(OnDeviceLanguageModelSupport, statusEquality)
{
    EXPECT_EQ(OnDeviceLanguageModelAvailability::available(), (OnDeviceLanguageModelAvailability{true, std::nullopt}));
    // Equality covers the reason too, so an available status that still carries a reason is not
    // equal to available().
    EXPECT_NE(OnDeviceLanguageModelAvailability::available(),
        (OnDeviceLanguageModelAvailability{true, OnDeviceLanguageModelUnavailableReason::modelNotReady}));
}

TEST(OnDeviceLanguageModelSupport, modelConfigsAndListing)
{
    // Each use case has a configuration of its own, but the listing below holds one model, the one
    // for general use.
    const ModelConfig tagging = OnDeviceLanguageModelSupport::modelConfig(OnDeviceLanguageModelUseCase::contentTagging);
    EXPECT_EQ(tagging.modelId, "apple-intelligence/content-tagging");
    EXPECT_EQ(tagging.providerId, "apple-intelligence");
    EXPECT_EQ(tagging.accessTypeRaw, "local");
    EXPECT_EQ(tagging.customModelId, std::nullopt);

    const QList<AIModel> models
        = OnDeviceLanguageModelSupport::availableModels(OnDeviceLanguageModelAvailability::available());
    // Passing the status in makes the listing testable without a source.
    ASSERT_EQ(models.size(), 1);
    const std::optional<LLMModel> llm
        = OnDeviceLanguageModelSupport::modelConfig(OnDeviceLanguageModelUseCase::general).findLLMModel(models);
    ASSERT_TRUE(llm.has_value()) << "the general configuration names the listed model";
    EXPECT_EQ(llm->displayName, "On-Device Language Model");
    EXPECT_EQ(llm->contextWindow, 4096);
    EXPECT_EQ(llm->intelligenceRating, 0.42);
    EXPECT_EQ(llm->speedRating, 0.36);
    EXPECT_FALSE(llm->supportsFunctions);
}

TEST(OnDeviceLanguageModelSupport, preferredToolModelConfig)
{
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings(defaults, cloud);
    // With nothing stored the answer is the general default, a server model, not the on-device
    // one.
    const ModelConfig fallback = OnDeviceLanguageModelSupport::preferredToolModelConfig(settings);
    EXPECT_EQ(fallback.modelId, "cerebras/gpt-oss-120b");
    EXPECT_EQ(fallback.providerId, "cerebras");
    EXPECT_EQ(fallback.accessTypeRaw, "server_mediated");
    const ModelConfig chosen = OnDeviceLanguageModelSupport::modelConfig(OnDeviceLanguageModelUseCase::general);
    // A stored choice is returned as it is. No source is installed here, so the on-device model is
    // unavailable, and it is still given back.
    settings.setValue(SettingsKeys::defaultLLMModelConfig, std::optional(chosen));
    EXPECT_EQ(OnDeviceLanguageModelSupport::preferredToolModelConfig(settings), chosen);
}

TEST(OnDeviceLanguageModelSupport, anInstalledSourceGivesTheStatusThePickerNameAndTheWayOn)
{
    using Reason = OnDeviceLanguageModelUnavailableReason;
    OnDeviceLanguageModelSupport::Status current{OnDeviceLanguageModelAvailability::available(), "SmolLM2 360M"};
    QList<OnDeviceLanguageModelUseCase> asked;
    // The lambda refers to the local variables current and asked, so it has to be removed before
    // they go out of scope. Since it reads current on each call, a later assignment to current
    // changes the reported status without installing again.
    OnDeviceLanguageModelSupport::installStatusSource([&](OnDeviceLanguageModelUseCase useCase) {
        asked << useCase;
        return current;
    });
    EXPECT_TRUE(OnDeviceLanguageModelSupport::isAvailable());
    EXPECT_EQ(OnDeviceLanguageModelSupport::status(OnDeviceLanguageModelUseCase::contentTagging),
        OnDeviceLanguageModelAvailability::available());
    // The use case must reach the source unchanged. The last entry is looked at because
    // isAvailable() has already asked once.
    EXPECT_EQ(asked.last(), OnDeviceLanguageModelUseCase::contentTagging);
    // Named by what it is; the id stays the stored one.
    const QList<AIModel> models = OnDeviceLanguageModelSupport::availableModels();
    ASSERT_EQ(models.size(), 1);
    const std::optional<LLMModel> llm
        = OnDeviceLanguageModelSupport::modelConfig(OnDeviceLanguageModelUseCase::general).findLLMModel(models);
    // The source's name changes only what is displayed; were it part of the id, the stored
    // configuration would no longer find the model.
    ASSERT_TRUE(llm.has_value());
    EXPECT_EQ(llm->id, "apple-intelligence/general");
    EXPECT_EQ(llm->displayName, "SmolLM2 360M, on this computer");

    struct Case {
        Reason::Value reason;
        QString modelName;
        QString text;
    };
    // Each reason has its own advice. With modelNotEnabled there is no model to name, so the name
    // is empty and the text does without it; the other two build the name into the sentence.
    const Case cases[] = {
        {Reason::modelNotEnabled, {},
            QStringLiteral("No on-device language model is downloaded. Download one in Settings \u203a Advanced \u203a "
                           "On-Device Models.")},
        {Reason::modelNotReady, "SmolLM2 360M",
            QStringLiteral("SmolLM2 360M is still downloading; wait until it is done, or follow it in Settings "
                           "\u203a Advanced \u203a On-Device Models.")},
        {Reason::deviceNotEligible, "SmolLM2 1.7B",
            QStringLiteral("This computer has too little free memory for SmolLM2 1.7B; close other applications or "
                           "choose a smaller model in Settings \u203a Advanced \u203a On-Device Models.")},
    };
    for (const Case& row : cases) {
        // Takes effect at once through the reference held by the source, so the checks below see
        // the new reason.
        current = {OnDeviceLanguageModelAvailability::unavailable(row.reason), row.modelName};
        EXPECT_FALSE(OnDeviceLanguageModelSupport::isAvailable());
        EXPECT_TRUE(OnDeviceLanguageModelSupport::availableModels().isEmpty());
        // The description is made from the status handed in, not by asking the source.
        EXPECT_EQ(OnDeviceLanguageModelSupport::unavailableDescription(current), row.text);
    }

    // A null function takes the source out, and the status goes back to unsupported platform. Left
    // in place, it would refer to variables that are gone and change the result of other tests in
    // the process.
    OnDeviceLanguageModelSupport::installStatusSource(nullptr);
    EXPECT_EQ(OnDeviceLanguageModelSupport::status(OnDeviceLanguageModelUseCase::general).reason,
        Reason::unsupportedPlatform);
}

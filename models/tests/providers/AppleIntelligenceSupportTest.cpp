/*
 * These tests pin down how on-device language-model support behaves where the platform lacks it,
 * and what it would offer if a caller reports it as available. Listing takes an availability
 * status as an argument, which lets the available branch run here too. Model configurations exist
 * regardless of availability and are resolved against that list or stored as the preferred tool
 * model.
 */
#include "providers/AppleIntelligenceSupport.h"
#include "settings/SettingsKeys.h"

#include <gtest/gtest.h>

using namespace orvix;

TEST(AppleIntelligenceSupport, unavailableHere)
{
    for (AppleIntelligenceUseCase useCase : AppleIntelligenceUseCase::allCases()) {
        EXPECT_EQ(AppleIntelligenceSupport::status(useCase),
            AppleIntelligenceAvailabilityStatus::unavailable(AppleIntelligenceUnavailableReason::unsupportedPlatform));
    }
    EXPECT_FALSE(AppleIntelligenceSupport::isAvailable());
    EXPECT_TRUE(AppleIntelligenceSupport::availableModels().isEmpty());
    // An explicit unavailable status gives an empty list whatever its reason, here one that
    // differs from the reason this platform reports.
    EXPECT_TRUE(AppleIntelligenceSupport::availableModels(
        AppleIntelligenceAvailabilityStatus::unavailable(AppleIntelligenceUnavailableReason::modelNotReady))
                    .isEmpty());
}

TEST(AppleIntelligenceSupport, statusEquality)
{
    EXPECT_EQ(
        AppleIntelligenceAvailabilityStatus::available(), (AppleIntelligenceAvailabilityStatus{true, std::nullopt}));
    // The reason takes part in equality even when the flag is true, so a status built by hand with
    // a leftover reason does not equal available().
    EXPECT_NE(AppleIntelligenceAvailabilityStatus::available(),
        (AppleIntelligenceAvailabilityStatus{true, AppleIntelligenceUnavailableReason::modelNotReady}));
}

TEST(AppleIntelligenceSupport, modelConfigsAndListing)
{
    const ModelConfig tagging = AppleIntelligenceSupport::modelConfig(AppleIntelligenceUseCase::contentTagging);
    EXPECT_EQ(tagging.modelId, "apple-intelligence/content-tagging");
    EXPECT_EQ(tagging.providerId, "apple-intelligence");
    EXPECT_EQ(tagging.accessTypeRaw, "local");
    EXPECT_EQ(tagging.customModelId, std::nullopt);

    const QList<AIModel> models
        = AppleIntelligenceSupport::availableModels(AppleIntelligenceAvailabilityStatus::available());
    ASSERT_EQ(models.size(), 1);
    // Looks the configuration up in the list just produced, which proves that its id, provider and
    // access type agree with the listed model.
    const std::optional<LLMModel> llm
        = AppleIntelligenceSupport::modelConfig(AppleIntelligenceUseCase::general).findLLMModel(models);
    ASSERT_TRUE(llm.has_value()) << "the general configuration names the listed model";
    EXPECT_EQ(llm->displayName, "Apple Intelligence");
    EXPECT_EQ(llm->contextWindow, 4096);
    EXPECT_EQ(llm->intelligenceRating, 0.42);
    EXPECT_EQ(llm->speedRating, 0.36);
    EXPECT_FALSE(llm->supportsFunctions);
}

TEST(AppleIntelligenceSupport, preferredToolModelConfig)
{
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings(defaults, cloud);
    // Nothing has been stored yet, so the result is the server-mediated default. Once a choice is
    // stored it is returned as it is, even though the on-device model is unavailable here.
    const ModelConfig fallback = AppleIntelligenceSupport::preferredToolModelConfig(settings);
    EXPECT_EQ(fallback.modelId, "cerebras/gpt-oss-120b");
    EXPECT_EQ(fallback.providerId, "cerebras");
    EXPECT_EQ(fallback.accessTypeRaw, "server_mediated");
    const ModelConfig chosen = AppleIntelligenceSupport::modelConfig(AppleIntelligenceUseCase::general);
    settings.setValue(SettingsKeys::defaultLLMModelConfig, std::optional(chosen));
    EXPECT_EQ(AppleIntelligenceSupport::preferredToolModelConfig(settings), chosen);
}

/*
 * Pins the texts that the routing records produce: the case name read from a configuration's raw
 * access string, the names of two processing methods, and the message each listed routing error
 * builds, with its payload after the colon where it carries one.
 */
#include "routing/LLMRoutingRecords.h"
#include "providers/ModelConfig.h"

#include <gtest/gtest.h>

using namespace orvix;

// Matching is exact and case-sensitive, so "Direct", "server" and the empty string all fall to
// serverMediated instead of being rejected.
TEST(LLMRoutingRecords, AnAccessTypeOtherThanTheThreeExactWordsIsLoggedAsServerMediated)
{
    const std::pair<const char*, const char*> cases[] = {
        {"server_mediated", "serverMediated"},
        {"direct", "direct"},
        {"local", "local"},
        {"Direct", "serverMediated"},
        {"server", "serverMediated"},
        {"", "serverMediated"},
    };
    for (const auto& [raw, name] : cases) {
        ModelConfig config;
        config.accessTypeRaw = QString::fromLatin1(raw);
        // The raw string is streamed because all rows share this expectation and a failure would
        // not otherwise name its row.
        EXPECT_EQ(accessTypeCaseName(config.accessType()), QLatin1String(name)) << raw;
    }
    EXPECT_EQ(description(LLMProcessingResult::ProcessingMethod::serverMediated), "serverMediated");
    EXPECT_EQ(description(LLMProcessingResult::ProcessingMethod::local), "local");
}

TEST(LLMRoutingRecords, EachRoutingErrorShowsItsTextWithThePayloadAppended)
{
    const std::pair<LLMRoutingError, const char*> cases[] = {
        {LLMRoutingError::invalidProvider("kimi"), "Invalid LLM provider: kimi"},
        {LLMRoutingError::processingFailed("boom"), "LLM processing failed: boom"},
        {LLMRoutingError::serverError("502"), "Server LLM processing failed: 502"},
        {LLMRoutingError::localProcessingNotImplemented(), "Local LLM processing is not yet implemented"},
        {LLMRoutingError::unknownAccessType(), "Unknown access type for LLM routing"},
        {LLMRoutingError::emptyPrompt(), "Tool has empty prompt"},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(error.errorDescription(), QString::fromUtf8(text));
}

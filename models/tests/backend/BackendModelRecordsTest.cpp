/*
 * Checks how two backend model records are read from snake_case JSON and written back. Required
 * keys, optional keys and enum texts each have their own rules, and a breach surfaces as a
 * DecodingError whose kind and path are compared. Well-formed input goes through object and
 * fromJson, while bad input goes through failure, which turns the thrown error into a value.
 * Absence is kept apart from false or an empty list all the way through equality, hashing and
 * encoding.
 */
#include "backend/GithubComAudioTranscriptionBackendInternalModelsModelInfo.h"
#include "backend/GithubComAudioTranscriptionBackendInternalModelsTranscriptionModelInfo.h"

#include <gtest/gtest.h>

using namespace orvix;
using ModelInfo = GithubComAudioTranscriptionBackendInternalModelsModelInfo;
using TranscriptionModelInfo = GithubComAudioTranscriptionBackendInternalModelsTranscriptionModelInfo;

namespace {

// Serves for both input and expected output, so comparisons are between parsed objects and ignore
// spacing and key order in the literals.
QJsonObject object(const char* json)
{
    return parseJson(QByteArray(json)).toObject();
}

// Returns the decoding error, or nullopt when decoding succeeds, so callers assert that there is
// one before looking inside. Other exception types pass through and fail the test.
template <class T>
std::optional<DecodingError> failure(const char* json)
{
    try {
        fromJson<T>(parseJson(QByteArray(json)));
    } catch (const DecodingError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

TEST(BackendModelInfo, MinimalRecordRoundTripsWithSnakeCaseKeys)
{
    const auto info = fromJson<ModelInfo>(object(R"({"access_type":"direct","id":"m","provider":"openai"})"));
    EXPECT_EQ(info.accessType, ModelAccessType::direct);
    // Tests whether each optional holds a value, not what the value is, so a flag present as false
    // would fail here as well.
    EXPECT_FALSE(info.contextWindow || info.description || info.displayName || info.intelligenceRating
        || info.speedRating || info.supportsFunctions || info.supportsStructuredOutputs || info.supportsVision
        || info.tier);
    EXPECT_EQ(toJson(info).toObject(), object(R"({"access_type":"direct","id":"m","provider":"openai"})"));

    // The whole number 8 must be accepted for a rating that is compared as 8.0, and the unknown
    // key must be ignored on reading.
    const auto full = fromJson<ModelInfo>(object(R"({"access_type":"server_mediated","context_window":8192,
        "description":"d","display_name":"M","id":"m","intelligence_rating":8,"provider":"openrouter",
        "speed_rating":6.5,"supports_functions":true,"supports_structured_outputs":false,"supports_vision":true,
        "tier":"high","unknown_key":1})"));
    EXPECT_EQ(full.contextWindow, 8192);
    EXPECT_EQ(full.intelligenceRating, 8.0);
    EXPECT_EQ(full.tier, ModelInfo::Tier::high);
    EXPECT_EQ(full.supportsStructuredOutputs, false);
    EXPECT_EQ(fromJson<ModelInfo>(toJson(full)), full);
    // Unknown keys are not carried along, so reading and writing a record drops them.
    EXPECT_FALSE(toJson(full).toObject().contains("unknown_key"));
}

TEST(BackendModelInfo, AbsentAndFalseFlagsDiffer)
{
    const auto absent = fromJson<ModelInfo>(object(R"({"access_type":"local","id":"m","provider":"p"})"));
    const auto isFalse
        = fromJson<ModelInfo>(object(R"({"access_type":"local","id":"m","provider":"p","supports_vision":false})"));
    EXPECT_NE(absent, isFalse);
    EXPECT_NE(qHash(absent), qHash(isFalse));
    EXPECT_TRUE(toJson(isFalse).toObject().contains("supports_vision"));
    // Null for an optional key means the same as leaving it out; for the required access_type it
    // is an error, as the strict cases show.
    EXPECT_EQ(fromJson<ModelInfo>(object(R"({"access_type":"local","id":"m","provider":"p","tier":null})")), absent);
}

TEST(BackendModelInfo, StrictDecoding)
{
    using Kind = DecodingError::Kind;
    struct Case {
        const char* json;
        Kind kind;
    };
    // A missing required key gives keyNotFound and a null one valueNotFound. The wrong JSON type
    // gives typeMismatch. A value of the right type that does not fit gives dataCorrupted: an
    // unknown enum text, matched with case, or 12.5 where a whole number is needed.
    const Case cases[] = {
        {R"({"id":"m","provider":"p"})", Kind::keyNotFound},
        {R"({"access_type":null,"id":"m","provider":"p"})", Kind::valueNotFound},
        {R"({"access_type":"Direct","id":"m","provider":"p"})", Kind::dataCorrupted},
        {R"({"access_type":"direct","id":"m","provider":"p","tier":"top"})", Kind::dataCorrupted},
        {R"({"access_type":"direct","id":"m","provider":"p","description":3})", Kind::typeMismatch},
        {R"({"access_type":"direct","id":"m","provider":"p","supports_vision":"true"})", Kind::typeMismatch},
        {R"({"access_type":"direct","id":"m","provider":"p","context_window":12.5})", Kind::dataCorrupted},
    };
    for (const Case& c : cases) {
        const auto error = failure<ModelInfo>(c.json);
        ASSERT_TRUE(error) << c.json;
        EXPECT_EQ(error->kind, c.kind) << c.json;
    }
    // One bad entry fails the whole list.
    const auto listError = failure<QList<ModelInfo>>(
        R"([{"access_type":"direct","id":"a","provider":"p"},{"access_type":"LOCAL","id":"b","provider":"p"}])");
    ASSERT_TRUE(listError);
    // Indexes count from zero, so the second entry is "Index 1", followed by the key as spelled in
    // the JSON.
    EXPECT_EQ(listError->pathText(), "Index 1.access_type");
}

TEST(BackendTranscriptionModelInfo, Coding)
{
    const auto info = fromJson<TranscriptionModelInfo>(object(R"({"cost_tier":"economy","display_name":"Whisper",
        "id":"whisper-1","is_default":true,"supports_diarization":false,"supports_streaming":true})"));
    EXPECT_EQ(info.costTier, TranscriptionModelInfo::CostTier::economy);
    EXPECT_FALSE(info.languages.has_value());
    EXPECT_FALSE(info.accuracyRating.has_value());
    EXPECT_TRUE(info.isDefault);
    // QJsonObject lists its keys in sorted order, so the expected list must be alphabetical. It
    // also shows that the unset languages and accuracy rating are left out.
    EXPECT_EQ(toJson(info).toObject().keys(),
        (QStringList{"cost_tier", "display_name", "id", "is_default", "supports_diarization", "supports_streaming"}));

    auto withLanguages = info;
    // An empty list is a value, unlike an absent one, and must still be there after a round trip.
    withLanguages.languages = QList<QString>{};
    EXPECT_NE(withLanguages, info);
    EXPECT_EQ(fromJson<TranscriptionModelInfo>(toJson(withLanguages)), withLanguages);

    // A missing is_default is an error and is not read as false.
    const auto missing = failure<TranscriptionModelInfo>(
        R"({"cost_tier":"economy","display_name":"W","id":"w","supports_diarization":false,"supports_streaming":true})");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind, DecodingError::Kind::keyNotFound);
    const auto badTier = failure<TranscriptionModelInfo>(R"({"cost_tier":"free","display_name":"W","id":"w",
        "is_default":false,"supports_diarization":false,"supports_streaming":true})");
    ASSERT_TRUE(badTier);
    EXPECT_EQ(badTier->kind, DecodingError::Kind::dataCorrupted);
}

/*
 * Checks the record that holds one support status for each language model feature: the yes-or-no
 * question put to it, its JSON form, and its equality and hash. The tests start from a record or
 * object in which every feature has the same status, then change one or two entries, so a failure
 * points at the feature that is wired wrongly. Decoding is strict about the keys it knows and
 * indifferent to others.
 */
#include "providers/LLMFeatureSupport.h"

#include <gtest/gtest.h>

using namespace orvix;
using Status = LLMFeatureSupportStatus;

namespace {

// Walks allCases() instead of naming keys, so the object stays complete when a feature is added;
// decoding throws as soon as one key is absent.
QJsonObject allKeys(const char* status)
{
    QJsonObject object;
    for (const LLMFeatureKey& key : LLMFeatureKey::allCases())
        object.insert(key.rawValue(), QLatin1String(status));
    return object;
}

} // namespace

TEST(LLMFeatureSupport, AnswersPerFeatureAndUnknownCountsAsNo)
{
    const auto unknown = LLMFeatureSupport::all(Status::unknown);
    for (const LLMFeatureKey& key : LLMFeatureKey::allCases())
        EXPECT_FALSE(unknown.supports(key)) << key.rawValue().toStdString();
    EXPECT_EQ(unknown.status(LLMFeatureKey::json), Status::unknown);

    auto onlyStructured = LLMFeatureSupport::all(Status::unsupported);
    onlyStructured.structuredOutputs = Status::supported;
    for (const LLMFeatureKey& key : LLMFeatureKey::allCases())
        EXPECT_EQ(onlyStructured.supports(key), key == LLMFeatureKey::structuredOutputs)
            << key.rawValue().toStdString();

    // Each key reads the field of its own name.
    for (const LLMFeatureKey& key : LLMFeatureKey::allCases()) {
        // For the key vision, the object says supported under vision and unsupported elsewhere, so
        // supports() may be true for vision alone. Two fields swapped in the decoder would fail
        // here.
        QJsonObject object = allKeys("unsupported");
        object.insert(key.rawValue(), QStringLiteral("supported"));
        const auto support = fromJson<LLMFeatureSupport>(object);
        for (const LLMFeatureKey& other : LLMFeatureKey::allCases())
            EXPECT_EQ(support.supports(other), other == key);
    }
}

TEST(LLMFeatureSupport, JsonRequiresAllTenKnownStatuses)
{
    auto support = LLMFeatureSupport::all(Status::unknown);
    support.streaming = Status::supported;
    support.multimodal = Status::unsupported;
    const QJsonObject encoded = toJson(support).toObject();
    // Unknown is written out as text like the other statuses: only two fields were set above, yet
    // all ten keys are present.
    EXPECT_EQ(encoded.keys().size(), 10);
    EXPECT_EQ(encoded.value("streaming").toString(), "supported");
    EXPECT_EQ(encoded.value("structuredOutputs").toString(), "unknown");
    EXPECT_EQ(fromJson<LLMFeatureSupport>(encoded), support);

    QJsonObject extra = allKeys("supported");
    extra.insert("temperature", 0.7);
    EXPECT_EQ(fromJson<LLMFeatureSupport>(extra), LLMFeatureSupport::all(Status::supported));

    struct Case {
        const char* name;
        QJsonValue multimodal; // undefined removes the key
        DecodingError::Kind kind;
    };
    // Status text is matched with exact case. "Supported" is a string but not a known status,
    // hence dataCorrupted, while 1 is not a string at all, hence typeMismatch. A null is told
    // apart from an absent key.
    const Case cases[] = {
        {"missing", QJsonValue::Undefined, DecodingError::Kind::keyNotFound},
        {"null", QJsonValue::Null, DecodingError::Kind::valueNotFound},
        {"capitalised", "Supported", DecodingError::Kind::dataCorrupted},
        {"number", 1, DecodingError::Kind::typeMismatch},
    };
    for (const Case& c : cases) {
        QJsonObject object = allKeys("supported");
        if (c.multimodal.isUndefined())
            object.remove("multimodal");
        else
            object.insert("multimodal", c.multimodal);
        try {
            fromJson<LLMFeatureSupport>(object);
            // Reached only if nothing was thrown; without it a case that decodes would pass
            // unnoticed.
            ADD_FAILURE() << c.name << " decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind, c.kind) << c.name;
        }
    }
}

TEST(LLMFeatureSupport, EqualRecordsHashAlike)
{
    auto a = LLMFeatureSupport::all(Status::unknown);
    auto b = a;
    EXPECT_EQ(qHash(a), qHash(b));
    b.vision = Status::supported;
    EXPECT_NE(a, b);
    // A hash may collide in general, so this only shows, for this pair, that vision takes part in
    // the hash.
    EXPECT_NE(qHash(a), qHash(b));
}

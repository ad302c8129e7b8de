#include "Models/GithubComAudioTranscriptionBackendInternalModelsModelsResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsProvidersResponse.h"
#include "WireRecordTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

using namespace orvix;
using ModelInfo = GithubComAudioTranscriptionBackendInternalModelsModelInfo;
using ModelsResponse = GithubComAudioTranscriptionBackendInternalModelsModelsResponse;
using ProviderHealthInfo = GithubComAudioTranscriptionBackendInternalModelsProviderHealthInfo;
using ProvidersResponse = GithubComAudioTranscriptionBackendInternalModelsProvidersResponse;
using TranscriptionCapabilities = GithubComAudioTranscriptionBackendInternalModelsTranscriptionCapabilities;
using TranscriptionModelInfo = GithubComAudioTranscriptionBackendInternalModelsTranscriptionModelInfo;
using TranscriptionPricingInfo = GithubComAudioTranscriptionBackendInternalModelsTranscriptionPricingInfo;
using TranscriptionProviderInfo = GithubComAudioTranscriptionBackendInternalModelsTranscriptionProviderInfo;
using Kind = DecodingError::Kind;
using test::jsonObject;

namespace {

// One provider with one model, every record complete; tests swap one part for a bad one.
const std::string catalogueProviderText = R"({"capabilities":{"max_file_size_mb":25,"supported_formats":["wav"],
    "supported_languages":["en"],"supports_diarization":true,"supports_language_detection":false,
    "supports_streaming":true,"supports_timestamps":true},"display_name":"P",
    "health":{"consecutive_failures":0,"error_rate":0.5,"last_checked":"","response_time_ms":120,"status":"healthy"},
    "id":"p","models":[{"cost_tier":"premium","display_name":"M","id":"m","is_default":true,
    "supports_diarization":false,"supports_streaming":false}],
    "pricing":{"bulk_discounts":false,"currency":"USD","price_per_minute":0.006},"status":"degraded"})";

std::string catalogueWith(std::string provider, const std::string& from, const std::string& to)
{
    const auto at = provider.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        provider.replace(at, from.size(), to);
    return R"({"default_provider":"p","fallback_enabled":true,"provider_count":1,"routing_strategy":"cost",)"
           R"("providers":[)"
        + catalogueProviderText + "," + provider + "]}";
}

} // namespace

TEST(CatalogueRecords, TheModelListFixtureReadsWholeAndWritesBackWhatItListed)
{
    const QByteArray text = test::wireFixture("models.json");
    const auto list = decodeJson<ModelsResponse>(text);
    ASSERT_EQ(list.data.size(), 36);
    EXPECT_EQ(list.data[0].accessType, ModelAccessType::serverMediated);
    EXPECT_EQ(list.data[7].tier, std::nullopt); // null in the fixture
    EXPECT_EQ(list.data[2].id, "cerebras/gpt-oss-120b-v0");
    EXPECT_EQ(list.data[5].supportsVision, true);
    EXPECT_EQ(list.data[3].supportsVision, std::nullopt);
    EXPECT_EQ(list.data[5].contextWindow, 49152);

    // Written back: the same models, without the key the record does not list and without the null.
    QJsonObject expected = parseJson(text).toObject();
    expected.remove("object");
    QJsonArray models = expected["data"].toArray();
    QJsonObject seventh = models[7].toObject();
    seventh.remove("tier");
    models[7] = seventh;
    expected["data"] = models;
    EXPECT_EQ(toJson(list).toObject(), expected);
    EXPECT_EQ(fromJson<ModelsResponse>(toJson(list)), list);
}

TEST(CatalogueRecords, OneUnreadableModelFailsTheWholeList)
{
    // Harsh on purpose, as the backend's other clients are: one value this build does not know costs the
    // whole catalogue.
    test::expectDecodingFailures<ModelsResponse>({
        {R"({})", Kind::keyNotFound, "data"},
        {R"({"data":null})", Kind::valueNotFound, "data"},
        {R"({"data":[{"access_type":"direct","id":"a","provider":"p"},{"access_type":"Direct","id":"b",
            "provider":"p"}]})",
            Kind::dataCorrupted, "data.Index 1.access_type"},
        {R"({"data":[{"access_type":"hosted","id":"a","provider":"p"}]})", Kind::dataCorrupted,
            "data.Index 0.access_type"},
        {R"({"data":[{"access_type":"local","id":"a","provider":"p","tier":"ultra"}]})", Kind::dataCorrupted,
            "data.Index 0.tier"},
        {R"({"data":[{"access_type":"local","provider":"p"}]})", Kind::keyNotFound, "data.Index 0.id"},
        {R"({"data":[{"access_type":"local","id":"a","provider":null}]})", Kind::valueNotFound,
            "data.Index 0.provider"},
        {R"({"data":[{"access_type":"local","id":"a","provider":"p","description":3}]})", Kind::typeMismatch,
            "data.Index 0.description"},
        {R"({"data":[{"access_type":"local","id":"a","provider":"p","supports_vision":"false"}]})", Kind::typeMismatch,
            "data.Index 0.supports_vision"},
        {R"({"data":[{"access_type":"local","id":"a","provider":"p","context_window":8192.5}]})", Kind::dataCorrupted,
            "data.Index 0.context_window"},
    });
    EXPECT_EQ(decodeJson<ModelsResponse>(R"({"data":[]})"), ModelsResponse{.data = {}});
}

TEST(CatalogueRecords, TheProviderFixtureReadsAsSent)
{
    const QByteArray text = test::wireFixture("providers.json");
    const auto catalogue = decodeJson<ProvidersResponse>(text);
    EXPECT_EQ(catalogue.routingStrategy, ProvidersResponse::RoutingStrategy::intelligent);
    ASSERT_EQ(catalogue.providers.size(), 5);
    EXPECT_EQ(catalogue.providerCount, 6); // the backend's count, never checked against the list
    const TranscriptionProviderInfo& assembly = catalogue.providers[3];
    EXPECT_EQ(assembly.status, TranscriptionProviderInfo::Status::unhealthy);
    EXPECT_EQ(assembly.health.status, ProviderHealthInfo::Status::unhealthy);
    EXPECT_EQ(assembly.health.lastChecked, "yesterday");
    EXPECT_EQ(catalogue.providers[2].health.lastChecked, "");
    EXPECT_EQ(catalogue.providers[0].health.errorRate, 0.0); // sent as the integer 0
    EXPECT_EQ(catalogue.providers[2].pricing.pricePerRequest, 0.001);
    EXPECT_EQ(catalogue.providers[1].pricing.freeTierMinutes, std::nullopt);
    EXPECT_TRUE(catalogue.providers[4].models.isEmpty());
    EXPECT_EQ(assembly.models.size(), 4);
    EXPECT_EQ(assembly.models[3].languages, std::nullopt);

    QJsonObject expected = parseJson(text).toObject();
    QJsonArray providers = expected["providers"].toArray();
    for (QJsonValueRef provider : providers) {
        QJsonObject object = provider.toObject();
        object.remove("region");
        provider = object;
    }
    expected["providers"] = providers;
    EXPECT_EQ(toJson(catalogue).toObject(), expected);
    EXPECT_EQ(fromJson<ProvidersResponse>(toJson(catalogue)), catalogue);
}

TEST(CatalogueRecords, OneUnreadableProviderFailsTheWholeCatalogue)
{
    const struct {
        const char* from;
        const char* to;
        Kind kind;
        const char* path;
    } cases[] = {
        {R"("status":"degraded"})", R"("status":"down"})", Kind::dataCorrupted, "providers.Index 1.status"},
        {R"("status":"degraded"})", R"("status":"Degraded"})", Kind::dataCorrupted, "providers.Index 1.status"},
        {R"("status":"healthy")", R"("status":"development")", Kind::dataCorrupted, "providers.Index 1.health.status"},
        {R"("last_checked":"",)", "", Kind::keyNotFound, "providers.Index 1.health.last_checked"},
        {R"("response_time_ms":120)", R"("response_time_ms":120.5)", Kind::dataCorrupted,
            "providers.Index 1.health.response_time_ms"},
        {R"("cost_tier":"premium")", R"("cost_tier":"Premium")", Kind::dataCorrupted,
            "providers.Index 1.models.Index 0.cost_tier"},
        {R"("display_name":"M")", R"("Display_Name":"M")", Kind::keyNotFound,
            "providers.Index 1.models.Index 0.display_name"},
        {R"("is_default":true,)", R"("is_default":null,)", Kind::valueNotFound,
            "providers.Index 1.models.Index 0.is_default"},
        {R"("display_name":"P",)", R"("DISPLAY_NAME":"P",)", Kind::keyNotFound, "providers.Index 1.display_name"},
        {R"("bulk_discounts":false)", R"("bulk_discounts":[])", Kind::typeMismatch,
            "providers.Index 1.pricing.bulk_discounts"},
        {R"("bulk_discounts":false)", R"("bulk_discounts":{})", Kind::typeMismatch,
            "providers.Index 1.pricing.bulk_discounts"},
        {R"("price_per_minute":0.006)", R"("price_per_minute":"0.006")", Kind::typeMismatch,
            "providers.Index 1.pricing.price_per_minute"},
        {R"("max_file_size_mb":25)", R"("max_file_size_mb":"25")", Kind::typeMismatch,
            "providers.Index 1.capabilities.max_file_size_mb"},
        {R"("supported_formats":["wav"])", R"("supported_formats":["wav",3])", Kind::typeMismatch,
            "providers.Index 1.capabilities.supported_formats.Index 1"},
        {R"("id":"p","models":[)", R"("id":"p","modelz":[)", Kind::keyNotFound, "providers.Index 1.models"},
    };
    for (const auto& c : cases) {
        const std::string text = catalogueWith(catalogueProviderText, c.from, c.to);
        test::expectDecodingFailures<ProvidersResponse>({{text.c_str(), c.kind, c.path}});
    }
    test::expectDecodingFailures<ProvidersResponse>({
        {R"({"default_provider":"p","fallback_enabled":true,"provider_count":0,"providers":[],
            "routing_strategy":"Simple"})",
            Kind::dataCorrupted, "routing_strategy"},
        {R"({"default_provider":"p","fallback_enabled":true,"provider_count":0,"routing_strategy":"simple"})",
            Kind::keyNotFound, "providers"},
        {R"({"default_provider":"p","fallback_enabled":"true","provider_count":0,"providers":[],
            "routing_strategy":"simple"})",
            Kind::typeMismatch, "fallback_enabled"},
    });
    // The unchanged provider reads, with an unlisted key beside the seven.
    EXPECT_NO_THROW(decodeJson<ProvidersResponse>(
        QByteArray::fromStdString(catalogueWith(catalogueProviderText, R"("id":"p",)", R"("id":"p","extra":[1],)"))));
}

TEST(CatalogueRecords, ProviderPartsWriteWhatIsPresentAndCompareByEveryField)
{
    test::expectRoundTrips<TranscriptionPricingInfo>(
        {R"({"bulk_discounts":true,"currency":"EUR","price_per_minute":0})",
            R"({"bulk_discounts":false,"currency":"USD","free_tier_minutes":0,"price_per_minute":0.01,
            "price_per_request":0.5})"});
    test::expectRoundTrips<TranscriptionCapabilities>({R"({"max_file_size_mb":0,"supported_formats":[],
        "supported_languages":[],"supports_diarization":false,"supports_language_detection":false,
        "supports_streaming":false,"supports_timestamps":false})"});

    const auto model = fromJson<TranscriptionModelInfo>(jsonObject(R"({"accuracy_rating":null,"cost_tier":"economy",
        "description":null,"display_name":"M","id":"m","is_default":false,"languages":null,"speed_rating":null,
        "supports_diarization":true,"supports_streaming":false})"));
    EXPECT_EQ(toJson(model).toObject(), jsonObject(R"({"cost_tier":"economy","display_name":"M","id":"m",
        "is_default":false,"supports_diarization":true,"supports_streaming":false})"));
    TranscriptionModelInfo isDefault = model;
    isDefault.isDefault = true;
    TranscriptionModelInfo noLanguages = model;
    noLanguages.languages = QList<QString>{};
    EXPECT_NE(isDefault, model);
    EXPECT_NE(noLanguages, model);
    EXPECT_NE(qHash(noLanguages), qHash(model));

    // A provider's status and its health's status are distinct types with the same three values.
    static_assert(!std::is_same_v<TranscriptionProviderInfo::Status, ProviderHealthInfo::Status>);
    EXPECT_EQ(TranscriptionProviderInfo::Status::allCases().size(), 3);
    EXPECT_EQ(ProvidersResponse::RoutingStrategy::allCases().last().rawValue(), "intelligent");
}

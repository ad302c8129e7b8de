/*
 * User-defined models are followed from their stored text to the AIModel they become. Provider and
 * type are kept as raw strings and interpreted on each read, with aliases and fallbacks, so old or
 * odd text stays readable without being rewritten. A typed suite runs that reading over two record
 * classes, and further tests cover defaults, endpoint validation, conversion and persistence.
 * Record equality follows the store's identity and not the id field, which may repeat.
 */
#include "providers/CustomAIModel.h"

#include "TestSupport.h"
#include "schema/AppSchema6.h"
#include "schema/v1/CustomAIModel.h"
#include "store/ModelContainer.h"
#include "store/Predicate.h"

#include <gtest/gtest.h>

using namespace orvix;
using orvix::store::FetchDescriptor;
using orvix::store::ModelConfiguration;
using orvix::store::ModelContainer;
using orvix::test::TempDir;
using Configurable = AIProvider::Configurable;

namespace {
// Writes the raw text directly instead of going through make(), which takes an enum value and so
// could not produce aliases, wrong letter case or unknown providers.
template <class Record = CustomAIModel>
std::shared_ptr<Record> recordWithProvider(const QString& raw, const QString& modelId = "m-1")
{
    auto model = std::make_shared<Record>();
    model->setProviderRaw(raw);
    model->setModelId(modelId);
    return model;
}

// The reading that the current custom model and version 1's (which versions
// 1 and 2 store) share: one suite over both record classes.
template <class Record>
struct CustomModelReadingTest : ::testing::Test {
};
using CustomModelRecords = ::testing::Types<CustomAIModel, AppSchema1::CustomAIModel>;
// Each TYPED_TEST below runs once per record class, so a change to the reading in one class has to
// be matched in the other.
TYPED_TEST_SUITE(CustomModelReadingTest, CustomModelRecords);

TYPED_TEST(CustomModelReadingTest, ProviderReadsAliasesAndFallsBackToOpenAI)
{
    // Two steps with different strictness: the aliases "cerebrus" and "grok" match in any letter
    // case, but raw values must match exactly, and everything else becomes openai. So "GROK"
    // resolves to groq while "Groq" falls back to openai. The full identifier joins the provider
    // and model id with a slash, and uses "openaiCompatible" there where the raw value is
    // "openai-compatible".
    const struct {
        const char* raw;
        Configurable provider;
        const char* displayName;
        const char* fullIdentifier;
    } cases[] = {
        {"cerebrus", Configurable::cerebras, "Cerebras", "cerebras/m-1"},
        {"CeReBrUs", Configurable::cerebras, "Cerebras", "cerebras/m-1"},
        {"grok", Configurable::groq, "Groq", "groq/m-1"},
        {"Grok", Configurable::groq, "Groq", "groq/m-1"},
        {"GROK", Configurable::groq, "Groq", "groq/m-1"},
        {"groq", Configurable::groq, "Groq", "groq/m-1"},
        {"openai-compatible", Configurable::openaiCompatible, "OpenAI Compatible", "openaiCompatible/m-1"},
        {"anthropic", Configurable::anthropic, "Anthropic", "anthropic/m-1"},
        // A display name or a raw value in another letter case is not a raw value.
        {"OpenAI", Configurable::openai, "OpenAI", "openai/m-1"},
        {"Anthropic", Configurable::openai, "OpenAI", "openai/m-1"},
        {"Groq", Configurable::openai, "OpenAI", "openai/m-1"},
        {"", Configurable::openai, "OpenAI", "openai/m-1"},
        {"mistral", Configurable::openai, "OpenAI", "openai/m-1"},
    };
    for (const auto& c : cases) {
        const auto model = recordWithProvider<TypeParam>(QString::fromLatin1(c.raw));
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(model->provider(), c.provider);
        EXPECT_EQ(model->providerDisplayName(), c.displayName);
        EXPECT_EQ(model->fullIdentifier(), c.fullIdentifier);
        EXPECT_EQ(model->aiProvider().rawValue(), c.provider.rawValue());
        EXPECT_EQ(model->providerRaw(), c.raw) << "reading never rewrites the stored text";
    }
    // An empty model id still leaves the slash, so the identifier is a bare prefix and not an
    // empty string.
    EXPECT_EQ(recordWithProvider<TypeParam>("openai", "")->fullIdentifier(), "openai/");
}

TYPED_TEST(CustomModelReadingTest, MatchesComparesResolvedProviderAndModelIdExactly)
{
    // The stored text is resolved first and the result compared with the argument. The argument
    // itself gets no alias handling, trimming or case folding, so callers must pass a canonical
    // raw value.
    const auto model = recordWithProvider<TypeParam>("cerebrus", "llama-3.3-70b");
    EXPECT_TRUE(model->matches("cerebras", "llama-3.3-70b"));
    EXPECT_FALSE(model->matches("cerebrus", "llama-3.3-70b")) << "the stored alias is not the provider";
    EXPECT_FALSE(model->matches("Cerebras", "llama-3.3-70b"));
    EXPECT_FALSE(model->matches("cerebras", "Llama-3.3-70b"));
    EXPECT_FALSE(model->matches("cerebras", " llama-3.3-70b"));

    model->setProvider(Configurable::openaiCompatible);
    // Setting the provider replaces the stored alias with the canonical raw value, unlike reading,
    // which leaves the text alone.
    EXPECT_EQ(model->providerRaw(), "openai-compatible");
    EXPECT_TRUE(model->matches("openai-compatible", "llama-3.3-70b"));
}

TYPED_TEST(CustomModelReadingTest, ModelTypeIsTranscriptionOnlyForTheExactText)
{
    // Language model is the fallback for any text other than the exact "transcription", so a
    // misspelt or empty type gives a usable record of the other kind and no error.
    const struct {
        const char* raw;
        AIModelType type;
    } cases[] = {{"transcription", AIModelType::transcription}, {"Transcription", AIModelType::llm},
        {"llm", AIModelType::llm}, {"", AIModelType::llm}, {"speech", AIModelType::llm}};
    for (const auto& c : cases) {
        auto model = std::make_shared<TypeParam>();
        model->setModelTypeRaw(c.raw);
        EXPECT_EQ(model->modelType(), c.type) << c.raw;
    }
}

TYPED_TEST(CustomModelReadingTest, ToggleIsOneObservedChangeAndEqualityTheStoresIdentity)
{
    auto model = std::make_shared<TypeParam>();
    int changes = 0;
    // The observer is tied to the isActive property alone. Two toggles must give exactly two
    // notifications, since a toggle that wrote the property twice would notify listeners twice and
    // give 4 here.
    model->observationRegistrar().addObserver({TypeParam::isActiveIndex}, [&](int) { ++changes; });
    model->toggleActive();
    EXPECT_FALSE(model->isActive());
    model->toggleActive();
    EXPECT_TRUE(model->isActive());
    EXPECT_EQ(changes, 2);

    // One id makes two records no less two.
    ModelContainer container(
        store::VersionedSchema{{1, 0, 0}, store::Schema::of<TypeParam>()}, ModelConfiguration::inMemory());
    // Both records get the same id and are saved before the comparison, so a difference can come
    // only from their identity in the store.
    auto first = std::make_shared<TypeParam>(), second = std::make_shared<TypeParam>();
    second->setId(first->id());
    container.mainContext().insert(first);
    container.mainContext().insert(second);
    container.mainContext().save();
    EXPECT_FALSE(*first == *second);
    EXPECT_TRUE(*first == *first);
}

} // namespace

TEST(CustomAIModel, NewRecordsCarryTheDeclaredDefaults)
{
    // The creation time is taken between this moment and a second clock reading below, so it is
    // checked as a range and not as an exact value.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    auto first = std::make_shared<CustomAIModel>();
    auto second = std::make_shared<CustomAIModel>();
    EXPECT_FALSE(first->id().isNull());
    EXPECT_NE(first->id(), second->id());
    EXPECT_EQ(first->name(), "");
    EXPECT_EQ(first->providerRaw(), "");
    EXPECT_EQ(first->modelTypeRaw(), "llm");
    EXPECT_TRUE(first->isActive());
    EXPECT_GE(first->createdAt(), before);
    EXPECT_LE(first->createdAt(), QDateTime::currentDateTimeUtc());
    EXPECT_EQ(first->metadata(), std::nullopt);
    EXPECT_EQ(first->customEndpointBaseURL(), "");
    EXPECT_FALSE(first->usesCustomEndpoint());
    EXPECT_EQ(first->customEndpointHeaderName(), std::nullopt);
    EXPECT_EQ(first->apiKeyKeychainKey(), std::nullopt);
    // Every persisted property must declare a default, including the optional ones, where the
    // declared default may itself be "no value". A property added without one fails here.
    for (const auto& property : CustomAIModel::schemaMetadata())
        EXPECT_TRUE(property.defaultValue.has_value()) << property.name.toStdString();

    first->toggleActive();
    EXPECT_FALSE(first->isActive());
    first->toggleActive();
    EXPECT_TRUE(first->isActive());
}

TEST(CustomAIModel, MakeStoresRawValuesAndEveryArgument)
{
    const QUuid id = QUuid::createUuid();
    // A fixed UTC time with whole milliseconds makes the comparison exact and independent of the
    // local time zone.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    auto model = CustomAIModel::make({.id = id,
        .name = "Whisper on Groq",
        .provider = Configurable::groq,
        .modelId = "whisper-large-v3",
        .modelType = AIModelType::transcription,
        .isActive = false,
        .createdAt = when,
        .metadata = "notes",
        .customEndpointBaseURL = "https://llm.example.com/v1",
        .customEndpointHeaderName = "X-API-Key",
        .apiKeyKeychainKey = "custom-endpoint-1"});
    EXPECT_EQ(model->id(), id);
    EXPECT_EQ(model->name(), "Whisper on Groq");
    EXPECT_EQ(model->providerRaw(), "groq");
    EXPECT_EQ(model->modelTypeRaw(), "transcription");
    EXPECT_FALSE(model->isActive());
    EXPECT_EQ(model->createdAt(), when);
    EXPECT_EQ(model->metadata(), "notes");
    EXPECT_TRUE(model->usesCustomEndpoint());
    EXPECT_EQ(model->customEndpointHeaderName(), "X-API-Key");
    EXPECT_EQ(model->apiKeyKeychainKey(), "custom-endpoint-1");
}

// The endpoint receives the user's API key.
TEST(CustomAIModel, EndpointMustBeSecureOrLocalAndHeaderAToken)
{
    using Kind = CustomAIModelError::Kind;
    const struct {
        const char* baseURL;
        std::optional<QString> header;
        std::optional<Kind> error;
    } cases[] = {
        {"https://api.example.com/v1", "X-API-Key", {}},
        {"HTTPS://api.example.com", std::nullopt, {}},
        {"http://localhost:11434/v1", "Authorization", {}},
        {"http://127.0.0.1:1234", "", {}},
        {"http://127.8.9.10", {}, {}},
        {"http://[::1]:8000/v1", {}, {}},
        {"", "X-Key", {}},
        {" \n ", {}, {}}, // blank: the provider's own address
        {"http://example.com/v1", {}, Kind::insecureEndpoint},
        {"http://127.0.0.1.example.com", {}, Kind::insecureEndpoint},
        {"http://localhost.example.com", {}, Kind::insecureEndpoint},
        {"ftp://files.example.com", {}, Kind::insecureEndpoint},
        {"api.example.com/v1", {}, Kind::invalidEndpoint},
        {"https://", {}, Kind::invalidEndpoint},
        {"https://api.example.com", "X API Key", Kind::invalidHeaderName},
        {"https://api.example.com", "X-Key\r\nHost: evil", Kind::invalidHeaderName},
        {"https://api.example.com", "Authorization:", Kind::invalidHeaderName},
        {"https://api.example.com", " X-Key", Kind::invalidHeaderName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.baseURL) + " / " + c.header.value_or("(none)").toStdString());
        try {
            CustomAIModel::validateCustomEndpoint(QString::fromLatin1(c.baseURL), c.header);
            // Reached only when validation returned normally, so a row that expects an error fails
            // here instead of passing silently.
            EXPECT_FALSE(c.error) << "accepted";
        } catch (const CustomAIModelError& e) {
            // The expected kind must be present before it is dereferenced on the next line, and
            // the message shows what was unexpectedly rejected.
            ASSERT_TRUE(c.error) << e.errorDescription().toStdString();
            EXPECT_EQ(e.kind, *c.error);
        }
    }

    try {
        // make() applies the same validation, so a record with a refused address is never handed
        // back. The message repeats the address so the user can see which entry to correct.
        CustomAIModel::make({.name = "Leaky", .modelId = {}, .customEndpointBaseURL = "http://api.example.com"});
        FAIL() << "a plain-text endpoint was accepted";
    } catch (const CustomAIModelError& e) {
        EXPECT_EQ(e.errorDescription(),
            "The endpoint address \"http://api.example.com\" must start with https:// (http:// is allowed only "
            "for localhost), because your API key is sent to it.");
    }
}

TEST(CustomAIModel, ConvertsToADirectModelOfItsKind)
{
    // A language model: fixed context window, no features known.
    auto llm = CustomAIModel::make({.name = "My Llama",
        .provider = Configurable::openaiCompatible,
        .modelId = "llama3",
        .customEndpointBaseURL = "http://localhost:11434/v1"});
    // The capital letter makes this text something other than the transcription type, so the
    // record still converts to a language model.
    llm->setModelTypeRaw("Transcription");
    const AIModel fromLLM = llm->toAIModel();
    ASSERT_TRUE(fromLLM.isLLM());
    // The payload is a pointer into the model, so the converted model is kept in a named variable
    // for as long as the pointer is used. The kind is asserted first because the pointer is
    // dereferenced without a further check.
    const LLMModel* payload = fromLLM.llmPayload();
    EXPECT_EQ(payload->id, "llama3");
    EXPECT_EQ(payload->displayName, "My Llama");
    EXPECT_EQ(payload->provider, AIProvider::openaiCompatible);
    EXPECT_EQ(payload->accessType, ModelAccessType::direct);
    // The custom id is the record's UUID in upper case without braces, and it is set because this
    // record has its own endpoint. That spelling matters, since AIModel compares custom ids as
    // text: the same UUID in lower case would name another model.
    EXPECT_EQ(payload->customModelId, llm->id().toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(payload->contextWindow, 128000);
    EXPECT_FALSE(payload->inputTokenLimit || payload->maxOutputTokens || payload->featureSupport);
    EXPECT_FALSE(payload->supportsVision || payload->supportsFunctions);

    // A speech model takes what the capability catalogue knows of it.
    auto speech = CustomAIModel::make({.name = "Nova",
        .provider = Configurable::deepgram,
        .modelId = "nova-2",
        .modelType = AIModelType::transcription,
        .customEndpointBaseURL = "  "});
    // AIModel::from() takes the record itself and is the counterpart of toAIModel(), used for the
    // other conversions here.
    const AIModel fromSpeech = AIModel::from(*speech);
    ASSERT_TRUE(fromSpeech.isTranscription());
    const TranscriptionModel* stt = fromSpeech.transcriptionPayload();
    EXPECT_EQ(stt->id, "nova-2");
    EXPECT_EQ(stt->provider, AIProvider::deepgram);
    EXPECT_EQ(stt->accessType, ModelAccessType::direct);
    EXPECT_EQ(stt->customModelId, std::nullopt) << "a blank endpoint is the provider's own";
    // These values were never given to make(); they are looked up by provider and model id, so
    // changing the catalogue's entry for "nova-2" changes this result.
    EXPECT_TRUE(stt->supportsStreaming);
    EXPECT_TRUE(stt->supportsDiarization);
    EXPECT_EQ(stt->description, "Most accurate general-purpose model.");

    // A model the catalogue does not know still converts, with its description and rating left
    // empty. The alias is resolved on the way, so the payload carries cerebras and not the stored
    // "cerebrus".
    auto unknown = recordWithProvider("cerebrus", "whatever");
    unknown->setModelTypeRaw("transcription");
    const AIModel converted = unknown->toAIModel();
    const TranscriptionModel* bare = converted.transcriptionPayload();
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->provider, AIProvider::cerebras);
    EXPECT_EQ(bare->description, std::nullopt);
    EXPECT_EQ(bare->accuracyRating, std::nullopt);
}

TEST(CustomAIModel, KeptInTheStoreAndComparedByStoreIdentity)
{
    TempDir dir;
    const QString path = dir.filePath("models.store");
    const QUuid sharedId = QUuid::createUuid();
    {
        // The inner scope destroys this container before the file is opened again, so the second
        // one has to read the records from disk and cannot return the objects created here.
        ModelContainer container(AppSchema6::versioned(), ModelConfiguration::file(path));
        auto& context = container.mainContext();
        for (const char* provider : {"groq", "Grok", "openai"}) {
            auto model = recordWithProvider(QString::fromLatin1(provider), "whisper");
            model->setId(sharedId); // ids are not unique in the store
            model->setCustomEndpointHeaderName("X-Key");
            context.insert(model);
        }
        context.save();
    }
    ModelContainer container(AppSchema6::versioned(), ModelConfiguration::file(path));
    auto& context = container.mainContext();
    const auto all = context.fetch<CustomAIModel>();
    ASSERT_EQ(all.size(), 3);
    int groq = 0;
    for (const auto& model : all) {
        EXPECT_EQ(model->id(), sharedId);
        EXPECT_EQ(model->customEndpointHeaderName(), "X-Key");
        // "groq" and the alias "Grok" both resolve to groq and "openai" does not, which gives 2 of
        // the 3 records.
        groq += model->matches("groq", "whisper") ? 1 : 0;
    }
    EXPECT_EQ(groq, 2) << "the stored alias matches as its provider";
    EXPECT_FALSE(*all[0] == *all[1]) << "the same id in two rows is two records";
    // The predicate compares the stored text, not the resolved provider. Querying for "groq" in
    // this way would find one record, where matches() finds two, so a lookup that has to honour
    // aliases must go through matches().
    const auto again
        = context.fetch(FetchDescriptor<CustomAIModel>{CustomAIModel::providerRawKey == QString("openai")});
    ASSERT_EQ(again.size(), 1);
    const auto same = std::find_if(all.begin(), all.end(), [](const auto& m) { return m->providerRaw() == "openai"; });
    // The same row fetched by two different queries must compare equal and hash alike, so records
    // from separate fetches can be used together in hashed containers.
    EXPECT_TRUE(**same == *again[0]);
    EXPECT_EQ(qHash(**same), qHash(*again[0]));
}

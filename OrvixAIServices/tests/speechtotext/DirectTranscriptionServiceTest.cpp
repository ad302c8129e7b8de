/*
 * Checks how DirectTranscriptionService spreads work over its providers: which ones it asks for
 * models, how it answers for providers it does not have, and when it repeats a refused upload with
 * another model. Most tests use scripted providers that record their calls and throw queued
 * errors, so the service's choices show up in counters and lists. The last test swaps in the real
 * provider services and sends audio through them to a loopback server. The service holds pointers
 * to its providers, so they must outlive it, and changes a test makes to them take effect at once.
 */
#include "speechtotext/DirectTranscriptionService.h"

#include "languagemodels/DirectProviderError.h"
#include "providers/GroqServices.h"
#include "providers/OpenAIService.h"
#include "speechtotext/DeepgramService.h"
#include "speechtotext/ElevenLabsService.h"

#include "AwaitWithin.h"
#include "FakeProviderKeys.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

using namespace orvix;
using test::LoopbackHttpServer;

// A provider whose answers the test scripts: its models or a failure, and a queue of transcription outcomes.
class DirectScriptedTranscriptionProvider : public TranscriptionProviding {
public:
    explicit DirectScriptedTranscriptionProvider(QString provider) : provider(std::move(provider)) { }

    // Each call takes one queued failure; with the queue empty it succeeds. As this is a
    // coroutine, the exception is kept in the task and comes out where the task is awaited.
    QCoro::Task<DirectTranscriptionResult> transcribe(UploadBody, DirectTranscriptionOptions options) override
    {
        // Recorded before any failure is thrown, so refused attempts show up in the list as well.
        // A dash stands for a call without a model.
        requestedModels.append(options.model.value_or(QStringLiteral("-")));
        if (!failures.isEmpty())
            std::rethrow_exception(failures.takeFirst());
        co_return DirectTranscriptionResult::make(QStringLiteral("done"), std::nullopt, std::nullopt, std::nullopt,
            std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    }
    QCoro::Task<QList<DirectTranscriptionModel>> availableModels() override
    {
        // Counted before the failure check, so a listing that throws is still seen as asked for.
        ++listings;
        if (listingFails)
            throw DirectProviderError::apiError(500, QStringLiteral("down"));
        QList<DirectTranscriptionModel> models;
        // Each tuple holds the id, then whether the model streams, then whether it tells speakers
        // apart.
        for (const auto& [id, streaming, diarizing] : modelIds) {
            TranscriptionCapabilities capabilities;
            capabilities.supportsStreaming = streaming;
            capabilities.supportsDiarization = diarizing;
            models.append(DirectTranscriptionModel::make(id, id.toUpper(), provider, {"en"}, capabilities));
        }
        co_return models;
    }
    bool supportsFeature(TranscriptionFeature feature) const override
    {
        return feature == TranscriptionFeature::timestamps;
    }
    TranscriptionCapabilities capabilities() const override
    {
        TranscriptionCapabilities sheet;
        // An unlikely size, so a test that reads 7 knows the sheet came from this provider and not
        // from a default.
        sheet.maxFileSize = 7;
        return sheet;
    }
    // Looks at no key: it succeeds or throws, and never returns false. A false answer from the
    // service therefore has to come from its handling of the exception or of a provider it lacks.
    QCoro::Task<bool> validateAPIKey() override
    {
        if (validationFails)
            throw DirectProviderError(DirectProviderError::Kind::invalidResponse);
        co_return true;
    }

    QString provider;
    QList<std::tuple<QString, bool, bool>> modelIds;
    bool listingFails = false;
    bool validationFails = false;
    int listings = 0;
    // Used up from the front, one per transcription, so two entries make both a first attempt and
    // its retry fail.
    QList<std::exception_ptr> failures;
    QStringList requestedModels;
};

namespace {

// Sorted so that comparisons do not depend on the order of the providers. A model without a
// transcription payload appears as "llm" and would spoil the comparison instead of being dropped
// silently.
QStringList directModelIds(const QList<AIModel>& models)
{
    QStringList ids;
    for (const AIModel& model : models)
        ids.append(model.transcriptionPayload() ? model.transcriptionPayload()->id : QStringLiteral("llm"));
    ids.sort();
    return ids;
}

} // namespace

class DirectTranscriptionServiceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Filter rules apply to the whole process, which is why TearDown puts them back for the
        // tests that follow.
        QLoggingCategory::setFilterRules(QStringLiteral("com.brentavox.orvix.*=false"));
        openai.modelIds = {{"gpt-4o-transcribe", true, false}, {"whisper-1", false, false}};
        deepgram.modelIds = {{"nova-3", true, true}};
        elevenlabs.modelIds = {{"scribe_v2", false, true}};
        groq.modelIds = {{"whisper-large-v3", false, false}};
    }
    void TearDown() override { QLoggingCategory::setFilterRules(QString()); }

    DirectScriptedTranscriptionProvider openai{QStringLiteral("openai")};
    DirectScriptedTranscriptionProvider deepgram{QStringLiteral("deepgram")};
    DirectScriptedTranscriptionProvider elevenlabs{QStringLiteral("elevenlabs")};
    DirectScriptedTranscriptionProvider groq{QStringLiteral("groq")};
    test::FakeProviderKeys keys;
    // Declared last because it is built from the members above: they exist before it and are
    // destroyed after it. The model lists are filled later in SetUp and reach the service through
    // the pointers.
    DirectTranscriptionService service{keys, {&openai, &deepgram, &elevenlabs, &groq}};
};

TEST_F(DirectTranscriptionServiceFixture, ListingAsksOnlyProvidersWithAKeyAndSurvivesOneFailure)
{
    keys.keys.insert(AIProvider::Configurable::deepgram, QStringLiteral("dg"));
    // A key alone is not enough. Anthropic has no provider in this service, so it must be neither
    // listed nor asked.
    keys.keys.insert(AIProvider::Configurable::anthropic, QStringLiteral("an"));
    EXPECT_EQ(directModelIds(test::awaitWithin(service.listModels())), QStringList{"nova-3"});
    // The counters only go up, so a sum of zero means that none of the three was asked.
    EXPECT_EQ(openai.listings + elevenlabs.listings + groq.listings, 0);
    EXPECT_EQ(service.getAvailableProviders(), QList<AIProvider::Configurable>{AIProvider::Configurable::deepgram});

    keys.keys.insert(AIProvider::Configurable::openai, QStringLiteral("sk"));
    keys.keys.insert(AIProvider::Configurable::elevenlabs, QStringLiteral("xi"));
    keys.keys.insert(AIProvider::Configurable::groq, QStringLiteral("gsk"));
    // In a listing over all providers the failing one is left out and the rest still come back.
    // Asked for by itself, as further down, the same provider passes its error on.
    elevenlabs.listingFails = true;
    const QList<AIModel> all = test::awaitWithin(service.listModels());
    EXPECT_EQ(directModelIds(all), (QStringList{"gpt-4o-transcribe", "nova-3", "whisper-1", "whisper-large-v3"}));
    // Checked for null before use, since a model of another sort carries no transcription payload.
    const TranscriptionModel* first = all.first().transcriptionPayload();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->accessType, ModelAccessType::direct);
    EXPECT_THROW(test::awaitWithin(service.listModels(AIProvider::Configurable::elevenlabs)), DirectProviderError);

    EXPECT_EQ(
        directModelIds(test::awaitWithin(service.getStreamingModels())), (QStringList{"gpt-4o-transcribe", "nova-3"}));
    // scribe_v2 is the only model here besides nova-3 that tells speakers apart, so its provider
    // has to answer again for this check.
    elevenlabs.listingFails = false;
    EXPECT_EQ(directModelIds(test::awaitWithin(service.getDiarizationModels())), (QStringList{"nova-3", "scribe_v2"}));
}

TEST_F(DirectTranscriptionServiceFixture, ProvidersWithoutABatchServiceAnswerNothing)
{
    keys.keys.insert(AIProvider::Configurable::anthropic, QStringLiteral("an"));
    EXPECT_FALSE(service.getTranscriptionCapabilities(AIProvider::Configurable::anthropic));
    // Capabilities are passed through from the provider and need no key, as none is stored for
    // Groq here.
    EXPECT_EQ(service.getTranscriptionCapabilities(AIProvider::Configurable::groq)->maxFileSize, 7);
    for (const TranscriptionFeature feature : TranscriptionFeature::allCases())
        EXPECT_FALSE(service.supportsTranscriptionFeature(AIProvider::Configurable::anthropic, feature));
    EXPECT_TRUE(
        service.supportsTranscriptionFeature(AIProvider::Configurable::openai, TranscriptionFeature::timestamps));
    EXPECT_FALSE(test::awaitWithin(service.isDirectTranscriptionAvailable(AIProvider::Configurable::anthropic)));
    // No Deepgram key is stored either; the answer rests on the provider's own validation.
    EXPECT_TRUE(test::awaitWithin(service.isDirectTranscriptionAvailable(AIProvider::Configurable::deepgram)));
    deepgram.validationFails = true;
    // A validation that throws is turned into false, so callers asking about availability need not
    // catch anything.
    EXPECT_FALSE(test::awaitWithin(service.isDirectTranscriptionAvailable(AIProvider::Configurable::deepgram)));

    // A provider without a batch service must be refused with a typed error. Any other exception
    // type would pass this handler and fail the test.
    try {
        test::awaitWithin(service.transcribe("audio", AIProvider::Configurable::cerebras, {}));
        ADD_FAILURE() << "transcribed";
    } catch (const DirectTranscriptionError& error) {
        EXPECT_EQ(error.errorDescription(), u"Feature not supported: batchProcessing");
    }
}

TEST_F(DirectTranscriptionServiceFixture, AGPT4oModelThatRefusesALargeFileIsRetriedOnceWithWhisper)
{
    // Wrapped as an exception pointer so that errors of different kinds can wait in one queue
    // until the provider rethrows them.
    const auto apiError = [](int status, const char* message) {
        return std::make_exception_ptr(DirectTranscriptionError::apiError(status, QString::fromUtf8(message)));
    };
    // A retry needs three things together: the OpenAI provider, a gpt-4o transcribe model and a
    // refusal about size. The refusal may be status 413, the fileTooLarge kind or a telling phrase
    // in the message, in any case. Plain gpt-4o, Groq, or a 400 about bad audio each miss one of
    // these and get a single attempt.
    const struct {
        const char* name;
        AIProvider::Configurable provider;
        // Capitals, outer spaces and a vendor prefix do not hide the model from the check, yet the
        // first request carries the name exactly as given. Only the retry uses whisper-1.
        const char* model;
        QList<std::exception_ptr> failures;
        QStringList requested; // what the provider was asked for, in order
        bool succeeds;
    } cases[] = {
        {"413, capitals and spaces", AIProvider::Configurable::openai, "  GPT-4o-Transcribe ", {apiError(413, "")},
            {"  GPT-4o-Transcribe ", "whisper-1"}, true},
        {"too large", AIProvider::Configurable::openai, "gpt-4o-transcribe",
            {std::make_exception_ptr(DirectTranscriptionError(DirectTranscriptionError::Kind::fileTooLarge))},
            {"gpt-4o-transcribe", "whisper-1"}, true},
        {"the message's phrase", AIProvider::Configurable::openai, "vendor/gpt-4o-mini-transcribe",
            {apiError(400, "Audio exceeds the MAXIMUM CONTENT SIZE")}, {"vendor/gpt-4o-mini-transcribe", "whisper-1"},
            true},
        {"payload too large", AIProvider::Configurable::openai, "gpt-4o-transcribe",
            {apiError(400, "payload too large")}, {"gpt-4o-transcribe", "whisper-1"}, true},
        {"no transcribe model", AIProvider::Configurable::openai, "gpt-4o", {apiError(413, "")}, {"gpt-4o"}, false},
        {"another error", AIProvider::Configurable::openai, "gpt-4o-transcribe", {apiError(400, "bad audio")},
            {"gpt-4o-transcribe"}, false},
        {"Groq", AIProvider::Configurable::groq, "gpt-4o-transcribe", {apiError(413, "")}, {"gpt-4o-transcribe"},
            false},
        {"the retry fails too", AIProvider::Configurable::openai, "gpt-4o-transcribe",
            {apiError(413, ""), apiError(500, "second")}, {"gpt-4o-transcribe", "whisper-1"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DirectScriptedTranscriptionProvider& provider = c.provider == AIProvider::Configurable::groq ? groq : openai;
        // The provider objects live through the whole loop, so the record must be emptied before
        // each case.
        provider.requestedModels.clear();
        provider.failures = c.failures;
        DirectTranscriptionOptions options{.language = QStringLiteral("en"), .model = QString::fromUtf8(c.model)};
        try {
            EXPECT_EQ(test::awaitWithin(service.transcribe("audio", c.provider, options)).text, u"done");
            // Reached only when the call did not throw; the handler below checks the opposite, so
            // each case is tested whichever way it ends.
            EXPECT_TRUE(c.succeeds);
        } catch (const DirectTranscriptionError& error) {
            EXPECT_FALSE(c.succeeds);
            // The retry's own error is passed on.
            if (c.requested.size() > 1) {
                EXPECT_EQ(error.message, u"second");
            }
        }
        // Placed after the handler so it holds for success and failure alike. Comparing the full
        // list also rules out a third attempt.
        EXPECT_EQ(provider.requestedModels, c.requested);
    }
}

// The real provider services over loopback, each answering in its own dialect.
TEST(DirectTranscriptionServiceLoopbackTest, AGeneratedWavIsTranscribedThroughEveryProvider)
{
    QLoggingCategory::setFilterRules(QStringLiteral("com.brentavox.orvix.*=false"));
    LoopbackHttpServer server;
    // The path prefix picks the dialect, and each answer names its provider. A request sent to the
    // wrong base would come back with another provider's text and fail the comparison. OpenAI has
    // no branch of its own and gets the final answer.
    server.setHandler([](const LoopbackHttpServer::Request& request) -> LoopbackHttpServer::Response {
        if (request.target.startsWith("/deepgram/"))
            return {200, R"({"results": {"channels": [{"alternatives": [{"transcript": "via deepgram",
                "confidence": 0.9, "words": []}]}]}})"};
        if (request.target.startsWith("/elevenlabs/"))
            return {200, R"({"text": "via elevenlabs", "words": []})"};
        if (request.target.startsWith("/groq/"))
            return {200, R"({"text": "via groq"})"};
        return {200, R"({"text": "via openai"})"};
    });
    const QString base = server.url().toString();
    QNetworkAccessManager session;
    test::FakeProviderKeys keys;
    for (const AIProvider::Configurable provider : {AIProvider::Configurable::openai, AIProvider::Configurable::groq,
             AIProvider::Configurable::deepgram, AIProvider::Configurable::elevenlabs})
        keys.keys.insert(provider, QStringLiteral("key"));
    OpenAIService openAI(base + QStringLiteral("/openai/v1"), AIProvider::Configurable::openai, keys, session);
    GroqTranscriptionService groq(keys, session, base + QStringLiteral("/groq/openai/v1"));
    // Only the base URL is changed; the other settings keep their defaults. The same goes for
    // ElevenLabs below.
    DeepgramService::Configuration deepgramConfiguration;
    deepgramConfiguration.baseURL = QUrl(base + QStringLiteral("/deepgram/v1"));
    DeepgramService deepgram(session, keys, deepgramConfiguration);
    ElevenLabsService::Configuration elevenLabsConfiguration;
    elevenLabsConfiguration.baseURL = QUrl(base + QStringLiteral("/elevenlabs/v1"));
    ElevenLabsService elevenLabs(session, keys, elevenLabsConfiguration);
    // Built after the services it points to, so it is destroyed before them.
    DirectTranscriptionService service(keys, {&openAI, &deepgram, &elevenLabs, &groq});

    const QByteArray wav = test::generatedWav(8000);
    for (const auto& [provider, text] : {std::pair{AIProvider::Configurable::openai, "via openai"},
             std::pair{AIProvider::Configurable::groq, "via groq"},
             std::pair{AIProvider::Configurable::deepgram, "via deepgram"},
             std::pair{AIProvider::Configurable::elevenlabs, "via elevenlabs"}}) {
        const DirectTranscriptionResult result
            = test::awaitWithin(service.transcribe(wav, provider, {.audioFormat = QStringLiteral("wav")}));
        EXPECT_EQ(result.text, QString::fromUtf8(text));
        // The body must contain the audio byte for byte but need not equal it, which leaves a
        // provider free to wrap the file in a form.
        EXPECT_TRUE(server.requests().last().body.contains(wav)) << text;
    }
    // There is no fixture here to restore the process-wide logging rules, so the test does it
    // itself.
    QLoggingCategory::setFilterRules(QString());
}

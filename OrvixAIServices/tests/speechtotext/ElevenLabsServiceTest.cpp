#include "speechtotext/ElevenLabsService.h"
#include "TransportError.h"
#include "languagemodels/DirectProviderError.h"

#include "AwaitWithin.h"
#include "FakeSecretStore.h"
#include "ProviderServiceFixture.h"
#include "TestSupport.h"
#include "providers/APIKeyManager.h"
#include "settings/Settings.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"

#include <gtest/gtest.h>

using namespace orvix;
using namespace std::chrono_literals;
using test::LoopbackHttpServer;

namespace {

const char* const elevenLabsAnswer = R"({"text": "Hello world", "language_code": "en", "language_probability": 0.98,
    "transcription_id": "t1", "words": [
      {"text": "Hello", "start": 0.0, "end": 0.4, "type": "word", "logprob": -0.1, "speaker_id": "speaker_0"},
      {"text": " ", "start": 0.4, "end": 0.5, "type": "spacing", "speaker_id": "speaker_0"},
      {"text": "world", "start": 0.5, "end": 0.9, "type": "word", "logprob": 0.0, "speaker_id": "speaker_0"}]})";

class ElevenLabsServiceFixture : public test::ProviderServiceFixture {
protected:
    ElevenLabsServiceFixture()
        : ProviderServiceFixture(QStringLiteral("com.brentavox.orvix.ElevenLabsService"),
            AIProvider::Configurable::elevenlabs, QStringLiteral("xi-secret"))
    {
    }
    ElevenLabsService service(std::chrono::milliseconds timeout = 20s, qint64 maxAudioBytes = 3'221'225'472)
    {
        return ElevenLabsService(session, keys,
            {.baseURL = baseURL(),
                .transcriptionTimeout = timeout,
                .requestTimeout = timeout,
                .maxAudioBytes = maxAudioBytes,
                .boundary = [] { return QByteArray("TESTBOUNDARY"); }});
    }
};

QByteArray elevenLabsField(const char* name, const QByteArray& value)
{
    return "--TESTBOUNDARY\r\nContent-Disposition: form-data; name=\"" + QByteArray(name) + "\"\r\n\r\n" + value
        + "\r\n";
}

TEST_F(ElevenLabsServiceFixture, UploadsAGeneratedWavAsAMultipartFormAndDecodesTheAnswer)
{
    answer({.status = 200, .body = elevenLabsAnswer});
    const QByteArray wav = test::generatedWav(16000);
    DirectTranscriptionOptions options;
    options.audioFormat = QStringLiteral(" WAV ");
    options.language = QStringLiteral("En");
    options.enableDiarization = true;
    options.enableTimestamps = true;
    options.model = QStringLiteral("elevenlabs/scribe_v2");
    ElevenLabsService elevenLabs = service();
    const DirectTranscriptionResult result = test::awaitWithin(elevenLabs.transcribe(wav, options));

    EXPECT_EQ(result.text, QStringLiteral("Hello world"));
    EXPECT_NEAR(*result.words->first().confidence, std::exp(-0.1), 1e-12);
    ASSERT_TRUE(result.speakerSegments);
    EXPECT_EQ(result.speakerSegments->first().speakerName, QStringLiteral("Speaker 0"));

    ASSERT_EQ(server.requests().size(), 1);
    const LoopbackHttpServer::Request& sent = server.requests()[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/v1/speech-to-text");
    EXPECT_EQ(sent.headers.value("xi-api-key"), "xi-secret");
    EXPECT_EQ(sent.headers.value("content-type"), "multipart/form-data; boundary=TESTBOUNDARY");
    EXPECT_EQ(sent.body,
        elevenLabsField("model_id", "elevenlabs/scribe_v2")
            + "--TESTBOUNDARY\r\nContent-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
              "Content-Type: audio/wav\r\n\r\n"
            + wav + "\r\n" + elevenLabsField("language_code", "En") + elevenLabsField("timestamps_granularity", "word")
            + elevenLabsField("diarize", "true") + elevenLabsField("tag_audio_events", "false")
            + "--TESTBOUNDARY--\r\n");
}

TEST_F(ElevenLabsServiceFixture, TheFilePartNamesOnlyAPlainExtensionAndAutoSendsNoLanguage)
{
    const struct {
        std::optional<QString> format;
        std::optional<QString> language;
        QByteArray fileHeader;
        bool languagePart;
    } cases[] = {
        {QStringLiteral("aac"), QStringLiteral("AUTO"),
            "filename=\"audio.aac\"\r\nContent-Type: application/octet-stream", false},
        {QStringLiteral("   "), QString(), "filename=\"audio\"\r\nContent-Type: application/octet-stream", true},
        {std::nullopt, std::nullopt, "filename=\"audio\"\r\nContent-Type: application/octet-stream", false},
        {QStringLiteral("wav\"\r\nX-Injected: 1"), std::nullopt,
            "filename=\"audio\"\r\nContent-Type: application/octet-stream", false},
        {QStringLiteral("MP3"), std::nullopt, "filename=\"audio.mp3\"\r\nContent-Type: audio/mpeg", false},
    };
    for (const auto& c : cases) {
        DirectTranscriptionOptions options;
        options.audioFormat = c.format;
        options.language = c.language;
        const QByteArray body = ElevenLabsService::transcriptionBody("pcm", options, "TESTBOUNDARY").toByteArray();
        SCOPED_TRACE(body.toStdString());
        EXPECT_TRUE(body.contains(c.fileHeader));
        EXPECT_FALSE(body.contains("X-Injected"));
        EXPECT_EQ(body.contains("name=\"language_code\""), c.languagePart);
        EXPECT_FALSE(body.contains("diarize"));
        EXPECT_TRUE(body.endsWith(elevenLabsField("tag_audio_events", "false") + "--TESTBOUNDARY--\r\n"));
    }
}

TEST_F(ElevenLabsServiceFixture, FailuresComeBackAsTranscriptionErrorsAndTransportFailuresAreReported)
{
    using Kind = DirectTranscriptionError::Kind;
    const struct {
        const char* name;
        LoopbackHttpServer::Response response;
        Kind kind;
        bool reported;
    } cases[] = {
        {"401 with a JSON body", {.status = 401, .body = "{\"detail\": \"bad key\"}"}, Kind::apiError, false},
        {"500", {.status = 500, .body = "down"}, Kind::apiError, false},
        {"not HTTP", {.raw = "garbage\r\n\r\n"}, Kind::invalidResponse, false},
        {"no text", {.status = 200, .body = "{\"words\": []}"}, Kind::invalidResponse, false},
        {"dropped mid-body", {.status = 200, .body = QByteArray(4000, ' '), .dropMidBody = true}, Kind::networkError,
            true},
        {"time-out", {.hang = true}, Kind::networkError, true},
    };
    // Only an answer that never comes meets the short time-out; the others have all the time they need.
    ElevenLabsService elevenLabs = service(200ms);
    ElevenLabsService patient = service();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        answer(c.response);
        const auto error = test::providerErrorOf<DirectTranscriptionError>(
            failureOf((c.response.hang ? elevenLabs : patient).transcribe("audio", {})));
        EXPECT_EQ(error.kind, c.kind);
        if (c.kind == Kind::apiError) {
            EXPECT_EQ(error.statusCode, c.response.status);
            EXPECT_EQ(error.message, QString::fromUtf8(c.response.body));
        }
        ASSERT_EQ(reports.size(), c.reported ? 1 : 0);
        if (c.reported) {
            EXPECT_EQ(reports[0].context.value(QStringLiteral("provider")), QStringLiteral("elevenlabs"));
            EXPECT_EQ(reports[0].context.value(QStringLiteral("model")), QStringLiteral("unspecified"));
            EXPECT_EQ(reports[0].context.value(QStringLiteral("audio_format")), QStringLiteral("unknown"));
            EXPECT_EQ(reports[0].context.value(QString::fromLatin1(AppLogger::suppressSentryContextKey)),
                QStringLiteral("true"));
        }
    }
    const qsizetype sent = server.requests().size();
    EXPECT_EQ(test::providerErrorOf<DirectTranscriptionError>(failureOf(service(20s, 4).transcribe("12345", {}))).kind,
        Kind::fileTooLarge);
    answer({.status = 200, .body = elevenLabsAnswer});
    EXPECT_EQ(test::awaitWithin(service(20s, 5).transcribe("12345", {})).text,
        QStringLiteral("Hello world")); // the limit itself is sent
    keys.keys.clear();
    EXPECT_EQ(test::providerErrorOf<DirectTranscriptionError>(failureOf(service(20s, 4).transcribe("12345", {}))).kind,
        Kind::missingAPIKey);
    EXPECT_EQ(server.requests().size(), sent + 1);
}

TEST_F(ElevenLabsServiceFixture, TheKeyCheckAcceptsOnlyA200AndAServerFailureIsNoVerdict)
{
    ElevenLabsService elevenLabs = service();
    ElevenLabsService hasty = service(200ms);
    for (int status : {200, 401, 403}) {
        answer({.status = status});
        EXPECT_EQ(test::awaitWithin(elevenLabs.validateAPIKey()), status == 200);
    }
    EXPECT_EQ(server.requests().last().target, "/v1/models");
    EXPECT_EQ(server.requests().last().method, "GET");
    EXPECT_EQ(server.requests().last().headers.value("xi-api-key"), "xi-secret");

    answer({.status = 503});
    EXPECT_EQ(test::providerErrorOf<DirectProviderError>(failureOf(elevenLabs.validateAPIKey())).statusCode, 503);
    answer({.raw = "garbage\r\n\r\n"});
    EXPECT_EQ(test::providerErrorOf<DirectProviderError>(failureOf(elevenLabs.validateAPIKey())).kind,
        DirectProviderError::Kind::invalidResponse);
    answer({.hang = true});
    EXPECT_EQ(
        test::providerErrorOf<TransportError>(failureOf(hasty.validateAPIKey())).code, QNetworkReply::TimeoutError);
}

TEST_F(ElevenLabsServiceFixture, OffersTwoBuiltInModelsWithTheirCapabilities)
{
    ElevenLabsService elevenLabs = service();
    const QList<DirectTranscriptionModel> models = test::awaitWithin(elevenLabs.availableModels());
    ASSERT_EQ(models.size(), 2);
    EXPECT_EQ(models[0].id, QStringLiteral("scribe_v2"));
    EXPECT_EQ(models[0].displayName, QStringLiteral("Scribe v2"));
    EXPECT_TRUE(models[0].capabilities.supportsDiarization);
    EXPECT_FALSE(models[0].capabilities.supportsStreaming);
    EXPECT_EQ(models[1].uniqueId, QStringLiteral("scribe_v2_realtime"));
    EXPECT_TRUE(models[1].capabilities.supportsStreaming);
    EXPECT_EQ(models[1].providerString, QStringLiteral("elevenlabs"));
    EXPECT_EQ(models[1].supportedLanguages.size(), 16);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(ElevenLabsService::capabilities(QStringLiteral(" ElevenLabs/Scribe_V2")).supportsDiarization);
    EXPECT_FALSE(ElevenLabsService::capabilities(QStringLiteral("a/b/scribe_v2")).supportsDiarization);

    keys.keys.clear();
    EXPECT_EQ(test::providerErrorOf<DirectProviderError>(failureOf(elevenLabs.availableModels())).kind,
        DirectProviderError::Kind::missingAPIKey);
}

TEST_F(ElevenLabsServiceFixture, HandsOutANewRealtimeClientForTheRealtimeModelOnly)
{
    ElevenLabsService elevenLabs = service();
    for (const char* model : {"scribe_v2_realtime", "ElevenLabs/Scribe_V2_Realtime", "  scribe_v2_realtime \n"})
        EXPECT_TRUE(elevenLabs.supportsDirectRealtime(QString::fromUtf8(model))) << model;
    for (const char* model : {"scribe_v2", "", "a/b/scribe_v2_realtime"})
        EXPECT_FALSE(elevenLabs.supportsDirectRealtime(QString::fromUtf8(model))) << model;

    const auto first = elevenLabs.makeDirectRealtimeClient(QStringLiteral("scribe_v2_realtime"));
    const auto second = elevenLabs.makeDirectRealtimeClient(QStringLiteral("scribe_v2_realtime"));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_FALSE(elevenLabs.makeDirectRealtimeClient(QStringLiteral("scribe_v2")));
}

// The client built once for the process reads the keys of the application running now: each started after the
// last has gone, as the desktop tests start them one after another in one process, installs a key manager of its
// own, and the client never reads one that is gone.
TEST(ElevenLabsSharedServiceTest, ReadsTheKeysOfEachApplicationInTurn)
{
    for (const bool withKey : {true, false, true}) {
        SCOPED_TRACE(withKey ? "with a key" : "without a key");
        InMemoryUserDefaults defaults;
        UbiquitousKeyValueStore cloud;
        Settings settings{defaults, cloud};
        FakeSecretStore keychain;
        // On the heap, as an application's is: the sanitizer build sees a read of one gone.
        const auto keys = std::make_unique<APIKeyManager>(keychain, settings);
        const SharedInstance<APIKeyManager>::Scope installed(*keys);
        if (withKey)
            keys->updateAPIKey(QStringLiteral("xi-key"), AIProvider::Configurable::elevenlabs);
        QCoro::Task<QList<DirectTranscriptionModel>> listing = ElevenLabsService::shared().availableModels();
        if (withKey) {
            EXPECT_FALSE(test::awaitWithin(std::move(listing)).isEmpty());
            continue;
        }
        try {
            test::awaitWithin(std::move(listing));
            ADD_FAILURE() << "listed without a key";
        } catch (const DirectProviderError& error) {
            EXPECT_EQ(error.kind, DirectProviderError::Kind::missingAPIKey);
        }
    }
}

TEST(ElevenLabsModelRecord, ReadsAndWritesTheModelListShapeWithEveryKeyRequired)
{
    const QByteArray entry = R"({"model_id": "scribe_v2", "name": "Scribe v2", "description": "d",
        "can_be_finetuned": false, "can_do_text_to_speech": true, "can_do_voice_conversion": true,
        "can_use_speaker_boost": true, "serves_pro_voices": true, "can_use_style": true,
        "can_use_speech_to_speech": true, "token_cost_factor": 1.0,
        "languages": [{"language_id": "en", "name": "English"}],
        "max_characters_request_free_user": 10000, "max_characters_request_subscribed_user": 100000})";
    const auto model = decodeJson<ElevenLabsService::ElevenLabsModel>(entry);
    EXPECT_EQ(model.languages, (QList<ElevenLabsService::ElevenLabsModel::Language>{{"en", "English"}}));
    EXPECT_EQ(model.maxCharactersRequestSubscribedUser, 100'000);
    EXPECT_EQ(decodeJson<ElevenLabsService::ElevenLabsModel>(encodeJson(model)), model);
    EXPECT_THROW(
        decodeJson<ElevenLabsService::ElevenLabsModel>(QByteArray(entry).replace("\"can_use_style\": true,", "")),
        DecodingError);

    const auto& builtIn = ElevenLabsService::builtInModels();
    ASSERT_EQ(builtIn.size(), 2);
    EXPECT_TRUE(builtIn[0].canUseStyle);
    EXPECT_FALSE(builtIn[0].canBeFinetune);
    EXPECT_FALSE(builtIn[1].canDoTextToSpeech);
    EXPECT_EQ(builtIn[1].languages.size(), 16);
    EXPECT_EQ(builtIn[1].languages.last(), (ElevenLabsService::ElevenLabsModel::Language{"tr", "Turkish"}));
}

} // namespace

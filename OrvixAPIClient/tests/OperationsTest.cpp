#include "APIs/AuthAPI.h"
#include "APIs/AuthenticationAPI.h"
#include "APIs/CerebrasAPI.h"
#include "APIs/DevicesAPI.h"
#include "APIs/HealthAPI.h"
#include "APIs/JobsAPI.h"
#include "APIs/LLMAPI.h"
#include "APIs/OpenAICompatibleAPI.h"
#include "APIs/OpenRouterAPI.h"
#include "APIs/ProvidersAPI.h"
#include "APIs/TranscriptionAPI.h"
#include "APIs/UsersAPI.h"
#include "APIs/WebhooksAPI.h"
#include "FakeBackend.h"

#include <QFile>

#include <gtest/gtest.h>

#include <limits>

using namespace orvix;
using test::FakeBackend;

namespace {

using Headers = QHash<QByteArray, QByteArray>;
constexpr const char* kNoBody = nullptr;

struct OperationCase {
    const char* name;
    // Sends the operation's request and gives its requiresAuthentication.
    std::function<bool(FakeBackend&)> send;
    QByteArray method;
    QByteArray target;
    Headers headers; // besides the client's custom header
    std::optional<QByteArray> body; // exact bytes; none for no body
};

// Sends the builder's request whatever the fake answers, and gives its requiresAuthentication.
template <class T>
bool sendOperation(RequestBuilder<T> builder)
{
    try {
        test::awaitWithin(builder.execute());
    } catch (const ErrorResponse&) {
    }
    return builder.requiresAuthentication();
}

template <class API, class Make>
std::function<bool(FakeBackend&)> operation(Make make)
{
    return [make](FakeBackend& backend) {
        const API api(backend.client);
        return sendOperation(make(api));
    };
}

template <class R>
QByteArray bodyOf(const R& record)
{
    return encodeJson(record);
}

const Headers kJson{{"content-type", "application/json"}};
const Headers kIdentity{{"x-client-secret", "S"}, {"x-user-id", "U"}, {"content-type", "application/json"}};
const Headers kIdentityOnly{{"x-client-secret", "S"}, {"x-user-id", "U"}};

QList<OperationCase> operationCases()
{
    using namespace std::placeholders;
    const QJsonObject reason{{QStringLiteral("reason"), QStringLiteral("lost")}};
    GithubComAudioTranscriptionBackendInternalModelsChatCompletionRequest chat{};
    chat.model = QStringLiteral("m");
    InternalServerLoginRequest login{QStringLiteral("a@b.c"), QStringLiteral("pw")};
    return {
        {"AuthAPI.apiV1AuthRefreshPost",
            operation<AuthAPI>([](const AuthAPI& a) { return a.apiV1AuthRefreshPostWithRequestBuilder("Bearer t"); }),
            "POST", "/api/v1/auth/refresh", {{"authorization", "Bearer t"}}, kNoBody},
        {"AuthAPI.apiV1AuthTokenPost",
            operation<AuthAPI>([](const AuthAPI& a) { return a.apiV1AuthTokenPostWithRequestBuilder("S", "U", "D"); }),
            "POST", "/api/v1/auth/token", {{"x-client-secret", "S"}, {"x-user-id", "U"}, {"x-device-id", "D"}},
            kNoBody},
        {"AuthenticationAPI.apiV1AuthLoginPost", operation<AuthenticationAPI>([login](const AuthenticationAPI& a) {
             return a.apiV1AuthLoginPostWithRequestBuilder(login);
         }),
            "POST", "/api/v1/auth/login", kJson, bodyOf(login)},
        {"AuthenticationAPI.apiV1AuthLogoutPost", operation<AuthenticationAPI>([](const AuthenticationAPI& a) {
             return a.apiV1AuthLogoutPostWithRequestBuilder();
         }),
            "POST", "/api/v1/auth/logout", {}, kNoBody},
        {"AuthenticationAPI.apiV1AuthMagicLinkLoginPost", operation<AuthenticationAPI>([](const AuthenticationAPI& a) {
             return a.apiV1AuthMagicLinkLoginPostWithRequestBuilder({});
         }),
            "POST", "/api/v1/auth/magic-link/login", kJson,
            bodyOf(GithubComAudioTranscriptionBackendInternalModelsMagicLinkRequest{})},
        {"AuthenticationAPI.apiV1AuthMagicLinkSignupPost", operation<AuthenticationAPI>([](const AuthenticationAPI& a) {
             return a.apiV1AuthMagicLinkSignupPostWithRequestBuilder({});
         }),
            "POST", "/api/v1/auth/magic-link/signup", kJson,
            bodyOf(GithubComAudioTranscriptionBackendInternalModelsMagicLinkRequest{})},
        {"AuthenticationAPI.apiV1AuthMagicLinkVerifyPost", operation<AuthenticationAPI>([](const AuthenticationAPI& a) {
             return a.apiV1AuthMagicLinkVerifyPostWithRequestBuilder({});
         }),
            "POST", "/api/v1/auth/magic-link/verify", kJson,
            bodyOf(GithubComAudioTranscriptionBackendInternalModelsMagicLinkVerifyRequest{})},
        {"AuthenticationAPI.apiV1AuthProfileGet", operation<AuthenticationAPI>([](const AuthenticationAPI& a) {
             return a.apiV1AuthProfileGetWithRequestBuilder();
         }),
            "GET", "/api/v1/auth/profile", {}, kNoBody},
        {"AuthenticationAPI.apiV1AuthRefreshPost", operation<AuthenticationAPI>([](const AuthenticationAPI& a) {
             return a.apiV1AuthRefreshPostWithRequestBuilder({QStringLiteral("r")});
         }),
            "POST", "/api/v1/auth/refresh", kJson, bodyOf(InternalServerRefreshRequest{QStringLiteral("r")})},
        {"AuthenticationAPI.apiV1AuthRegisterPost", operation<AuthenticationAPI>([](const AuthenticationAPI& a) {
             return a.apiV1AuthRegisterPostWithRequestBuilder({});
         }),
            "POST", "/api/v1/auth/register", kJson, bodyOf(InternalServerRegisterRequest{})},
        {"WebhooksAPI.apiV1WebhooksClerkPost", operation<WebhooksAPI>([reason](const WebhooksAPI& a) {
             return a.apiV1WebhooksClerkPostWithRequestBuilder("id 1", "17", "v1,sig", reason);
         }),
            "POST", "/api/v1/webhooks/clerk",
            {{"svix-id", "id 1"}, {"svix-timestamp", "17"}, {"svix-signature", "v1,sig"},
                {"content-type", "application/json"}},
            bodyOf(reason)},
        {"LLMAPI.apiV1LlmChatCompletionsPost",
            operation<LLMAPI>([](const LLMAPI& a) { return a.apiV1LlmChatCompletionsPostWithRequestBuilder({}); }),
            "POST", "/api/v1/llm/chat/completions", kJson,
            bodyOf(GithubComAudioTranscriptionBackendInternalModelsUnifiedChatCompletionRequest{})},
        {"LLMAPI.apiV1LlmModelsGet",
            operation<LLMAPI>([](const LLMAPI& a) { return a.apiV1LlmModelsGetWithRequestBuilder(); }), "GET",
            "/api/v1/llm/models", {}, kNoBody},
        {"CerebrasAPI.apiV1CerebrasChatCompletionsPost", operation<CerebrasAPI>([chat](const CerebrasAPI& a) {
             return a.apiV1CerebrasChatCompletionsPostWithRequestBuilder(chat);
         }),
            "POST", "/api/v1/cerebras/chat/completions", kJson, bodyOf(chat)},
        {"CerebrasAPI.apiV1CerebrasHealthGet",
            operation<CerebrasAPI>([](const CerebrasAPI& a) { return a.apiV1CerebrasHealthGetWithRequestBuilder(); }),
            "GET", "/api/v1/cerebras/health", {}, kNoBody},
        {"OpenAICompatibleAPI.v1ChatCompletionsPost",
            operation<OpenAICompatibleAPI>(
                [chat](const OpenAICompatibleAPI& a) { return a.v1ChatCompletionsPostWithRequestBuilder(chat); }),
            "POST", "/v1/chat/completions", kJson, bodyOf(chat)},
        {"OpenAICompatibleAPI.v1ModelsGet", operation<OpenAICompatibleAPI>([](const OpenAICompatibleAPI& a) {
             return a.v1ModelsGetWithRequestBuilder();
         }),
            "GET", "/v1/models", {}, kNoBody},
        {"OpenRouterAPI.apiV1OpenrouterChatCompletionsPost", operation<OpenRouterAPI>([chat](const OpenRouterAPI& a) {
             return a.apiV1OpenrouterChatCompletionsPostWithRequestBuilder(chat);
         }),
            "POST", "/api/v1/openrouter/chat/completions", kJson, bodyOf(chat)},
        {"OpenRouterAPI.apiV1OpenrouterHealthGet", operation<OpenRouterAPI>([](const OpenRouterAPI& a) {
             return a.apiV1OpenrouterHealthGetWithRequestBuilder();
         }),
            "GET", "/api/v1/openrouter/health", {}, kNoBody},
        {"OpenRouterAPI.apiV1OpenrouterModelsGet", operation<OpenRouterAPI>([](const OpenRouterAPI& a) {
             return a.apiV1OpenrouterModelsGetWithRequestBuilder();
         }),
            "GET", "/api/v1/openrouter/models", {}, kNoBody},
        {"ProvidersAPI.apiV1ProvidersGet",
            operation<ProvidersAPI>([](const ProvidersAPI& a) { return a.apiV1ProvidersGetWithRequestBuilder(); }),
            "GET", "/api/v1/providers", {}, kNoBody},
        {"HealthAPI.apiV1HealthGet",
            operation<HealthAPI>([](const HealthAPI& a) { return a.apiV1HealthGetWithRequestBuilder(); }), "GET",
            "/api/v1/health", {}, kNoBody},
        {"DevicesAPI.apiV1DevicesIdDelete with a reason", operation<DevicesAPI>([reason](const DevicesAPI& a) {
             return a.apiV1DevicesIdDeleteWithRequestBuilder("d 1", "S", "U", reason);
         }),
            "DELETE", "/api/v1/devices/d%201", kIdentity, bodyOf(reason)},
        {"DevicesAPI.apiV1DevicesIdDelete without a reason", operation<DevicesAPI>([](const DevicesAPI& a) {
             return a.apiV1DevicesIdDeleteWithRequestBuilder("d1", "S", "U");
         }),
            "DELETE", "/api/v1/devices/d1", kIdentity, kNoBody},
        {"DevicesAPI.apiV1DevicesIdGet", operation<DevicesAPI>([](const DevicesAPI& a) {
             return a.apiV1DevicesIdGetWithRequestBuilder("d1", "S", "U");
         }),
            "GET", "/api/v1/devices/d1", kIdentityOnly, kNoBody},
        {"DevicesAPI.apiV1DevicesIdPut", operation<DevicesAPI>([](const DevicesAPI& a) {
             return a.apiV1DevicesIdPutWithRequestBuilder("d1", "S", "U", {});
         }),
            "PUT", "/api/v1/devices/d1", kIdentity,
            bodyOf(GithubComAudioTranscriptionBackendInternalModelsDeviceUpdateParams{})},
        {"DevicesAPI.apiV1DevicesIdRotateSecretPost", operation<DevicesAPI>([](const DevicesAPI& a) {
             return a.apiV1DevicesIdRotateSecretPostWithRequestBuilder("d1", "S", "U", {});
         }),
            "POST", "/api/v1/devices/d1/rotate-secret", kIdentity,
            bodyOf(GithubComAudioTranscriptionBackendInternalModelsDeviceRotateSecretParams{})},
        {"DevicesAPI.apiV1DevicesLinkCodePost", operation<DevicesAPI>([](const DevicesAPI& a) {
             return a.apiV1DevicesLinkCodePostWithRequestBuilder("S", "U");
         }),
            "POST", "/api/v1/devices/link-code", kIdentityOnly, kNoBody},
        {"DevicesAPI.apiV1DevicesLinkCodeRedeemPost", operation<DevicesAPI>([](const DevicesAPI& a) {
             return a.apiV1DevicesLinkCodeRedeemPostWithRequestBuilder("S", "U", {});
         }),
            "POST", "/api/v1/devices/link-code/redeem", kIdentity,
            bodyOf(GithubComAudioTranscriptionBackendInternalModelsLinkCodeRedeemParams{})},
        {"DevicesAPI.apiV1DevicesLinkPost", operation<DevicesAPI>([](const DevicesAPI& a) {
             return a.apiV1DevicesLinkPostWithRequestBuilder("S", "U", {});
         }),
            "POST", "/api/v1/devices/link", kIdentity,
            bodyOf(GithubComAudioTranscriptionBackendInternalModelsDeviceLinkParams{})},
        {"DevicesAPI.apiV1DevicesPost", operation<DevicesAPI>([](const DevicesAPI& a) {
             return a.apiV1DevicesPostWithRequestBuilder("S", "U", {});
         }),
            "POST", "/api/v1/devices", kIdentity,
            bodyOf(GithubComAudioTranscriptionBackendInternalModelsDeviceCreateParams{})},
        {"DevicesAPI.apiV1DevicesRegisterPost", operation<DevicesAPI>([](const DevicesAPI& a) {
             return a.apiV1DevicesRegisterPostWithRequestBuilder("", "U", {});
         }),
            "POST", "/api/v1/devices/register",
            {{"x-client-secret", ""}, {"x-user-id", "U"}, {"content-type", "application/json"}},
            bodyOf(GithubComAudioTranscriptionBackendInternalModelsDeviceRegistrationParams{})},
        {"DevicesAPI.apiV1UsersIdDevicesGet", operation<DevicesAPI>([](const DevicesAPI& a) {
             return a.apiV1UsersIdDevicesGetWithRequestBuilder("u1", "S", "U");
         }),
            "GET", "/api/v1/users/u1/devices", kIdentityOnly, kNoBody},
        {"UsersAPI.apiV1UsersIdGet",
            operation<UsersAPI>([](const UsersAPI& a) { return a.apiV1UsersIdGetWithRequestBuilder("u1", "S", "U"); }),
            "GET", "/api/v1/users/u1", kIdentityOnly, kNoBody},
        {"UsersAPI.apiV1UsersIdPut", operation<UsersAPI>([](const UsersAPI& a) {
             return a.apiV1UsersIdPutWithRequestBuilder("u1", "S", "U", {});
         }),
            "PUT", "/api/v1/users/u1", kIdentity,
            bodyOf(GithubComAudioTranscriptionBackendInternalModelsUserUpdateParams{})},
        {"UsersAPI.apiV1UsersPost",
            operation<UsersAPI>([](const UsersAPI& a) { return a.apiV1UsersPostWithRequestBuilder({}); }), "POST",
            "/api/v1/users", kJson, bodyOf(GithubComAudioTranscriptionBackendInternalModelsUserCreateParams{})},
        {"JobsAPI.apiV1JobsGet with a limit", operation<JobsAPI>([](const JobsAPI& a) {
             return a.apiV1JobsGetWithRequestBuilder(std::nullopt, 20, std::nullopt);
         }),
            "GET", "/api/v1/jobs?limit=20", {}, kNoBody},
        {"JobsAPI.apiV1JobsGet without a query", operation<JobsAPI>([](const JobsAPI& a) {
             return a.apiV1JobsGetWithRequestBuilder(std::nullopt, std::nullopt, std::nullopt);
         }),
            "GET", "/api/v1/jobs", {}, kNoBody},
        {"JobsAPI.apiV1JobsJobIdDelete",
            operation<JobsAPI>([](const JobsAPI& a) { return a.apiV1JobsJobIdDeleteWithRequestBuilder("j1"); }),
            "DELETE", "/api/v1/jobs/j1", {}, kNoBody},
        {"JobsAPI.apiV1JobsJobIdGet",
            operation<JobsAPI>([](const JobsAPI& a) { return a.apiV1JobsJobIdGetWithRequestBuilder("a b/c"); }), "GET",
            "/api/v1/jobs/a%20b%2Fc", {}, kNoBody},
        {"TranscriptionAPI.apiV1TranscribeRealtimeSessionsPost",
            operation<TranscriptionAPI>(
                [](const TranscriptionAPI& a) { return a.apiV1TranscribeRealtimeSessionsPostWithRequestBuilder({}); }),
            "POST", "/api/v1/transcribe/realtime/sessions", kJson,
            bodyOf(GithubComAudioTranscriptionBackendInternalModelsRealtimeSessionRequest{})},
        {"TranscriptionAPI.apiV1TranscribeRealtimeSessionsSessionIdWsGet",
            operation<TranscriptionAPI>([](const TranscriptionAPI& a) {
                return a.apiV1TranscribeRealtimeSessionsSessionIdWsGetWithRequestBuilder("s?1");
            }),
            "GET", "/api/v1/transcribe/realtime/sessions/s%3F1/ws", {}, kNoBody},
    };
}

} // namespace

TEST(OperationsTest, EachOperationSendsItsRequest)
{
    FakeBackend backend;
    backend.server.setHandler([](const auto&) { return test::LoopbackHttpServer::Response{200, "{}"}; });
    backend.client.setCustomHeader(QStringLiteral("X-Custom"), QStringLiteral("c"));
    const QSet<QByteArray> authenticated{"AuthAPI.apiV1AuthRefreshPost", "AuthenticationAPI.apiV1AuthLogoutPost",
        "AuthenticationAPI.apiV1AuthProfileGet"};
    for (const OperationCase& c : operationCases()) {
        SCOPED_TRACE(c.name);
        const qsizetype before = backend.server.requests().size();
        const bool requiresAuthentication = c.send(backend);
        ASSERT_EQ(backend.server.requests().size(), before + 1);
        const auto& request = backend.lastRequest();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(request.headers.value("x-custom"), "c");
        for (auto it = c.headers.begin(); it != c.headers.end(); ++it) {
            EXPECT_TRUE(request.headers.contains(it.key())) << it.key().toStdString();
            EXPECT_EQ(request.headers.value(it.key()), it.value()) << it.key().toStdString();
        }
        EXPECT_EQ(request.headers.contains("content-type"), c.headers.contains("content-type"));
        EXPECT_EQ(request.body, c.body.value_or(QByteArray()));
        EXPECT_EQ(requiresAuthentication, authenticated.contains(c.name));
    }
}

TEST(OperationsTest, ACustomHeaderReplacesAnOperationHeaderOfTheSameName)
{
    FakeBackend backend;
    backend.route("POST", "/api/v1/auth/refresh", {200, R"({"access_token":"new"})"});
    const AuthAPI auth(backend.client);
    EXPECT_EQ(test::awaitWithin(auth.apiV1AuthRefreshPost(QStringLiteral("Bearer passed"))).accessToken,
        QStringLiteral("new"));
    EXPECT_EQ(backend.lastRequest().headers.value("authorization"), "Bearer passed");
    backend.client.setCustomHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer custom"));
    test::awaitWithin(auth.apiV1AuthRefreshPost(QStringLiteral("Bearer passed")));
    EXPECT_EQ(backend.lastRequest().headers.value("authorization"), "Bearer custom");
}

TEST(OperationsTest, PathValuesAreOneSegmentEach)
{
    FakeBackend backend;
    backend.server.setHandler([](const auto&) { return test::LoopbackHttpServer::Response{200, "{}"}; });
    const JobsAPI jobs(backend.client);
    const struct {
        QString value;
        const char* target; // none when the call must fail before sending
    } cases[] = {
        {QStringLiteral("a b"), "/api/v1/jobs/a%20b"},
        {QStringLiteral("a/b"), "/api/v1/jobs/a%2Fb"},
        {QStringLiteral("%"), "/api/v1/jobs/%25"},
        {QStringLiteral("ü"), "/api/v1/jobs/%C3%BC"},
        {QStringLiteral(".."), nullptr},
        {QStringLiteral("."), nullptr},
        {QString(), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        const qsizetype before = backend.server.requests().size();
        try {
            test::awaitWithin(jobs.apiV1JobsJobIdGetWithRequestBuilder(c.value).execute());
        } catch (const ErrorResponse& error) {
            EXPECT_EQ(c.target == nullptr, error.code == 415);
        }
        if (c.target) {
            ASSERT_EQ(backend.server.requests().size(), before + 1);
            EXPECT_EQ(backend.lastRequest().target, c.target);
        } else {
            EXPECT_EQ(backend.server.requests().size(), before);
        }
    }
}

TEST(OperationsTest, UploadsSendTheirFileAsAFormAndTheirOptionsAsAQuery)
{
    FakeBackend backend;
    backend.server.setHandler([](const auto&) { return test::LoopbackHttpServer::Response{200, "{}"}; });
    test::TempDir dir;
    QFile audio(dir.filePath(QStringLiteral("take.wav")));
    ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
    audio.write("RIFF");
    audio.close();
    const QUrl file = QUrl::fromLocalFile(audio.fileName());
    const TranscriptionAPI transcription(backend.client);
    using Job = TranscriptionAPI::ApiV1TranscribePostArguments;
    using Sync = TranscriptionAPI::ApiV1TranscribeSyncPostArguments;

    sendOperation(transcription.apiV1TranscribePostWithRequestBuilder(Job{.audio = file}));
    EXPECT_EQ(backend.lastRequest().target, "/api/v1/transcribe");
    EXPECT_EQ(backend.lastRequest().body.count("Content-Disposition"), 1);
    EXPECT_TRUE(
        backend.lastRequest().headers.value("content-type").startsWith("multipart/form-data; boundary=Boundary-"));

    sendOperation(transcription.apiV1TranscribePostWithRequestBuilder(Job{.audio = file,
        .provider = TranscriptionAPI::Provider_apiV1TranscribePost::elevenlabs,
        .model = QStringLiteral("scribe v1"),
        .language = TranscriptionAPI::Language_apiV1TranscribePost::de,
        .diarization = false,
        .timestamps = true,
        .speakers = 2,
        .audioEvents = false,
        .temperature = 0.2,
        .streamingMode = TranscriptionAPI::StreamingMode_apiV1TranscribePost::rest,
        .simulation = true,
        .expectedDuration = QStringLiteral("30s"),
        .callbackUrl = QStringLiteral("https://cb.example/x?y=1"),
        .keywords = QStringLiteral("alpha,beta"),
        .actions = QStringLiteral("[]")}));
    EXPECT_EQ(backend.lastRequest().target,
        "/api/v1/transcribe?provider=elevenlabs&model=scribe%20v1&language=de&diarization=false&timestamps=true"
        "&speakers=2&audio_events=false&temperature=0.2&streaming_mode=rest&simulation=true&expected_duration=30s");
    const QByteArray body = backend.lastRequest().body;
    for (const char* part :
        {"name=\"audio\"; filename=\"take.wav\"", "name=\"callback_url\"\r\n\r\nhttps://cb.example/x?y=1\r\n",
            "name=\"keywords\"\r\n\r\nalpha,beta\r\n", "name=\"actions\"\r\n\r\n[]\r\n"})
        EXPECT_TRUE(body.contains(part)) << part;

    sendOperation(transcription.apiV1TranscribeSyncPostWithRequestBuilder(Sync{
        .audio = file, .provider = TranscriptionAPI::Provider_apiV1TranscribeSyncPost::openai, .temperature = 1.0}));
    EXPECT_EQ(backend.lastRequest().target, "/api/v1/transcribe/sync?provider=openai&temperature=1.0");

    EXPECT_FALSE(TranscriptionAPI::Provider_apiV1TranscribePost::fromRawValue(u"Elevenlabs"));

    // A missing recording fails the call before anything is sent.
    const qsizetype before = backend.server.requests().size();
    try {
        test::awaitWithin(transcription.apiV1TranscribeSyncPost(
            Sync{.audio = QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.wav")))}));
        ADD_FAILURE() << "a missing file was sent";
    } catch (const ErrorResponse& error) {
        EXPECT_EQ(error.code, 415);
    }
    EXPECT_EQ(backend.server.requests().size(), before);
}

TEST(OperationsTest, ABodyThatIsNotJsonIsNeverSent)
{
    FakeBackend backend;
    GithubComAudioTranscriptionBackendInternalModelsUserCreateParams user{};
    user.transcribedWpm = std::numeric_limits<double>::quiet_NaN();
    const UsersAPI users(backend.client);
    try {
        test::awaitWithin(users.apiV1UsersPost(user));
        ADD_FAILURE() << "a body that is not JSON was sent";
    } catch (const ErrorResponse& error) {
        EXPECT_EQ(error.code, 415);
        EXPECT_TRUE(error.underlying<EncodingError>());
    }
    EXPECT_TRUE(backend.server.requests().isEmpty());
}

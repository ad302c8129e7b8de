// The application started with its providers' addresses overridden, as its tests start it: requests made with
// the user's keys reach servers of the test's own on loopback.
#include "shell/OrvixApp.h"

#include "AwaitWithin.h"
#include "FakePlatform.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "languagemodels/DirectLLMService.h"
#include "providers/ProviderEndpointOverrides.h"
#include "transcription/TranscriptionServices.h"

#include <QProcessEnvironment>

#include <gtest/gtest.h>

using namespace orvix;
using test::LoopbackHttpServer;

TEST(OrvixAppProviderOverridesTest, KeyChecksReachTheServersTheVariablesName)
{
    LoopbackHttpServer server;
    // Anything but the two paths the overrides lead to is refused, so a key check sent elsewhere fails.
    server.setHandler([](const LoopbackHttpServer::Request& request) {
        if (request.target == "/anthropic/v1/messages" && request.headers.value("x-api-key") == "sk-ant-loopback")
            return LoopbackHttpServer::Response{200, R"({"id":"msg","type":"message","content":[]})"};
        if (request.target.startsWith("/deepgram/v1/listen")
            && request.headers.value("authorization") == "Token dg-loopback")
            return LoopbackHttpServer::Response{400, R"({"err_msg":"no audio"})"};
        return LoopbackHttpServer::Response{401, "{}"};
    });
    const QString base = server.url().toString();
    // As the variables name them; the environment's table may have been read already in this process.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("ORVIX_TEST_ANTHROPIC_BASE_URL"), base + "/anthropic");
    environment.insert(QStringLiteral("ORVIX_TEST_DEEPGRAM_BASE_URL"), base + "/deepgram/");
    const ProviderEndpointOverrides::Scoped standIns(ProviderEndpointOverrides::fromEnvironment(environment));

    test::FakePlatform fakes;
    OrvixApp app(fakes.platform());
    app.apiKeys().updateAPIKey(QStringLiteral("sk-ant-loopback"), AIProvider::Configurable::anthropic);
    app.apiKeys().updateAPIKey(QStringLiteral("dg-loopback"), AIProvider::Configurable::deepgram);

    // A client each kind: the language models' built on first use for the process, the transcription's built by
    // the application's assembly.
    EXPECT_TRUE(
        test::awaitWithin(DirectLLMService::shared().isDirectLLMAvailable(AIProvider::Configurable::anthropic)));
    EXPECT_TRUE(test::awaitWithin(
        app.transcription().directTranscription.isDirectTranscriptionAvailable(AIProvider::Configurable::deepgram)));

    QList<QByteArray> targets;
    for (const LoopbackHttpServer::Request& request : server.requests())
        targets.append(request.method + ' ' + request.target.split('?').first());
    EXPECT_EQ(targets, (QList<QByteArray>{"POST /anthropic/v1/messages", "POST /deepgram/v1/listen"}));
}

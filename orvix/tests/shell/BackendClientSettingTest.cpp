/*
 * Builds the application object twice, with API_BASE_URL empty and then set to a loopback server,
 * and checks which address the shared API client ends up with. The variable has to be set before
 * each OrvixApp is constructed.
 */
#include "APIs/HealthAPI.h"
#include "AwaitWithin.h"
#include "FakePlatform.h"
#include "LoopbackHttpServer.h"
#include "OrvixAPIClientAPI.h"
#include "shell/OrvixApp.h"

#include <gtest/gtest.h>

using namespace orvix;

// The application hands the backend client the one base URL of the build (or of API_BASE_URL); without
// one, a call fails before anything leaves the machine.
TEST(BackendClientSettingTest, TheApplicationGivesTheClientItsBaseURLOrNone)
{
    test::LoopbackHttpServer server;
    server.setHandler([](const auto&) {
        return test::LoopbackHttpServer::Response{200,
            R"({"database":"healthy","queue_capacity":10,"queue_size":0,"redis":"healthy","status":"healthy",)"
            R"("timestamp":1,"version":"1"})"};
    });
    test::FakePlatform platform;
    {
        // Empty is not the same as unset: without the variable the build's own base URL would
        // apply.
        qputenv("API_BASE_URL", "");
        OrvixApp app(platform.platform(), {});
        EXPECT_TRUE(OrvixAPIClientAPI::shared().basePath().isEmpty());
        try {
            test::awaitWithin(HealthAPI(OrvixAPIClientAPI::shared()).apiV1HealthGet());
            ADD_FAILURE() << "a call went out without a backend";
        } catch (const ErrorResponse& error) {
            EXPECT_EQ(error.code, 415);
        }
    }
    {
        qputenv("API_BASE_URL", server.url().toString().toUtf8());
        OrvixApp app(platform.platform(), {});
        EXPECT_EQ(OrvixAPIClientAPI::shared().basePath(), server.url().toString());
        test::awaitWithin(HealthAPI(OrvixAPIClientAPI::shared()).apiV1HealthGet());
    }
    // Done before the ASSERT, which leaves the test at once when it fails and would leave the
    // variable set.
    qunsetenv("API_BASE_URL");
    // Two calls were made but one request arrived, so the first never reached the server.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().target, "/api/v1/health");
}

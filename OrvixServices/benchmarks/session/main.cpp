// The cost of asking for a valid session token while one is held: what every server-mediated call pays
// first. Acquires a token from a loopback backend once, then calls ensureValidToken() 100,000 times and
// prints the median, 95th and 99th percentile of one call, and how many requests those calls sent (none are
// expected). Figures for the development notes.

#include "FakeSecretStore.h"
#include "LoopbackHttpServer.h"
#include "OrvixAPIClientAPI.h"
#include "RunStatistics.h"
#include "account/APIAuthService.h"
#include "account/ClientSecretService.h"
#include "account/SessionTokenManager.h"
#include "account/UserService.h"
#include "settings/Settings.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orvix;

namespace {

QCoro::Task<std::vector<double>> askRepeatedly(SessionTokenManager& manager, int count)
{
    std::vector<double> calls;
    calls.reserve(count);
    for (int i = 0; i < count; ++i) {
        QElapsedTimer timer;
        timer.start();
        QCoro::Task<bool> asking = manager.ensureValidToken();
        const bool valid = co_await std::move(asking);
        calls.push_back(timer.nsecsElapsed() / 1e3);
        if (!valid)
            std::fprintf(stderr, "no valid token at call %d\n", i);
    }
    co_return calls;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    test::LoopbackHttpServer server;
    server.setHandler([](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response{
            200, R"({"access_token":"benchmark-token","expires_in":3600,"refresh_threshold":3000})"};
    });
    FakeSecretStore keychain;
    ClientSecretService secrets(keychain);
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings(defaults, cloud);
    QNetworkAccessManager network;
    OrvixAPIClientAPI client(network);
    client.setBasePath(server.url().toString());
    APIAuthService auth(secrets, settings, client);
    UserService users(settings);
    SessionTokenManager manager(auth, secrets, users, client, settings);

    if (!QCoro::waitFor(manager.acquireToken())) {
        std::fprintf(stderr, "the loopback backend gave no token\n");
        return 1;
    }
    const qsizetype sentBefore = server.requests().size();
    std::vector<double> calls = QCoro::waitFor(askRepeatedly(manager, 100'000));
    std::sort(calls.begin(), calls.end());
    std::printf("ensureValidToken with a valid token held, %zu calls: median %.2f us, p99 %.2f us, max %.1f us, "
                "requests sent %lld\n",
        calls.size(), calls[calls.size() / 2], calls[calls.size() * 99 / 100], calls.back(),
        static_cast<long long>(server.requests().size() - sentBefore));
    const auto statistics = benchmarks::runStatistics(calls);
    std::printf(
        "ensureValidToken: p50 %.2f us, p95 %.2f us of %zu calls\n", statistics.p50, statistics.p95, statistics.runs);
    return 0;
}

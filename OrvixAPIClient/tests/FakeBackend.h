#pragma once

// A fake backend on loopback for the client's tests: a handler over the loopback server that answers by
// method and path, and a client pointed at it.

#include "AwaitWithin.h"
#include "LoopbackHttpServer.h"
#include "OrvixAPIClientAPI.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QUrlQuery>

#include <chrono>

namespace orvix::test {

class FakeBackend {
public:
    using Response = LoopbackHttpServer::Response;

    explicit FakeBackend(OrvixAPIClientAPI::Timeouts timeouts = {hangGuard, hangGuard}) : client(session, timeouts)
    {
        server.setHandler([this](const LoopbackHttpServer::Request& request) {
            const QByteArray path = request.target.split('?').constFirst();
            const auto it = routes.constFind(request.method + ' ' + path);
            return it == routes.constEnd() ? Response{404, R"({"code":404,"message":"no route"})"} : *it;
        });
        client.setBasePath(server.url().toString());
    }

    // Answers `method` and `path` (without query) with `response`.
    void route(const QByteArray& method, const QByteArray& path, Response response)
    {
        routes.insert(method + ' ' + path, std::move(response));
    }
    const LoopbackHttpServer::Request& lastRequest() const { return server.requests().constLast(); }

    LoopbackHttpServer server;
    QNetworkAccessManager session;
    OrvixAPIClientAPI client;
    QHash<QByteArray, Response> routes;
};

} // namespace orvix::test

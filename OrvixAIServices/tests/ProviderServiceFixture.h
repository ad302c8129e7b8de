#pragma once

#include "AwaitWithin.h"
#include "Error.h"
#include "FakeProviderKeys.h"
#include "LoopbackHttpServer.h"
#include "logging/AppLogger.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>

namespace orvix::test {

// What the tests of a direct provider service share: a loopback server, the session and the user's key in
// memory, and the reports AppLogger hands on; the service's own log category is silenced while it runs.
class ProviderServiceFixture : public ::testing::Test {
protected:
    ProviderServiceFixture(QString logCategory, AIProvider::Configurable provider, QString key)
        : m_logCategory(std::move(logCategory))
    {
        keys.keys.insert(provider, std::move(key));
    }
    void SetUp() override
    {
        QLoggingCategory::setFilterRules(m_logCategory + QStringLiteral("=false"));
        AppLogger::setReporter([this](const AppLogPayload& payload) { reports.append(payload); });
    }
    void TearDown() override
    {
        AppLogger::setReporter({});
        QLoggingCategory::setFilterRules(QString());
    }

    // The service's base address on the loopback server.
    QUrl baseURL() const { return QUrl(server.url().toString() + QStringLiteral("/v1")); }
    void answer(LoopbackHttpServer::Response response)
    {
        server.setHandler([response](const LoopbackHttpServer::Request&) { return response; });
    }
    template <class T>
    static std::exception_ptr failureOf(QCoro::Task<T>&& task)
    {
        try {
            awaitWithin(std::move(task));
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    }

    QNetworkAccessManager session;
    LoopbackHttpServer server;
    FakeProviderKeys keys;
    QList<AppLogPayload> reports;

private:
    QString m_logCategory;
};

// The failure as the error type the test expects; another type fails the test.
template <class E>
E providerErrorOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const E& e) {
        return e;
    } catch (...) {
        ADD_FAILURE() << "another error: " << describeError(std::current_exception()).toStdString();
    }
    throw std::logic_error("unreachable");
}

} // namespace orvix::test

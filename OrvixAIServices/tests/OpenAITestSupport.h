#pragma once

#include "providers/OpenAIService.h"

#include "AwaitWithin.h"
#include "FakeProviderKeys.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "logging/AppLogger.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

namespace orvix::test {

// An OpenAI-style client of each provider against a loopback server, with keys in memory and the failure
// reports collected.
class OpenAIServiceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLoggingCategory::setFilterRules(QStringLiteral("com.brentavox.orvix.OpenAIService=false"));
        keys.keys.insert(AIProvider::Configurable::openai, QStringLiteral("sk-test"));
        keys.keys.insert(AIProvider::Configurable::groq, QStringLiteral("gsk-test"));
        keys.keys.insert(AIProvider::Configurable::cerebras, QStringLiteral("csk-test"));
        AppLogger::setReporter([this](const AppLogPayload& payload) { reports.append(payload); });
    }
    void TearDown() override
    {
        AppLogger::setReporter({});
        QLoggingCategory::setFilterRules(QString());
    }
    OpenAIService::Configuration configuration(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const
    {
        return {.requestTimeout = timeout,
            .transcriptionTimeout = timeout,
            .boundary = [] { return QByteArray("TESTBOUNDARY"); },
            .realtimeURL = {}};
    }
    OpenAIService service(AIProvider::Configurable provider = AIProvider::Configurable::openai,
        std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        return OpenAIService(
            server.url().toString() + QStringLiteral("/v1"), provider, keys, session, configuration(timeout));
    }
    void answer(LoopbackHttpServer::Response response)
    {
        server.setHandler([response](const LoopbackHttpServer::Request&) { return response; });
    }
    template <class T>
    static std::exception_ptr failureOf(QCoro::Task<T>&& task)
    {
        try {
            test::awaitWithin(std::move(task));
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    }

    QNetworkAccessManager session;
    LoopbackHttpServer server;
    FakeProviderKeys keys;
    QList<AppLogPayload> reports;
};

// What a chat stream gave before it ended, and the error it ended with.
struct CollectedChatStream {
    QList<ChatCompletionStreamDelta> deltas;
    std::exception_ptr error;
    QStringList contents() const
    {
        QStringList texts;
        for (const ChatCompletionStreamDelta& delta : deltas)
            texts.append(delta.content);
        return texts;
    }
};

inline QCoro::Task<CollectedChatStream> collectChatStream(AsyncStream<ChatCompletionStreamDelta> stream)
{
    CollectedChatStream collected;
    try {
        while (true) {
            QCoro::Task<std::optional<ChatCompletionStreamDelta>> next = stream.next();
            std::optional<ChatCompletionStreamDelta> delta = co_await std::move(next);
            if (!delta)
                break;
            collected.deltas.append(std::move(*delta));
        }
    } catch (...) {
        collected.error = std::current_exception();
    }
    co_return collected;
}

// The error as E; a failure of the test when it is another.
template <class E>
E openAIErrorOf(std::exception_ptr error)
{
    try {
        if (!error)
            ADD_FAILURE() << "no error";
        else
            std::rethrow_exception(error);
    } catch (const E& e) {
        return e;
    } catch (...) {
        ADD_FAILURE() << "another error: " << describeError(std::current_exception()).toStdString();
    }
    throw std::logic_error("no error of the expected type");
}

} // namespace orvix::test

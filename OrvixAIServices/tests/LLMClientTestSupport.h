#pragma once

#include "AsyncStream.h"
#include "AwaitWithin.h"
#include "Error.h"
#include "OnDeviceLanguageModel.h"
#include "languagemodels/LLMProviding.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>

// What the language-model client tests share: reading a failure as its type, comparing JSON by value and
// reading a stream of deltas to its end.

namespace orvix::test {

template <class E>
E llmErrorAs(std::exception_ptr error)
{
    if (!error)
        throw std::logic_error("no error was thrown");
    try {
        std::rethrow_exception(error);
    } catch (const E& e) {
        return e;
    } catch (...) {
        ADD_FAILURE() << "another error: " << describeError(std::current_exception()).toStdString();
    }
    throw std::logic_error("another error was thrown");
}

template <class T>
std::exception_ptr llmFailureOf(QCoro::Task<T>&& task)
{
    try {
        awaitWithin(std::move(task));
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

// JSON text parsed, so that key order and number spelling do not count.
inline QJsonValue jsonOf(const QByteArray& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        throw std::invalid_argument("not JSON: " + text.toStdString());
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

inline std::string jsonText(const QJsonValue& value)
{
    return (value.isObject() ? QJsonDocument(value.toObject()) : QJsonDocument(value.toArray()))
        .toJson(QJsonDocument::Indented)
        .toStdString();
}

struct ReadDeltas {
    QList<ChatCompletionStreamDelta> deltas;
    std::exception_ptr error; // what the stream finished with, if anything
};

// Every delta until the stream ends, each wait under the hang guard.
inline ReadDeltas readAllDeltas(AsyncStream<ChatCompletionStreamDelta>& stream)
{
    ReadDeltas read;
    try {
        while (std::optional<ChatCompletionStreamDelta> delta = awaitWithin(stream.next()))
            read.deltas.append(std::move(*delta));
    } catch (...) {
        read.error = std::current_exception();
    }
    return read;
}

// What a plain on-device call gave the model in all: the envelope's instructions, which the session holds as its
// system turn, then the rest of the envelope, its prompt (the last one, or the one at `index`).
inline QString wholeOnDeviceCall(const FakeOnDeviceLanguageModel::SessionRecord& session, qsizetype index = -1)
{
    const QString prompt = index < 0 ? session.prompts.last() : session.prompts.value(index);
    if (!session.instructions)
        return prompt;
    return QStringLiteral("  <instructions>") + *session.instructions + QStringLiteral("</instructions>\n") + prompt;
}

} // namespace orvix::test

#pragma once

#include "AsyncStream.h"
#include "Error.h"
#include "providers/OnDeviceLanguageModelSupport.h"

#include <qcoro/qcorotask.h>

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// The system's on-device language model, as the application uses it: a model handle with its availability
// for a use case, and sessions that answer a prompt, stream growing snapshots of the answer, or generate a
// value of a declared shape while calling the tools they were given.

namespace orvix {

// The shape of a generated value: a named object whose properties the model fills, each described to it.
struct OnDeviceGenerationSchema {
    struct Property {
        QString name;
        QString description;
        // "string", "number", or "array" of the object schema in `items`.
        QString type;
        std::shared_ptr<OnDeviceGenerationSchema> items{};
        // A string's most bytes as UTF-8, when shorter than the model's own bound: a short value (a title) then
        // ends soon whatever the model would go on writing.
        std::optional<int> maximumBytes{};
        // A string on one line: no control character, line or paragraph separator, raw or escaped (a title).
        bool singleLine = false;
        // A string's most words, runs of characters between spaces, when set (a title's ten); such a string is on
        // one line too, so that no escape or break writes a space the count does not see.
        std::optional<int> maximumWords{};
        // When not empty, the string is exactly one of these (an empty one among them: none of the others).
        QStringList choices{};
    };
    QString name;
    QList<Property> properties;
};

// A tool without arguments that the model may call while it answers; its output is text.
struct OnDeviceModelTool {
    QString name;
    QString description;
    std::function<QString()> call;
};

// The model's answer did not fit its context window.
class OnDeviceContextWindowExceededError : public Error {
public:
    QString errorDescription() const override
    {
        return QStringLiteral("The prompt exceeds the on-device language model's context window.");
    }
};

// How a session's requests are served, where the model can tell: the most reply tokens each may take (the model's
// own limit when unset or larger), and whether it is background work that nobody waits for (a part of a meeting's
// notes), which gives way to the requests someone waits for (a dictation, a title) however short its input.
//
// A rewrite (a mode's cleanup of a dictation) may also be guided, where the model can: its reply's words then come
// only from the source (in any letter case; numbers said in words may be written in digits) and the few extra
// words the step needs (a greeting, a closing, words that join sentences), with punctuation and line breaks
// between them, so that it can neither answer a question it was given nor copy in text nobody said.
struct OnDeviceRewriteGuide {
    QString source;
    QStringList extraWords;
    bool operator==(const OnDeviceRewriteGuide&) const = default;
};

struct OnDeviceRequestOptions {
    std::optional<int> maximumReplyTokens{};
    bool isBackground = false;
    std::optional<OnDeviceRewriteGuide> rewriteGuide{};
    bool operator==(const OnDeviceRequestOptions&) const = default;
};

// One conversation with no history of its own. Failures are the model's errors.
class OnDeviceLanguageModelSession {
public:
    virtual ~OnDeviceLanguageModelSession() = default;
    // For every request made after it.
    void setRequestOptions(OnDeviceRequestOptions options) { m_requestOptions = options; }
    const OnDeviceRequestOptions& requestOptions() const { return m_requestOptions; }
    virtual QCoro::Task<QString> respond(QString prompt) = 0;
    // Each value is the whole text generated so far; the stream ends after the last one or with the error.
    // Dropping it stops the generation.
    virtual AsyncStream<QString> streamResponse(QString prompt) = 0;
    // The generated value, its properties named as in the schema (which the prompt includes).
    virtual QCoro::Task<QJsonObject> respondGenerating(QString prompt, OnDeviceGenerationSchema schema) = 0;

private:
    OnDeviceRequestOptions m_requestOptions;
};

class OnDeviceLanguageModel {
public:
    virtual ~OnDeviceLanguageModel() = default;
    // Asked afresh on every call.
    virtual OnDeviceLanguageModelAvailability availability(OnDeviceLanguageModelUseCase useCase) const = 0;
    // A fresh session on the model of that use case, with the default guardrails, the tools and instructions.
    virtual std::unique_ptr<OnDeviceLanguageModelSession> makeSession(
        OnDeviceLanguageModelUseCase useCase, QList<OnDeviceModelTool> tools, std::optional<QString> instructions)
        = 0;
    // Tokens one session holds: its instructions, the tools' turns, the prompt and the answer together.
    virtual int contextTokens() const = 0;
    // The tokens `text` takes as a prompt's text, so that a caller can split what does not fit. May read the
    // model's tokenizer from disk on first use; 0 for empty text.
    virtual int countTokens(const QString& text) const = 0;
    // countTokens() as a function that may be called on any thread and outlives nothing it needs, so that a long
    // input is counted off the GUI thread: the installation it counts for is the one chosen when it is made.
    virtual std::function<int(const QString&)> sharedTokenCounter() const = 0;
};

// For tests: a model whose availability per use case the test sets, and whose sessions answer through the
// test's functions and record what they were given.
class FakeOnDeviceLanguageModel : public OnDeviceLanguageModel {
public:
    struct SessionRecord {
        OnDeviceLanguageModelUseCase useCase;
        QList<OnDeviceModelTool> tools;
        std::optional<QString> instructions;
        QStringList prompts;
        std::optional<OnDeviceGenerationSchema> schema;
        // The session's request options at its last request.
        OnDeviceRequestOptions requestOptions{};
    };

    QHash<OnDeviceLanguageModelUseCase, OnDeviceLanguageModelAvailability> statuses; // unavailable when unset
    // The answer to respond(); may throw.
    std::function<QString(const SessionRecord&)> answer;
    // The snapshots of streamResponse(), in order, then the error when set.
    QStringList snapshots;
    std::exception_ptr streamError;
    // Leaves the last stream open after its snapshots, as a model still generating does.
    bool keepStreamOpen = false;
    // The generated value of respondGenerating(); the tools may be called from it. May throw.
    std::function<QJsonObject(const SessionRecord&)> generate;

    QList<std::shared_ptr<SessionRecord>> sessions;
    // Whether the last stream's consumer went away before its end.
    bool streamCancelled = false;
    int contextTokenCount = 4096;
    // One token per four UTF-16 units, rounded up, unless the test counts otherwise.
    std::function<int(const QString&)> tokenCounter;

    OnDeviceLanguageModelAvailability availability(OnDeviceLanguageModelUseCase useCase) const override;
    std::unique_ptr<OnDeviceLanguageModelSession> makeSession(OnDeviceLanguageModelUseCase useCase,
        QList<OnDeviceModelTool> tools, std::optional<QString> instructions) override;
    int contextTokens() const override { return contextTokenCount; }
    int countTokens(const QString& text) const override;
    // Calls countTokens(), and so the test's counter, on whatever thread counts.
    std::function<int(const QString&)> sharedTokenCounter() const override;
};

} // namespace orvix

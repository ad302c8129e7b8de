#pragma once

#include "AsyncStream.h"
#include "Error.h"
#include "backend/GithubComAudioTranscriptionBackendInternalModelsModelInfo.h"
#include "languagemodels/LLMProviding.h"

#include <QString>

#include <optional>

// What every route of a language-model request and every caller share: the context around a text, the
// answer with the prompt and the route it took, a streamed answer, and the routing failures.

namespace orvix {

// The access type's case name, as log lines and diagnostics write it: "serverMediated", "direct", "local".
QString accessTypeCaseName(ModelAccessType accessType);

// What surrounds the text being processed; only the prompt envelope and the server's request fields carry it.
struct LLMProcessingContext {
    std::optional<QString> selectedText{};
    std::optional<QString> focusedInputAreaText{};
    std::optional<QString> preceedingText{}; // spelled as the design spells it
    std::optional<QString> followingText{};
    std::optional<QString> clipboardText{};
    std::optional<QString> applicationName{};
    std::optional<QString> diarizedSegmentsText{};

    bool operator==(const LLMProcessingContext&) const = default;
};

struct LLMProcessingResult {
    enum class ProcessingMethod { serverMediated, direct, local };

    QString processedText; // as the route returned it, not trimmed
    qint64 llmDurationMs = 0;
    std::optional<QString> prompt{};
    QString modelId;
    ProcessingMethod processingMethod = ProcessingMethod::serverMediated;

    bool operator==(const LLMProcessingResult&) const = default;
};

// "serverMediated", "direct" or "local".
QString description(LLMProcessingResult::ProcessingMethod method);

struct LLMProcessingStream {
    AsyncStream<ChatCompletionStreamDelta> stream;
    QString prompt;
    QString modelId;
    LLMProcessingResult::ProcessingMethod processingMethod = LLMProcessingResult::ProcessingMethod::serverMediated;
};

class LLMRoutingError : public Error {
public:
    enum class Kind {
        invalidProvider,
        processingFailed,
        serverError,
        localProcessingNotImplemented,
        unknownAccessType,
        emptyPrompt,
    };

    static LLMRoutingError invalidProvider(QString providerId)
    {
        return {Kind::invalidProvider, std::move(providerId)};
    }
    static LLMRoutingError processingFailed(QString reason) { return {Kind::processingFailed, std::move(reason)}; }
    static LLMRoutingError serverError(QString reason) { return {Kind::serverError, std::move(reason)}; }
    static LLMRoutingError localProcessingNotImplemented() { return {Kind::localProcessingNotImplemented, {}}; }
    static LLMRoutingError unknownAccessType() { return {Kind::unknownAccessType, {}}; }
    static LLMRoutingError emptyPrompt() { return {Kind::emptyPrompt, {}}; }
    // A server-mediated model on a computer without a backend: refused before anything is sent.
    static LLMRoutingError noLanguageModelSetUp() { return processingFailed(noLanguageModelMessage()); }
    static QString noLanguageModelMessage()
    {
        return QStringLiteral("No language model is set up on this computer. Add a provider API key in Settings.");
    }
    bool isNoLanguageModelSetUp() const { return kind == Kind::processingFailed && isNoLanguageModelMessage(payload); }
    // A transcript keeps the message of its failed tool as text: this one says that nothing was set up to fail.
    static bool isNoLanguageModelMessage(const QString& message) { return message == noLanguageModelMessage(); }
    // A step whose model is the on-device one, chosen or standing in, while no language model is downloaded:
    // refused before anything is sent, so that the panels can offer the download.
    static LLMRoutingError onDeviceModelNotDownloaded()
    {
        return processingFailed(onDeviceModelNotDownloadedMessage());
    }
    static QString onDeviceModelNotDownloadedMessage()
    {
        return QStringLiteral("No on-device language model is downloaded. Download one in Settings › Advanced › "
                              "On-Device Models.");
    }
    bool isOnDeviceModelNotDownloaded() const
    {
        return kind == Kind::processingFailed && payload == onDeviceModelNotDownloadedMessage();
    }
    // Either message: a language model is missing here, not failing. The panels offer the download and a key.
    static bool isMissingLanguageModelMessage(const QString& message)
    {
        return isNoLanguageModelMessage(message) || message == onDeviceModelNotDownloadedMessage();
    }

    LLMRoutingError(Kind kind, QString payload) : kind(kind), payload(std::move(payload)) { }

    Kind kind;
    QString payload; // the provider id or the reason, for the cases that carry one

    QString errorDescription() const override;
};

} // namespace orvix

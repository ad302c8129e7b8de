/*
 * Builds transcription results and model descriptions with their derived fields filled in, and
 * turns failures into user texts and flat log entries. For logging, context() first strips a
 * network wrapper through reportableError(), then diagnoseTranscriptionError() rethrows the
 * exception to learn its concrete type, code and cause. That diagnosis is applied once more to a
 * wrapped cause, and no deeper. The facts it returns may point into the exception object, so the
 * exception must be held while they are used.
 */
#include "speechtotext/DirectTranscription.h"

#include "TransportError.h"
#include "languagemodels/DirectProviderError.h"
#include "languagemodels/LLMError.h"
#include "providers/TranscriptionModelCapabilities.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace orvix {

DirectTranscriptionResult DirectTranscriptionResult::make(QString text, std::optional<double> confidence,
    std::optional<double> duration, std::optional<qint64> wordCount, std::optional<QString> language,
    std::optional<QList<DirectTranscriptionWord>> words, std::optional<QList<DirectSpeakerSegment>> speakerSegments,
    std::optional<QJsonObject> metadata)
{
    // The count has to be taken before the text is moved out in the return below. A given count
    // wins even when it is 0.
    const qint64 count = wordCount ? *wordCount : spaceSeparatedWordCount(text);
    return {std::move(text), confidence, duration, count, std::move(language), std::move(words),
        std::move(speakerSegments), std::move(metadata)};
}

qint64 DirectTranscriptionResult::spaceSeparatedWordCount(const QString& text)
{
    // Splits on U+0020 alone: "a  b" gives 2, while two words parted only by a line break give 1.
    // The merger's own word count splits on all white space, so the two can differ for the same
    // text.
    return text.split(u' ', Qt::SkipEmptyParts).size();
}

DirectTranscriptionModel DirectTranscriptionModel::make(QString id, QString displayName, QString provider,
    QStringList supportedLanguages, TranscriptionCapabilities capabilities, std::optional<QString> uniqueId)
{
    DirectTranscriptionModel model;
    // Must come before the id is moved, since the id is the fallback value.
    model.uniqueId = uniqueId.value_or(id);
    model.id = std::move(id);
    model.displayName = std::move(displayName);
    model.providerString = std::move(provider);
    model.supportedLanguages = std::move(supportedLanguages);
    model.capabilities = std::move(capabilities);
    model.provider = AIProvider::fromRawValue(model.providerString).value_or(AIProvider::openai);
    model.accessType = ModelAccessType::direct;
    // Read from the model's own capabilities because the parameter has already been moved from.
    // These flags are copies, so changing capabilities later doesn't update them.
    model.supportsStreaming = model.capabilities.supportsStreaming;
    model.supportsDiarization = model.capabilities.supportsDiarization;
    // Presentation texts come from the catalogue of known models, for providers a user configures.
    if (const std::optional<AIProvider::Configurable> configurable = model.provider.configurable()) {
        if (const auto metadata = TranscriptionModelCapabilities::presentationMetadata(model.id, configurable)) {
            model.description = metadata->description;
            model.accuracyRating = metadata->accuracyRating;
            model.speedRating = metadata->speedRating;
        }
    }
    return model;
}

// Which fields are read depends on the kind, matching what the static factories fill in. The
// switch has no default, so compilers that check enum switches can point out a kind added without
// a text; the final return covers values outside the enum.
QString DirectTranscriptionError::errorDescription() const
{
    switch (kind) {
    case Kind::networkError:
        return networkErrorDescription(underlying);
    case Kind::apiError:
        return apiErrorDescription(statusCode, message);
    case Kind::configurationError:
        return QStringLiteral("Configuration error: ") + message.value_or(QString());
    case Kind::unsupportedFeature:
        return QStringLiteral("Feature not supported: ") + feature.rawValue();
    case Kind::missingAPIKey:
        return QStringLiteral("API key not found or invalid");
    case Kind::invalidAudioFormat:
        return QStringLiteral("Audio format not supported");
    case Kind::fileTooLarge:
        return QStringLiteral("Audio file exceeds maximum size limit");
    case Kind::processingTimeout:
        return QStringLiteral("Transcription processing timed out");
    case Kind::invalidResponse:
        return QStringLiteral("Invalid response from transcription service");
    }
    return {};
}

namespace DirectTranscriptionErrorDiagnostics {

namespace {

QString demangledTypeName(const std::type_info& type)
{
    int status = 0;
    // The demangler allocates its result with malloc, hence the std::free deleter. The QString
    // copies the characters before the buffer is released, and a failed demangling falls back to
    // the raw name.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return QString::fromLatin1(status == 0 && name ? name.get() : type.name());
}

// What a log needs of one error: its type, a domain and code as a platform error has them, and what it
// wraps.
struct DiagnosedError {
    QString type;
    QString domain;
    qint64 code = 0;
    // Not owned: it points into the exception object and is valid only while someone holds the
    // exception_ptr it came from.
    const TransportError* transport = nullptr;
    std::exception_ptr underlying;
};

// Rethrowing is the way to inspect an exception_ptr, and catching by reference keeps the dynamic
// type for typeid and the casts. Null and exceptions not derived from std::exception both come out
// as "unknown" with code 0.
DiagnosedError diagnoseTranscriptionError(const std::exception_ptr& error)
{
    DiagnosedError facts;
    if (!error) {
        facts.type = facts.domain = QStringLiteral("unknown");
        return facts;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        const QString qualified = demangledTypeName(typeid(thrown));
        // Drops the seven characters of the namespace prefix from the type only; the domain keeps
        // the qualified name.
        facts.type = qualified.startsWith(QLatin1StringView("orvix::")) ? qualified.mid(7) : qualified;
        facts.domain = qualified;
        if (const auto* transport = dynamic_cast<const TransportError*>(&thrown)) {
            facts.transport = transport;
            facts.domain = QStringLiteral("QNetworkReply::NetworkError");
            facts.code = transport->code;
        } else if (const auto* transcription = dynamic_cast<const DirectTranscriptionError*>(&thrown)) {
            // The code is the position of the kind in its enum, for instance 6 for fileTooLarge,
            // so reordering or inserting kinds changes the codes that appear in logs.
            facts.code = qint64(transcription->kind);
            facts.underlying = transcription->underlying;
        } else if (const auto* provider = dynamic_cast<const DirectProviderError*>(&thrown)) {
            facts.code = qint64(provider->kind);
            facts.underlying = provider->underlying;
        } else if (const auto* llm = dynamic_cast<const LLMError*>(&thrown)) {
            facts.code = qint64(llm->kind);
            facts.underlying = llm->underlying;
        }
    } catch (...) {
        facts.type = facts.domain = QStringLiteral("unknown");
    }
    return facts;
}

} // namespace

// Removes one wrapper level only, and a network error with no cause inside comes back as it is.
// Null must skip the rethrow, because rethrowing a null exception_ptr is undefined, and is
// returned as null.
std::exception_ptr reportableError(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const DirectTranscriptionError& transcription) {
        if (transcription.kind == DirectTranscriptionError::Kind::networkError && transcription.underlying)
            return transcription.underlying;
    } catch (...) {
    }
    return error;
}

QHash<QString, QString> context(std::exception_ptr error)
{
    // This local keeps the exception alive for the whole function, which the transport pointer
    // below depends on. For a network error wrapping a transport failure, the entries describe the
    // transport failure itself, so the "url_" ones appear and the "underlying_" ones don't.
    const std::exception_ptr reportable = reportableError(error);
    // The transport error stays alive as long as the exception it points into.
    const DiagnosedError facts = diagnoseTranscriptionError(reportable);
    QHash<QString, QString> entries{
        {QStringLiteral("error_type"), facts.type},
        {QStringLiteral("ns_error_domain"), facts.domain},
        {QStringLiteral("ns_error_code"), QString::number(facts.code)},
        {QStringLiteral("localized_description"), describeError(reportable)},
    };
    if (facts.transport) {
        entries.insert(QStringLiteral("url_error_code"), QString::number(facts.transport->code));
        entries.insert(QStringLiteral("url_error_code_name"), facts.transport->codeName());
        if (!facts.transport->failingURL.isEmpty())
            entries.insert(QStringLiteral("failing_url_string"), facts.transport->failingURL.toString());
    }
    if (facts.underlying) {
        const DiagnosedError underlying = diagnoseTranscriptionError(facts.underlying);
        entries.insert(QStringLiteral("underlying_ns_error_domain"), underlying.domain);
        entries.insert(QStringLiteral("underlying_ns_error_code"), QString::number(underlying.code));
        entries.insert(QStringLiteral("underlying_localized_description"), describeError(facts.underlying));
    }
    return entries;
}

} // namespace DirectTranscriptionErrorDiagnostics

} // namespace orvix

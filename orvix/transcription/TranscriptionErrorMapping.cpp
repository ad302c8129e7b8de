/*
 * Turns any caught exception into one TranscriptionError whose text a user can read. The exception
 * is rethrown inside transcriptionError so that its type picks the handler, and provider and
 * backend failures go on to a helper that looks for a structured error record first. Without a
 * record, the text comes from the known-message mapping or from the HTTP status. No state is kept
 * between calls.
 */
#include "transcription/TranscriptionErrorMapping.h"

#include "Coding.h"
#include "ErrorResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsErrorResponse.h"
#include "account/HTTPErrorMessage.h"
#include "providers/ProviderAPIErrorMessage.h"
#include "speechtotext/DirectTranscription.h"

namespace orvix {

namespace {

// A message without a mapping comes back unchanged, so the user still sees the original text.
QString mappedOrSame(const QString& message)
{
    return userFacingTranscriptionMessage(message).value_or(message);
}

// A parsed payload gives both text and code. Otherwise an unmapped message gives way to the status
// text, and no code is set.
TranscriptionError fromProviderStatus(qint64 statusCode, const std::optional<QString>& message)
{
    if (std::optional<ProviderAPIErrorPayload> payload = ProviderAPIErrorMessage::parse(statusCode, message)) {
        // Only the text is replaced for a rejected key; the provider's error type is still passed
        // on as the code.
        const QString text = payload->isAuthenticationError() ? QStringLiteral("Invalid API key.") : payload->message;
        return TranscriptionError::apiError(text, payload->errorTypeIdentifier());
    }
    const QString text = userFacingTranscriptionMessage(message.value_or(QString()))
                             .value_or(HTTPErrorMessage::userFacingMessage(statusCode));
    return TranscriptionError::apiError(text);
}

// A missing body and a body that fails to decode both end at the status text after the block.
TranscriptionError fromBackendResponse(const ErrorResponse& response)
{
    if (response.body) {
        try {
            const auto record
                = decodeJson<GithubComAudioTranscriptionBackendInternalModelsErrorResponse>(*response.body);
            std::optional<QString> code;
            if (record.type)
                code = record.type->rawValue();
            return TranscriptionError::apiError(mappedOrSame(record.message), code);
        } catch (const DecodingError&) {
            // Not the backend's error record: the status speaks for it.
        }
    }
    return TranscriptionError::apiError(HTTPErrorMessage::userFacingMessage(response.code));
}

} // namespace

// The pointer must not be null, because rethrowing a null exception_ptr is undefined. Handlers are
// tried from top to bottom, so the general ones have to stay below the specific ones.
TranscriptionError transcriptionError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TranscriptionError& known) {
        switch (known.kind()) {
        case TranscriptionError::Kind::apiError:
            // Only the text may change here; the code already attached is carried over.
            return TranscriptionError::apiError(mappedOrSame(known.text()), known.code());
        case TranscriptionError::Kind::invalidConfiguration:
            if (std::optional<QString> mapped = userFacingTranscriptionMessage(known.text()))
                return TranscriptionError::invalidConfiguration(*mapped);
            return known;
        default:
            return known;
        }
    } catch (const DirectTranscriptionError& direct) {
        if (direct.kind == DirectTranscriptionError::Kind::apiError)
            return fromProviderStatus(direct.statusCode, direct.message);
        return TranscriptionError::apiError(mappedOrSame(direct.errorDescription()));
    } catch (const ErrorResponse& response) {
        return fromBackendResponse(response);
    } catch (const Error& other) {
        return TranscriptionError::apiError(mappedOrSame(other.errorDescription()));
    } catch (const std::exception& other) {
        return TranscriptionError::apiError(mappedOrSame(QString::fromUtf8(other.what())));
    } catch (...) {
        return TranscriptionError::apiError(QStringLiteral("Unknown error"));
    }
}

} // namespace orvix

#include "TranscriptionRequestHelpers.h"

#include "providers/TranscriptionModelCapabilities.h"

namespace orvix::TranscriptionRequestHelpers {

QString diarizedTranscriptionModelId(const QString& modelId)
{
    const QString normalized = TranscriptionModelCapabilities::normalizedModelId(modelId);
    static const QString diarize = QStringLiteral("gpt-4o-transcribe-diarize");
    if (normalized == u"gpt-4o-transcribe" || normalized == u"gpt-4o-mini-transcribe" || normalized == diarize
        || normalized == u"gpt-4o-mini-transcribe-diarize" || normalized.startsWith(u"gpt-4o-transcribe-diarize-")
        || normalized.startsWith(u"gpt-4o-mini-transcribe-diarize-"))
        return diarize;
    return normalized;
}

std::optional<QString> normalizedLanguageCode(const std::optional<QString>& code)
{
    if (!code)
        return std::nullopt;
    const QString trimmed = code->trimmed().toLower();
    if (trimmed.isEmpty() || trimmed == u"auto")
        return std::nullopt;
    return trimmed;
}

} // namespace orvix::TranscriptionRequestHelpers

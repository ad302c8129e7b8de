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

OnDeviceRecognitionOptions onDeviceRecognitionOptions(const QString& language, const QStringList& spokenLanguages,
    const QStringList& desktopLanguages, const QStringList& vocabulary)
{
    OnDeviceRecognitionOptions options;
    options.vocabulary = vocabulary;
    options.language = normalizedLanguageCode(language);
    if (options.language)
        return options;
    const auto add = [&options](const QString& language) {
        const std::optional<QString> code = normalizedLanguageCode(language);
        // The C locale names no language.
        if (code && *code != u"c" && !options.detectableLanguages.contains(*code))
            options.detectableLanguages.append(*code);
    };
    for (const QString& spoken : spokenLanguages)
        add(spoken);
    // The user's own list stands as they gave it.
    if (!options.detectableLanguages.isEmpty())
        return options;
    for (const QString& desktop : desktopLanguages)
        add(desktop);
    if (!options.detectableLanguages.isEmpty() && !options.detectableLanguages.contains(u"en"))
        options.detectableLanguages.append(QStringLiteral("en"));
    return options;
}

} // namespace orvix::TranscriptionRequestHelpers

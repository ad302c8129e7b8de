#pragma once

#include <QString>

#include <optional>

// What a streaming transcription request carries for a model id and a language setting.
namespace orvix::TranscriptionRequestHelpers {

// The diarizing model for any GPT-4o transcription model; any other id normalised.
QString diarizedTranscriptionModelId(const QString& modelId);
// Trimmed and lower-cased; none for an empty code or "auto", so that no language field is sent.
std::optional<QString> normalizedLanguageCode(const std::optional<QString>& code);

} // namespace orvix::TranscriptionRequestHelpers

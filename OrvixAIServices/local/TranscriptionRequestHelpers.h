#pragma once

#include "local/OnDeviceSpeechToolkit.h"

#include <QString>
#include <QStringList>

#include <optional>

// What a streaming transcription request carries for a model id and a language setting.
namespace orvix::TranscriptionRequestHelpers {

// The diarizing model for any GPT-4o transcription model; any other id normalised.
QString diarizedTranscriptionModelId(const QString& modelId);
// Trimmed and lower-cased; none for an empty code or "auto", so that no language field is sent.
std::optional<QString> normalizedLanguageCode(const std::optional<QString>& code);
// What an on-device engine is told for a mode's language setting, the languages the user says they speak, the
// desktop's languages (the user's, in their order) and the Vocabulary's enabled words: a language the setting
// fixes, or, for "auto", detection that prefers the spoken languages, else the desktop's and English, which most
// dictate in beside their own (whisper-tiny made German text of an English sentence when only German and
// French were allowed). The preference settles unclear speech only: the engine takes a language it hears
// clearly whatever the list says.
OnDeviceRecognitionOptions onDeviceRecognitionOptions(const QString& language, const QStringList& spokenLanguages,
    const QStringList& desktopLanguages, const QStringList& vocabulary);

} // namespace orvix::TranscriptionRequestHelpers

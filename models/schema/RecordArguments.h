#pragma once

// What the records of the versions before the current one are made from,
// shared by the versions whose initialisers take the same values. A record
// names its own: `using Arguments = records::ModeArguments<ToolDefinition, ModelConfig>;`.

#include "transcripts/TranscriptionStatus.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

namespace orvix::records {

// What an older version's transcript is made from. Absent provider, model and
// flags come from the mode (its effective speech-to-text model; both flags
// from identifySpeakers) or, without a mode, from the default transcription
// model with both flags off.
template <class Recording, class Mode>
struct TranscriptArguments {
    std::shared_ptr<Recording> audioRecording;
    std::shared_ptr<Mode> transcriptionMode;
    QString text;
    std::optional<QString> processedText = {};
    std::optional<QString> prompt = {};
    QString language = QStringLiteral("en");
    std::optional<QString> sttProviderId = {};
    std::optional<QString> sttModelId = {};
    std::optional<bool> enableDiarization = {};
    std::optional<bool> includeTimestamps = {};
    std::optional<qint64> numberOfSpeakers = {};
    TranscriptionStatus status = TranscriptionStatus::pending;
    std::optional<QString> jobId = {};
    bool isActive = true;
    qint64 version = 1;
    std::optional<QUuid> parentTranscriptionId = {};
    QDateTime createdAt = QDateTime::currentDateTimeUtc();
};

// What a transcript is made from in the version whose initialiser takes no
// provider, model, flags or speaker count: they always come from the mode or,
// without one, from the default transcription model with both flags off.
template <class Recording, class Mode>
struct ModeDerivedTranscriptArguments {
    std::shared_ptr<Recording> audioRecording = {};
    std::shared_ptr<Mode> transcriptionMode = {};
    QString text = {};
    std::optional<QString> processedText = {};
    std::optional<QString> prompt = {};
    QString language = QStringLiteral("en");
    TranscriptionStatus status = TranscriptionStatus::pending;
    std::optional<QString> jobId = {};
    bool isActive = true;
    qint64 version = 1;
    std::optional<QUuid> parentTranscriptionId = {};
    QDateTime createdAt = QDateTime::currentDateTimeUtc();

    TranscriptArguments<Recording, Mode> full() const
    {
        return {.audioRecording = audioRecording,
            .transcriptionMode = transcriptionMode,
            .text = text,
            .processedText = processedText,
            .prompt = prompt,
            .language = language,
            .status = status,
            .jobId = jobId,
            .isActive = isActive,
            .version = version,
            .parentTranscriptionId = parentTranscriptionId,
            .createdAt = createdAt};
    }
};

// What an older version's mode is made from.
template <class Tool, class Config>
struct ModeArguments {
    QString name;
    std::optional<QString> icon = {};
    QStringList applicationIdentifiers = {};
    QStringList webDomains = {};
    QList<std::shared_ptr<Tool>> toolDefinitions = {};
    bool recordDeviceOutput = false;
    bool identifySpeakers = false;
    std::optional<Config> sttModelConfig = {};
    bool enableStreaming = false;
    std::optional<QString> customKeyboardShortcut = {};
    std::optional<QString> language = {};
    std::optional<QDateTime> lastUsed = {};
    bool isDefault = false;
};

} // namespace orvix::records

#pragma once

#include "Coding.h"
#include "providers/ModelConfig.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <optional>

// The self-contained JSON document of a shared transcription mode and its
// tools. It carries how the mode transcribes, never where it activates, its
// shortcut, kind or dates; a tool carries no icon, scope, shortcut or star.
// This system writes version 2 and reads versions 1 and 2.

namespace orvix {

struct ToolDefinitionDTO {
    QString name;
    QString prompt;
    QString toolType; // the tool type's raw value, checked on import
    std::optional<ModelConfig> modelConfig = {};
    bool isEnabled = true;
    qint64 order = 0;
    std::optional<QByteArray> configuration = {}; // opaque; Base64 in JSON

    bool operator==(const ToolDefinitionDTO&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("name", &ToolDefinitionDTO::name), field("prompt", &ToolDefinitionDTO::prompt),
            field("toolType", &ToolDefinitionDTO::toolType), field("modelConfig", &ToolDefinitionDTO::modelConfig),
            field("isEnabled", &ToolDefinitionDTO::isEnabled), field("order", &ToolDefinitionDTO::order),
            field("configuration", &ToolDefinitionDTO::configuration)};
    }
};

struct TranscriptionModeDTO {
    // The format version this system writes.
    static constexpr qint64 currentVersion = 2;

    QString name;
    std::optional<QString> icon = {};
    QList<ToolDefinitionDTO> toolDefinitions;
    bool recordDeviceOutput = false;
    bool identifySpeakers = false;
    std::optional<ModelConfig> sttModelConfig = {};
    bool enableStreaming = false;
    std::optional<QString> language = {};
    qint64 version = currentVersion;
    std::optional<QString> shareableDescription = {};
    std::optional<QStringList> tags = {};
    std::optional<QString> authorId = {};

    // Whether a reader of this system accepts the document's version.
    static bool isSupportedVersion(qint64 version) { return version == 1 || version == 2; }

    bool operator==(const TranscriptionModeDTO&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("name", &TranscriptionModeDTO::name), field("icon", &TranscriptionModeDTO::icon),
            field("toolDefinitions", &TranscriptionModeDTO::toolDefinitions),
            field("recordDeviceOutput", &TranscriptionModeDTO::recordDeviceOutput),
            field("identifySpeakers", &TranscriptionModeDTO::identifySpeakers),
            field("sttModelConfig", &TranscriptionModeDTO::sttModelConfig),
            field("enableStreaming", &TranscriptionModeDTO::enableStreaming),
            field("language", &TranscriptionModeDTO::language), field("version", &TranscriptionModeDTO::version),
            field("shareableDescription", &TranscriptionModeDTO::shareableDescription),
            field("tags", &TranscriptionModeDTO::tags), field("authorId", &TranscriptionModeDTO::authorId)};
    }
};

} // namespace orvix

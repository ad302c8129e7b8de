#pragma once

#include "ModelConfig.h"
#include "ToolVocabulary.h"
#include "store/PersistentModel.h"

#include <QByteArray>
#include <QDateTime>
#include <QUuid>

namespace orvix {

class TranscriptionMode;

// One tool as the object store keeps it: its prompt, kind, scope, model and
// configuration, and the mode it belongs to.
class ToolDefinition : public store::Model<ToolDefinition> {
    ORVIX_MODEL(ToolDefinition)
public:
    ORVIX_ATTRIBUTE(QUuid, id, setId, QUuid::createUuid())
    ORVIX_ATTRIBUTE(QString, name, setName)
    ORVIX_ATTRIBUTE(QString, prompt, setPrompt)
    ORVIX_ATTRIBUTE(std::optional<QString>, icon, setIcon)
    ORVIX_ATTRIBUTE(ToolTypeCase, toolType, setToolType, ToolTypeCase::textEnhancement)
    ORVIX_ATTRIBUTE(std::optional<ModelConfig>, modelConfig, setModelConfig)
    ORVIX_ATTRIBUTE(bool, isEnabled, setIsEnabled, true)
    ORVIX_ATTRIBUTE(qint64, order, setOrder)
    ORVIX_ATTRIBUTE(std::optional<QByteArray>, configuration, setConfiguration)
    ORVIX_ATTRIBUTE(QDateTime, createdAt, setCreatedAt, QDateTime::currentDateTimeUtc())
    ORVIX_ATTRIBUTE(QDateTime, modifiedAt, setModifiedAt, QDateTime::currentDateTimeUtc())
    ORVIX_ATTRIBUTE(ToolScope, scope, setScope, ToolScope::transcription)
    ORVIX_ATTRIBUTE(bool, isWritingToolEligible, setIsWritingToolEligible, true)
    ORVIX_ATTRIBUTE(bool, isStarred, setIsStarred)
    ORVIX_ATTRIBUTE(std::optional<QDateTime>, lastUsedAt, setLastUsedAt)
    ORVIX_ATTRIBUTE(std::optional<QString>, shortcutName, setShortcutName)
    ORVIX_TO_ONE(TranscriptionMode, transcriptionMode, setTranscriptionMode)

    bool operator==(const ToolDefinition& other) const { return id() == other.id(); }
};

} // namespace orvix

// The related records, complete wherever this one is used (the store reads
// their descriptions when it describes this one).
#include "TranscriptionMode.h"

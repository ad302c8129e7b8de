#pragma once

#include "ModelConfig.h"
#include "RawEnum.h"
#include "store/PersistentModel.h"

#include <QDateTime>
#include <QStringList>
#include <QUuid>

// The transcription-mode record as the object store keeps it: stored
// properties and relationships. Its behaviour (normalised tool lists,
// effective models, activation, copying) belongs with the modes.

namespace orvix {

class ToolDefinition;
class Transcript;

class TranscriptionModeKind {
public:
    enum Value { system, user, smart, summarizer };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {{system, u"system"}, {user, u"user"}, {smart, u"smart"}, {summarizer, u"summarizer"}};
    ORVIX_RAW_ENUM(TranscriptionModeKind)
};

class TranscriptionMode : public store::Model<TranscriptionMode> {
    ORVIX_MODEL(TranscriptionMode)
public:
    ORVIX_ATTRIBUTE(QUuid, id, setId, QUuid::createUuid())
    ORVIX_ATTRIBUTE(QString, name, setName)
    ORVIX_ATTRIBUTE(std::optional<QString>, icon, setIcon)
    ORVIX_ATTRIBUTE(QStringList, applicationIdentifiers, setApplicationIdentifiers)
    ORVIX_ATTRIBUTE(QStringList, webDomains, setWebDomains)
    ORVIX_TO_MANY(ToolDefinition, toolDefinitions, setToolDefinitions, .deleteRule = DeleteRule::cascade,
                  .inverse = "transcriptionMode")
    ORVIX_ATTRIBUTE(bool, recordDeviceOutput, setRecordDeviceOutput)
    ORVIX_ATTRIBUTE(bool, identifySpeakers, setIdentifySpeakers)
    ORVIX_ATTRIBUTE(std::optional<ModelConfig>, sttModelConfig, setSttModelConfig)
    ORVIX_ATTRIBUTE(bool, enableStreaming, setEnableStreaming)
    ORVIX_ATTRIBUTE(std::optional<QString>, customKeyboardShortcutName, setCustomKeyboardShortcutName)
    ORVIX_ATTRIBUTE(QDateTime, createdAt, setCreatedAt, QDateTime::currentDateTimeUtc())
    ORVIX_ATTRIBUTE(QDateTime, modifiedAt, setModifiedAt, QDateTime::currentDateTimeUtc())
    ORVIX_ATTRIBUTE(std::optional<QDateTime>, lastUsed, setLastUsed)
    ORVIX_ATTRIBUTE(std::optional<QString>, kindRaw, setKindRaw, QStringLiteral("user"))
    ORVIX_ATTRIBUTE(bool, isDefault, setIsDefault)
    ORVIX_ATTRIBUTE(bool, autoPasteTranscribedText, setAutoPasteTranscribedText, true)
    ORVIX_ATTRIBUTE(bool, autoSubmitAfterPaste, setAutoSubmitAfterPaste)
    ORVIX_ATTRIBUTE(bool, captureApplicationContext, setCaptureApplicationContext, true)
    ORVIX_ATTRIBUTE(std::optional<QString>, language, setLanguage)
    ORVIX_TO_MANY(Transcript, transcripts, setTranscripts, .inverse = "transcriptionMode")

    // The mode's own speech-to-text model, else the default transcription
    // model. (The user's default-model setting joins this chain with the
    // mode operations.)
    ModelConfig effectiveSTTModelConfig() const;

    bool operator==(const TranscriptionMode& other) const { return id() == other.id(); }
};

} // namespace orvix

// The related records, complete wherever this one is used (the store reads
// their descriptions when it describes this one).
#include "ToolDefinition.h"
#include "Transcript.h"

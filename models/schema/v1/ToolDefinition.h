#pragma once

#include "Coding.h"
#include "modes/TranscriptionModeDTO.h"
#include "schema/AppSchema1ModelConfig.h"
#include "store/PersistentModel.h"
#include "tools/ToolVocabulary.h"

#include <QByteArray>
#include <QDateTime>
#include <QUuid>

#include <concepts>

namespace orvix {
class Settings;
}
namespace orvix::store {
class ModelContext;
}

namespace orvix::AppSchema1 {

class TranscriptionMode;

// A tool as version 1 stores it: a named prompt with its kind, model, an
// on/off flag, its place and a JSON configuration, in at most one mode. Tools
// have no scope, star, last use, shortcut or icon in this version.
class ToolDefinition : public store::Model<ToolDefinition> {
    ORVIX_MODEL(ToolDefinition)
public:
    ORVIX_ATTRIBUTE(QUuid, id, setId, QUuid::createUuid())
    ORVIX_ATTRIBUTE(QString, name, setName)
    ORVIX_ATTRIBUTE(QString, prompt, setPrompt)
    ORVIX_ATTRIBUTE(ToolTypeCase, toolType, setToolType, ToolTypeCase::textEnhancement)
    ORVIX_ATTRIBUTE(std::optional<AppSchema1::ModelConfig>, modelConfig, setModelConfig)
    ORVIX_ATTRIBUTE(bool, isEnabled, setIsEnabled, true)
    ORVIX_ATTRIBUTE(qint64, order, setOrder)
    ORVIX_ATTRIBUTE(std::optional<QByteArray>, configuration, setConfiguration)
    ORVIX_ATTRIBUTE(QDateTime, createdAt, setCreatedAt, QDateTime::currentDateTimeUtc())
    ORVIX_ATTRIBUTE(QDateTime, modifiedAt, setModifiedAt, QDateTime::currentDateTimeUtc())
    ORVIX_TO_ONE(TranscriptionMode, transcriptionMode, setTranscriptionMode)

    ToolDefinition() = default;

    struct Arguments {
        QString name;
        QString prompt;
        ToolTypeCase toolType = ToolTypeCase::textEnhancement;
        std::optional<AppSchema1::ModelConfig> modelConfig = {};
        bool isEnabled = true;
        qint64 order = 0;
    };
    // A new tool in no store, with a new id and the current time as its
    // creation and change times.
    static std::shared_ptr<ToolDefinition> make(Arguments arguments);

    void markAsModified();
    // A new tool in no store and no mode with this one's values, a new id and times.
    std::shared_ptr<ToolDefinition> copy() const;

    template <class T>
    requires(!std::convertible_to<T, std::optional<QByteArray>>) void setConfiguration(const T& value)
    {
        QByteArray bytes = encodeJson(value);
        setConfiguration(std::optional<QByteArray>(std::move(bytes)));
        markAsModified();
    }
    template <class T>
    std::optional<T> getConfiguration() const
    {
        const std::optional<QByteArray> bytes = configuration();
        if (!bytes)
            return std::nullopt;
        return decodeJson<T>(*bytes);
    }
    // The user's default language model without its custom model id, else
    // version 1's built-in default; the tool's own model plays no part.
    AppSchema1::ModelConfig defaultModelConfig(Settings& settings) const;

    // Presets, each a new tool in no store; paired names make the same tool.
    static std::shared_ptr<ToolDefinition> makeProfessional();
    static std::shared_ptr<ToolDefinition> professionalFormatting() { return makeProfessional(); }
    static std::shared_ptr<ToolDefinition> notes();
    static std::shared_ptr<ToolDefinition> fixGrammar();
    static std::shared_ptr<ToolDefinition> grammarCorrection() { return fixGrammar(); }
    static std::shared_ptr<ToolDefinition> makeFriendlier();
    static std::shared_ptr<ToolDefinition> casualTone() { return makeFriendlier(); }
    static std::shared_ptr<ToolDefinition> technicalDocumentation();
    // Without a model of its own.
    static std::shared_ptr<ToolDefinition> emailFormatting();
    static std::shared_ptr<ToolDefinition> codeComment();
    static std::shared_ptr<ToolDefinition> summarization();
    static std::shared_ptr<ToolDefinition> translation(const QString& targetLanguage);
    static std::shared_ptr<ToolDefinition> makeConcise();
    static std::shared_ptr<ToolDefinition> shorten() { return makeConcise(); }
    static std::shared_ptr<ToolDefinition> expand();

    // The tool's transfer record, without its configuration.
    ToolDefinitionDTO toDTO() const;
    // A checked tool in no store (name, prompt, then type; each failure is
    // TranscriptionModeSharingError::invalidData). The record's configuration
    // is not read.
    static std::shared_ptr<ToolDefinition> fromDTO(const ToolDefinitionDTO& dto, store::ModelContext& context);

    bool operator==(const ToolDefinition& other) const { return id() == other.id(); }
};

inline size_t qHash(const ToolDefinition& tool, size_t seed = 0)
{
    return qHash(tool.id(), seed);
}

} // namespace orvix::AppSchema1

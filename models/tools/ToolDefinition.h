#pragma once

#include "modes/TranscriptPostProcessingConfiguration.h"
#include "modes/TranscriptionModeDTO.h"
#include "providers/ModelConfig.h"
#include "store/PersistentModel.h"
#include "tools/ToolVocabulary.h"

#include <QByteArray>
#include <QDateTime>
#include <QUuid>

#include <concepts>
#include <memory>
#include <optional>

namespace orvix {

class Settings;
class TranscriptionMode;
namespace store {
class ModelContext;
}

// One tool as the object store keeps it: a named prompt that a language model
// applies to a text, its kind and scope, an optional model of its own, and
// the mode it belongs to.
//
// Setting a property does not move modifiedAt; markAsModified() and the
// configuration writers do.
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
    // The mode owns its tools: a tool refers back to it without keeping it alive.
    ORVIX_TO_ONE(TranscriptionMode, transcriptionMode, setTranscriptionMode, .backLink = true)

    // The values of a new tool; the rest keep their declared defaults.
    struct Arguments {
        QString name;
        QString prompt;
        ToolTypeCase toolType = ToolTypeCase::textEnhancement;
        std::optional<ModelConfig> modelConfig = {};
        bool isEnabled = true;
        qint64 order = 0;
        std::optional<QString> icon = {};
        ToolScope scope = ToolScope::transcription;
        bool isWritingToolEligible = true;
    };
    // A new tool in no store context, with a new id and the current time as
    // its creation and change times.
    static std::shared_ptr<ToolDefinition> make(Arguments arguments);

    void markAsModified();

    // A new tool in no store and no mode, with a new id and times, the same
    // values, configuration bytes, star, last use and shortcut name.
    std::shared_ptr<ToolDefinition> copy() const;

    // The tool's transfer record: its name, prompt, type, model, switch,
    // position and configuration bytes as stored.
    ToolDefinitionDTO toDTO() const;
    // A tool from a shared transfer record, checked and in no store: the mode
    // import numbers it, attaches it to its mode and inserts it. The checks,
    // in this order, throw TranscriptionModeSharingError::invalidData: a name
    // of nothing but spaces and tabs, no prompt and no completion command, a
    // type that is not exactly one of the raw values. Name and prompt are
    // kept as they came.
    //
    // A shared tool never brings a completion command: it would run a shell
    // command after every transcript on this machine. The command is dropped
    // from the configuration (the user sets commands locally), and a tool that
    // was nothing but that command has nothing left to run: the result is then
    // null and `notice` says why.
    [[nodiscard]] static std::shared_ptr<ToolDefinition> fromDTO(
        const ToolDefinitionDTO& dto, store::ModelContext& context, QString* notice = nullptr);

    // Stores `value` as JSON in configuration and moves modifiedAt. An
    // encoding error is thrown and changes nothing. (Raw bytes go through the
    // stored property's own setter.)
    template <class T>
    requires(!std::convertible_to<T, std::optional<QByteArray>>) void setConfiguration(const T& value)
    {
        QByteArray bytes = encodeJson(value);
        setConfiguration(std::optional<QByteArray>(std::move(bytes)));
        markAsModified();
    }
    // The configuration decoded as T; nothing without bytes. Bytes of
    // another shape throw the decoding error.
    template <class T>
    std::optional<T> getConfiguration() const
    {
        const std::optional<QByteArray> bytes = configuration();
        if (!bytes)
            return std::nullopt;
        return decodeJson<T>(*bytes);
    }
    // The configuration as a post-processing configuration; throws when the
    // bytes do not decode.
    std::optional<TranscriptPostProcessingConfiguration> postProcessingConfiguration() const;

    // The model a tool without its own runs with: the user's default language
    // model, else the built-in one.
    ModelConfig defaultModelConfig(Settings& settings) const;
    // The tool's own model, else defaultModelConfig().
    ModelConfig effectiveModelConfig(Settings& settings) const;

    // The post-processing configuration as the tool acts on it: bytes that
    // are missing or do not decode read as a plain custom prompt.
    TranscriptPostProcessingConfiguration transcriptPostProcessingConfiguration() const;
    TranscriptPostProcessingConfiguration::Kind transcriptPostProcessingKind() const;
    // A built-in transcript step (title or speaker names).
    bool isTranscriptPostProcessingTool() const;
    // The user's own prompt step.
    bool isPrimaryEditablePromptTool() const;
    // A prompt step that says anything: a prompt, a completion command or a model.
    bool shouldPersistPrimaryEditableTool() const;
    // The trimmed completion command template; nothing when blank.
    std::optional<QString> completionCommandShellTemplate() const;
    bool hasCompletionCommand() const;
    // Stores the configuration and moves modifiedAt; an encoding failure changes nothing.
    void setTranscriptPostProcessingConfiguration(const TranscriptPostProcessingConfiguration& configuration);
    // Keeps the kind and threshold, stores the trimmed template (nothing when blank).
    void setCompletionCommandShellTemplate(const std::optional<QString>& shellTemplate);

    // The two built-in transcript steps, in no store.
    static std::shared_ptr<ToolDefinition> mapTranscriptSpeakers(
        std::optional<ModelConfig> modelConfig, double confidenceThreshold);
    static std::shared_ptr<ToolDefinition> generateTranscriptTitle(std::optional<ModelConfig> modelConfig);

    // Ready-made tools, each a new record in no store. Paired names make the same tool.
    static std::shared_ptr<ToolDefinition> makeProfessional();
    static std::shared_ptr<ToolDefinition> professionalFormatting() { return makeProfessional(); }
    static std::shared_ptr<ToolDefinition> notes();
    static std::shared_ptr<ToolDefinition> fixGrammar();
    static std::shared_ptr<ToolDefinition> grammarCorrection() { return fixGrammar(); }
    static std::shared_ptr<ToolDefinition> makeFriendlier();
    static std::shared_ptr<ToolDefinition> casualTone() { return makeFriendlier(); }
    static std::shared_ptr<ToolDefinition> technicalDocumentation();
    static std::shared_ptr<ToolDefinition> emailFormatting();
    static std::shared_ptr<ToolDefinition> codeComment();
    static std::shared_ptr<ToolDefinition> summarization();
    static std::shared_ptr<ToolDefinition> translation(const QString& targetLanguage);
    static std::shared_ptr<ToolDefinition> shorten();
    static std::shared_ptr<ToolDefinition> makeConcise() { return shorten(); }
    static std::shared_ptr<ToolDefinition> expand();
    // The names the writing-tool actions use for the same factories.
    static std::shared_ptr<ToolDefinition> builtInMakeProfessional() { return makeProfessional(); }
    static std::shared_ptr<ToolDefinition> builtInMakeFriendlier() { return makeFriendlier(); }
    static std::shared_ptr<ToolDefinition> builtInShorten() { return shorten(); }
    static std::shared_ptr<ToolDefinition> builtInExpand() { return expand(); }
    static std::shared_ptr<ToolDefinition> builtInFixGrammar() { return fixGrammar(); }

    // The four writing tools offered when the user has none: Professional,
    // Concise, Friendly and Proofread, of scope writing, ordered 0 to 3.
    static QList<std::shared_ptr<ToolDefinition>> defaultWritingTools();

    // What the tool's answer is: what the code that made the tool said, else the built-in notes or summary when
    // the prompt is theirs, else text. A user's prompt that speaks of a summary is still text. Never stored.
    ToolTask task() const;
    void setTask(ToolTask task) { m_task = task; }
    // The run this tool was made for, in parts, where the code that made it for one run knows them (a writing
    // tool's run); the local route gives them to the on-device model apart. Never stored or copied.
    const std::optional<ToolRunParts>& runParts() const { return m_runParts; }
    void setRunParts(ToolRunParts parts) { m_runParts = std::move(parts); }
    // Whether the tool is a dictation mode's own step, which rewrites what was said (the local route holds its
    // reply to the dictation's words): a mode's tool, or a copy of one made for one run and told so. Never stored.
    bool rewritesDictation() const;
    void setRewritesDictation(bool rewrites) { m_rewritesDictation = rewrites; }
    // The question about a transcript this tool was made to answer, in parts (the chat's about a transcript or a
    // meeting); the local route gives the on-device model the transcript's parts that matter for it. Never stored or
    // copied.
    const std::optional<TranscriptQuestionParts>& transcriptQuestion() const { return m_transcriptQuestion; }
    void setTranscriptQuestion(TranscriptQuestionParts parts) { m_transcriptQuestion = std::move(parts); }

    bool operator==(const ToolDefinition& other) const { return id() == other.id(); }

private:
    std::optional<ToolTask> m_task;
    std::optional<ToolRunParts> m_runParts;
    bool m_rewritesDictation = false;
    std::optional<TranscriptQuestionParts> m_transcriptQuestion;
};

inline size_t qHash(const ToolDefinition& tool, size_t seed = 0)
{
    return qHash(tool.id(), seed);
}

} // namespace orvix

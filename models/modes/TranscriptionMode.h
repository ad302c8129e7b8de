#pragma once

#include "RawEnum.h"
#include "modes/SystemModeDescriptor.h"
#include "modes/TranscriptionModeDTO.h"
#include "providers/AIProvider.h"
#include "providers/ModelConfig.h"
#include "settings/Settings.h"
#include "store/PersistentModel.h"
#include "store/Predicate.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QStringList>
#include <QUuid>
#include <QVersionNumber>

// A transcription mode: the recipe by which a recording becomes text (its
// speech-to-text model, one post-processing prompt tool, language, capture
// and output options), the applications and sites it activates for, and its
// kind. The seven built-in system modes are seeded and kept single by name.
//
// Operations never insert the mode they make; store-level operations
// (seeding, deduplication) take the caller's context and save once at the
// end, and only when something changed.

namespace orvix {

class AnyTool;
class LLMServiceProtocol;
class ToolDefinition;
class Transcript;

class TranscriptionModeKind {
public:
    enum Value { system, user, smart, summarizer };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[]
        = {{system, u"system"}, {user, u"user"}, {smart, u"smart"}, {summarizer, u"summarizer"}};
    ORVIX_RAW_ENUM(TranscriptionModeKind)
};

class TranscriptionMode : public store::Model<TranscriptionMode> {
    ORVIX_MODEL(TranscriptionMode)
public:
    using SystemModeDescriptor = orvix::SystemModeDescriptor;
    using ToolList = QList<std::shared_ptr<ToolDefinition>>;
    using SystemModes = QHash<SystemModeDescriptor, std::shared_ptr<TranscriptionMode>>;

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
    // Written through setKind() and the factories; read through kind().
    ORVIX_ATTRIBUTE(std::optional<QString>, kindRaw, setKindRaw, QStringLiteral("user"))
    ORVIX_ATTRIBUTE(bool, isDefault, setIsDefault)
    ORVIX_ATTRIBUTE(bool, autoPasteTranscribedText, setAutoPasteTranscribedText, true)
    ORVIX_ATTRIBUTE(bool, autoSubmitAfterPaste, setAutoSubmitAfterPaste)
    ORVIX_ATTRIBUTE(bool, captureApplicationContext, setCaptureApplicationContext, true)
    ORVIX_ATTRIBUTE(std::optional<QString>, language, setLanguage)
    ORVIX_TO_MANY(Transcript, transcripts, setTranscripts, .inverse = "transcriptionMode")

    // The stored kind; a missing or unknown kind text reads as system for a
    // mode marked isDefault, else as user. Writing leaves isDefault alone.
    TranscriptionModeKind kind() const;
    void setKind(TranscriptionModeKind kind);

    // The arguments of a new mode. Without a kind, isDefault picks system or
    // user; the new mode's isDefault is then true exactly for a system mode.
    struct Arguments {
        QString name;
        std::optional<QString> icon = {};
        QStringList applicationIdentifiers = {};
        QStringList webDomains = {};
        ToolList toolDefinitions = {};
        bool recordDeviceOutput = false;
        bool identifySpeakers = false;
        std::optional<ModelConfig> sttModelConfig = {};
        bool enableStreaming = false;
        std::optional<QString> customKeyboardShortcut = {};
        std::optional<QString> language = {};
        std::optional<QDateTime> lastUsed = {};
        bool isDefault = false;
        std::optional<TranscriptionModeKind> kind = {};
        bool autoPasteTranscribedText = true;
        bool autoSubmitAfterPaste = false;
        bool captureApplicationContext = true;
    };
    // A new mode in no store context, its tools normalised.
    static std::shared_ptr<TranscriptionMode> make(Arguments arguments);
    // A user mode that activates for the given applications, or web domains.
    static std::shared_ptr<TranscriptionMode> makeForApplications(QString name, QStringList applicationIdentifiers,
        ToolList toolDefinitions = {}, std::optional<ModelConfig> sttModelConfig = {});
    static std::shared_ptr<TranscriptionMode> makeForWebDomains(QString name, QStringList webDomains,
        ToolList toolDefinitions = {}, std::optional<ModelConfig> sttModelConfig = {});

    // The one rule for every way a mode's tool list is built or edited: of the
    // tools that have something to run (a prompt, a completion command or a
    // model) and are not title or speaker-mapping steps, the first by order.
    static ToolList normalizedToolDefinitions(const ToolList& tools);

    // System modes: matched by name, seeded once, kept single.
    static std::optional<SystemModeDescriptor> systemModeDescriptor(const QString& name);
    static std::optional<QString> canonicalSystemModeName(const QString& name);
    static bool isDictationSystemModeName(const QString& name);
    // Canonical system-mode name → its built-in description.
    static const QHash<QString, QString>& defaultModeDescriptions();
    static const QSet<QString>& defaultModeNames();
    // The built-in description of a system mode; none for other modes.
    std::optional<QString> description() const;

    // Merges the system modes that share a descriptor into the most recently
    // modified one, repairs its name and flags, and saves when anything
    // changed. Store errors reach the caller.
    static SystemModes deduplicateSystemModes(store::ModelContext& context);
    // Deduplicates, then creates the requested system modes that are missing.
    static SystemModes ensureSystemModes(const QList<SystemModeDescriptor>& descriptors, store::ModelContext& context);
    static std::shared_ptr<TranscriptionMode> findOrCreateSystemMode(
        SystemModeDescriptor descriptor, store::ModelContext& context);

    // The built-in system modes, new and in no store context.
    static std::shared_ptr<TranscriptionMode> systemMode(SystemModeDescriptor descriptor);
    static std::shared_ptr<TranscriptionMode> voiceMode();
    static std::shared_ptr<TranscriptionMode> notesMode();
    static std::shared_ptr<TranscriptionMode> emailMode();
    static std::shared_ptr<TranscriptionMode> documentMode();
    static std::shared_ptr<TranscriptionMode> vibeCodingMode();
    static std::shared_ptr<TranscriptionMode> promptImproverMode();
    static std::shared_ptr<TranscriptionMode> meetingNotesMode();
    // The Notes mode's symbol by the version of the symbol set the system offers.
    static QString notesModeIcon(const QVersionNumber& systemVersion);

    // Rankings: recently used first (newest use first), then the never-used
    // Dictation mode, then by name.
    bool operator<(const TranscriptionMode& other) const;
    // Lists the user picks from: the Dictation mode, then by name; use moves
    // nothing.
    bool isListedBefore(const TranscriptionMode& other) const;

    // What a transcription reads of the mode. The settings hold the user's
    // language and default models.
    QString effectiveLanguage(Settings& settings, const QLocale& locale = QLocale::system()) const;
    bool isSystemMode() const;
    std::optional<SystemModeDescriptor> systemDescriptor() const;
    bool isUserMode() const { return !isSystemMode(); }
    bool canRename() const { return isUserMode(); }
    bool canDelete() const;
    bool usesMeetingModeEditor() const;
    bool hasApplicationTargets() const { return !applicationIdentifiers().isEmpty(); }
    bool hasWebDomainTargets() const { return !webDomains().isEmpty(); }
    bool hasToolDefinitions() const;
    // The mode's own enabled prompt step: none or one tool.
    ToolList enabledToolDefinitions() const;
    // Every post-processing step in run order, with the speaker-mapping and
    // title steps of a speaker mode made afresh (never stored).
    ToolList postProcessingToolDefinitions(Settings& settings) const;
    // The steps whose model runs on this machine or directly at a provider.
    ToolList distinctPostProcessingToolDefinitions(Settings& settings) const;
    bool supportsPostProcessing(Settings& settings) const;
    bool supportsDistinctPostProcessingStage(Settings& settings) const;
    // Runnable tools for the mode's prompt step (none or one), each calling
    // `llmService`; without a service a tool fails when it is run.
    QList<std::shared_ptr<AnyTool>> getTools(std::shared_ptr<LLMServiceProtocol> llmService, Settings& settings) const;
    ModelConfig effectivePostProcessingModelConfig(Settings& settings) const;
    // The mode's own speech-to-text model, else the user's default, else the
    // built-in default.
    ModelConfig effectiveSTTModelConfig(Settings& settings) const;
    std::optional<AIProvider> providerEnum(Settings& settings) const;
    QString provider(Settings& settings) const;
    QString model(Settings& settings) const;
    bool supportsStreaming(Settings& settings) const;
    QString providerDisplayName(Settings& settings) const;
    QString modelDisplayName(Settings& settings) const { return model(settings); }
    std::optional<QString> customKeyboardShortcut() const { return customKeyboardShortcutName(); }
    void setCustomKeyboardShortcut(const std::optional<QString>& name) { setCustomKeyboardShortcutName(name); }

    // Activation for what the user works in. A domain entry matches itself
    // and every subdomain, exactly as written (no case folding).
    bool shouldActivateForApplication(const QString& bundleIdentifier) const;
    bool shouldActivateForWebDomain(const QString& domain) const;
    bool shouldActivate(const QString& bundleIdentifier, const std::optional<QString>& webDomain) const;

    // Tool-list edits of the modes editor. They keep the list normalised,
    // move modifiedAt, and delete from the store a tool that leaves the list.
    void addToolDefinition(const std::shared_ptr<ToolDefinition>& tool);
    void removeToolDefinition(const QUuid& toolId);
    void reorderToolDefinitions(const ToolList& tools);
    void toggleToolDefinition(const QUuid& toolId);
    void markAsModified();

    // A new user mode in no store context with this mode's options and a
    // copy of its prompt tool; this mode and its tools stay as they are.
    std::shared_ptr<TranscriptionMode> copy(const QString& name) const;

    // Modes a user may start a transcription with: every kind but summarizer.
    static store::Predicate<TranscriptionMode> userInitiatedTranscriptionPredicate();
    bool isVisibleForUserInitiatedTranscription() const;

    // Sharing. Export keeps how the mode transcribes; import makes a new user
    // mode with a name no stored mode has, inserted but not saved.
    TranscriptionModeDTO toDTO() const;
    // Tools are checked first: a rejected tool throws before anything is
    // inserted. A tool whose only step was a completion command is skipped
    // (commands are not imported) and said so in `notices`.
    static std::shared_ptr<TranscriptionMode> fromDTO(
        const TranscriptionModeDTO& dto, store::ModelContext& context, QStringList* notices = nullptr);
    static QString uniqueImportedName(const QString& name, store::ModelContext& context);

    bool operator==(const TranscriptionMode& other) const { return id() == other.id(); }
    friend size_t qHash(const TranscriptionMode& mode, size_t seed = 0) { return qHash(mode.id(), seed); }

private:
    ToolList implicitPostProcessingToolDefinitions(Settings& settings) const;
    // Stores the list (none when empty) and deletes from the store the tools
    // that were in the old list and are not in the new one.
    void replaceToolDefinitions(const ToolList& tools);
};

} // namespace orvix

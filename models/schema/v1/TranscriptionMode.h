#pragma once

#include "modes/TranscriptionModeDTO.h"
#include "providers/AIProvider.h"
#include "schema/AppSchema1ModelConfig.h"
#include "schema/RecordArguments.h"
#include "store/PersistentModel.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QStringList>
#include <QUuid>

namespace orvix {
class Settings;
}
namespace orvix::store {
class ModelContext;
}

namespace orvix::AppSchema1 {

class ToolDefinition;
class Transcript;

// A transcription mode as version 1 stores it: a list of tools, targets,
// its own speech-to-text model and language, a few flags and its dates.
class TranscriptionMode : public store::Model<TranscriptionMode> {
    ORVIX_MODEL(TranscriptionMode)
public:
    using ToolList = QList<std::shared_ptr<ToolDefinition>>;

    ORVIX_ATTRIBUTE(QUuid, id, setId, QUuid::createUuid())
    ORVIX_ATTRIBUTE(QString, name, setName)
    ORVIX_ATTRIBUTE(std::optional<QString>, icon, setIcon)
    ORVIX_ATTRIBUTE(QStringList, applicationIdentifiers, setApplicationIdentifiers)
    ORVIX_ATTRIBUTE(QStringList, webDomains, setWebDomains)
    ORVIX_TO_MANY(ToolDefinition, toolDefinitions, setToolDefinitions, .deleteRule = DeleteRule::cascade,
        .inverse = "transcriptionMode")
    ORVIX_ATTRIBUTE(bool, recordDeviceOutput, setRecordDeviceOutput)
    ORVIX_ATTRIBUTE(bool, identifySpeakers, setIdentifySpeakers)
    ORVIX_ATTRIBUTE(std::optional<AppSchema1::ModelConfig>, sttModelConfig, setSttModelConfig)
    ORVIX_ATTRIBUTE(bool, enableStreaming, setEnableStreaming)
    ORVIX_ATTRIBUTE(std::optional<QString>, customKeyboardShortcutName, setCustomKeyboardShortcutName)
    ORVIX_ATTRIBUTE(QDateTime, createdAt, setCreatedAt, QDateTime::currentDateTimeUtc())
    ORVIX_ATTRIBUTE(QDateTime, modifiedAt, setModifiedAt, QDateTime::currentDateTimeUtc())
    ORVIX_ATTRIBUTE(std::optional<QDateTime>, lastUsed, setLastUsed)
    ORVIX_ATTRIBUTE(bool, isDefault, setIsDefault)
    ORVIX_ATTRIBUTE(std::optional<QString>, language, setLanguage)
    ORVIX_TO_MANY(Transcript, transcripts, setTranscripts, .inverse = "transcriptionMode")

    TranscriptionMode() = default;

    using Arguments = records::ModeArguments<ToolDefinition, AppSchema1::ModelConfig>;
    // A new mode in no store, its tools sorted by order.
    static std::shared_ptr<TranscriptionMode> make(Arguments arguments);
    static std::shared_ptr<TranscriptionMode> makeForApplications(QString name, QStringList applicationIdentifiers,
        ToolList toolDefinitions = {}, std::optional<AppSchema1::ModelConfig> sttModelConfig = {});
    static std::shared_ptr<TranscriptionMode> makeForWebDomains(QString name, QStringList webDomains,
        ToolList toolDefinitions = {}, std::optional<AppSchema1::ModelConfig> sttModelConfig = {});

    QString effectiveLanguage(Settings& settings, const QLocale& locale = QLocale::system()) const;
    bool hasApplicationTargets() const { return !applicationIdentifiers().isEmpty(); }
    bool hasWebDomainTargets() const { return !webDomains().isEmpty(); }
    bool hasToolDefinitions() const { return !toolDefinitions().isEmpty(); }
    bool supportsPostProcessing() const;
    ToolList enabledToolDefinitions() const;
    AppSchema1::ModelConfig effectiveSTTModelConfig(Settings& settings) const;
    std::optional<AIProvider> providerEnum(Settings& settings) const;
    QString provider(Settings& settings) const;
    QString model(Settings& settings) const;
    bool supportsStreaming() const { return false; }
    QString providerDisplayName(Settings& settings) const;
    QString modelDisplayName(Settings& settings) const { return model(settings); }
    std::optional<QString> customKeyboardShortcut() const { return customKeyboardShortcutName(); }
    void setCustomKeyboardShortcut(const std::optional<QString>& name) { setCustomKeyboardShortcutName(name); }

    bool shouldActivateForApplication(const QString& bundleIdentifier) const;
    bool shouldActivateForWebDomain(const QString& domain) const;
    bool shouldActivate(const QString& bundleIdentifier, const std::optional<QString>& webDomain) const;

    // Tool-list edits; each moves modifiedAt by its own rule, and a tool that
    // leaves the list is deleted from the store.
    void addToolDefinition(const std::shared_ptr<ToolDefinition>& tool);
    void removeToolDefinition(const QUuid& toolId);
    void reorderToolDefinitions(const ToolList& tools);
    void toggleToolDefinition(const QUuid& toolId);
    void markAsModified();

    // A new mode in no store with this one's options and a copy of each of
    // its tools; this mode keeps its own.
    std::shared_ptr<TranscriptionMode> copy(const QString& name) const;

    // The built-in modes of this version: each new, with new tools, in no
    // store, marked isDefault.
    static std::shared_ptr<TranscriptionMode> voiceMode();
    static std::shared_ptr<TranscriptionMode> notesMode();
    static std::shared_ptr<TranscriptionMode> emailMode();
    static std::shared_ptr<TranscriptionMode> documentMode();
    static std::shared_ptr<TranscriptionMode> vibeCodingMode();
    static std::shared_ptr<TranscriptionMode> promptImproverMode();
    static std::shared_ptr<TranscriptionMode> meetingNotesMode();
    // Mode name → description; the table and the built-in modes only partly agree.
    static const QHash<QString, QString>& defaultModeDescriptions();
    static const QSet<QString>& defaultModeNames();
    // The description of a built-in mode by its exact name in this version's
    // own table; none otherwise.
    std::optional<QString> description() const;

    // Sharing: written as format version 1, and only version 1 is read. The
    // record carries the current configuration (toSharedModelConfig); an
    // import keeps its three texts.
    TranscriptionModeDTO toDTO() const;
    // A new user mode with a name no mode of the context has, inserted but not
    // saved. Every tool is checked before anything is inserted.
    static std::shared_ptr<TranscriptionMode> fromDTO(const TranscriptionModeDTO& dto, store::ModelContext& context);
    static QString uniqueImportedName(const QString& name, store::ModelContext& context);

    bool operator<(const TranscriptionMode& other) const;
    bool operator==(const TranscriptionMode& other) const { return id() == other.id(); }
};

inline size_t qHash(const TranscriptionMode& mode, size_t seed = 0)
{
    return qHash(mode.id(), seed);
}

} // namespace orvix::AppSchema1

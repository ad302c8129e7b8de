#include "modes/TranscriptionMode.h"

#include "tools/ToolDefinition.h"
#include "transcripts/Transcript.h"

#include "UnicodeText.h"
#include "modes/ModeOrdering.h"
#include "providers/TranscriptionModelCapabilities.h"
#include "schema/ModeOperations.h"
#include "settings/SettingsKeys.h"
#include "store/ModelContext.h"
#include "tools/ToolFactory.h"

#include <algorithm>

namespace orvix {

bool TranscriptionMode::hasToolDefinitions() const
{
    return !toolDefinitions().isEmpty();
}

TranscriptionModeKind TranscriptionMode::kind() const
{
    if (const std::optional<QString> raw = kindRaw()) {
        if (auto kind = TranscriptionModeKind::fromRawValue(*raw))
            return *kind;
    }
    return isDefault() ? TranscriptionModeKind::system : TranscriptionModeKind::user;
}

void TranscriptionMode::setKind(TranscriptionModeKind kind)
{
    setKindRaw(kind.rawValue());
}

std::shared_ptr<TranscriptionMode> TranscriptionMode::make(Arguments a)
{
    auto mode = std::make_shared<TranscriptionMode>();
    mode->setId(QUuid::createUuid());
    mode->setName(a.name);
    mode->setIcon(a.icon);
    mode->setApplicationIdentifiers(a.applicationIdentifiers);
    mode->setWebDomains(a.webDomains);
    mode->setRecordDeviceOutput(a.recordDeviceOutput);
    mode->setIdentifySpeakers(a.identifySpeakers);
    mode->setSttModelConfig(a.sttModelConfig);
    mode->setEnableStreaming(a.enableStreaming);
    mode->setLanguage(a.language);
    mode->setLastUsed(a.lastUsed);
    mode->setAutoPasteTranscribedText(a.autoPasteTranscribedText);
    mode->setAutoSubmitAfterPaste(a.autoSubmitAfterPaste);
    mode->setCaptureApplicationContext(a.captureApplicationContext);
    mode->setCustomKeyboardShortcutName(a.customKeyboardShortcut);
    mode->setToolDefinitions(normalizedToolDefinitions(a.toolDefinitions));
    mode->setCreatedAt(QDateTime::currentDateTimeUtc());
    mode->setModifiedAt(QDateTime::currentDateTimeUtc());
    const TranscriptionModeKind kind
        = a.kind.value_or(a.isDefault ? TranscriptionModeKind::system : TranscriptionModeKind::user);
    mode->setKind(kind);
    mode->setIsDefault(kind == TranscriptionModeKind::system);
    return mode;
}

std::shared_ptr<TranscriptionMode> TranscriptionMode::makeForApplications(QString name,
    QStringList applicationIdentifiers, ToolList toolDefinitions, std::optional<ModelConfig> sttModelConfig)
{
    return make({.name = std::move(name),
        .applicationIdentifiers = std::move(applicationIdentifiers),
        .toolDefinitions = std::move(toolDefinitions),
        .sttModelConfig = std::move(sttModelConfig)});
}

std::shared_ptr<TranscriptionMode> TranscriptionMode::makeForWebDomains(
    QString name, QStringList webDomains, ToolList toolDefinitions, std::optional<ModelConfig> sttModelConfig)
{
    return make({.name = std::move(name),
        .webDomains = std::move(webDomains),
        .toolDefinitions = std::move(toolDefinitions),
        .sttModelConfig = std::move(sttModelConfig)});
}

// MARK: - System-mode names

std::optional<TranscriptionMode::SystemModeDescriptor> TranscriptionMode::systemModeDescriptor(const QString& name)
{
    return SystemModeDescriptor::matching(name);
}

std::optional<QString> TranscriptionMode::canonicalSystemModeName(const QString& name)
{
    if (auto descriptor = systemModeDescriptor(name))
        return descriptor->canonicalName();
    return std::nullopt;
}

bool TranscriptionMode::isDictationSystemModeName(const QString& name)
{
    return systemModeDescriptor(name) == SystemModeDescriptor(SystemModeDescriptor::dictation);
}

const QHash<QString, QString>& TranscriptionMode::defaultModeDescriptions()
{
    static const QHash<QString, QString> descriptions = [] {
        QHash<QString, QString> table;
        for (const auto& row : SystemModeDescriptor::table)
            table.insert(row.canonicalName.toString(), row.description.toString());
        return table;
    }();
    return descriptions;
}

const QSet<QString>& TranscriptionMode::defaultModeNames()
{
    static const QSet<QString> names = [] {
        const QList<QString> keys = defaultModeDescriptions().keys();
        return QSet<QString>(keys.begin(), keys.end());
    }();
    return names;
}

std::optional<QString> TranscriptionMode::description() const
{
    if (!isSystemMode())
        return std::nullopt;
    const QString key = canonicalSystemModeName(name()).value_or(name());
    const auto& table = defaultModeDescriptions();
    if (auto it = table.constFind(key); it != table.constEnd())
        return *it;
    return std::nullopt;
}

bool TranscriptionMode::operator<(const TranscriptionMode& other) const
{
    return modeOrderedBefore(*this, other, [](const QString& n) { return isDictationSystemModeName(n); });
}

bool TranscriptionMode::isListedBefore(const TranscriptionMode& other) const
{
    return modeListedBefore(*this, other, [](const QString& n) { return isDictationSystemModeName(n); });
}

// MARK: - System or user mode

bool TranscriptionMode::isSystemMode() const
{
    return kind() == TranscriptionModeKind::system || isDefault();
}

std::optional<TranscriptionMode::SystemModeDescriptor> TranscriptionMode::systemDescriptor() const
{
    if (!isSystemMode())
        return std::nullopt;
    return systemModeDescriptor(name());
}

bool TranscriptionMode::canDelete() const
{
    return !usesMeetingModeEditor();
}

bool TranscriptionMode::usesMeetingModeEditor() const
{
    return systemDescriptor() == SystemModeDescriptor(SystemModeDescriptor::meeting);
}

// MARK: - Language and speech-to-text model

QString TranscriptionMode::effectiveLanguage(Settings& settings, const QLocale& locale) const
{
    return records::modeEffectiveLanguage(*this, settings, locale);
}

ModelConfig TranscriptionMode::effectiveSTTModelConfig(Settings& settings) const
{
    if (std::optional<ModelConfig> own = sttModelConfig())
        return *own;
    if (std::optional<ModelConfig> chosen = settings.value(SettingsKeys::defaultSTTModelConfig))
        return *chosen;
    return ModelConfig::defaultSTTModel();
}

QString TranscriptionMode::provider(Settings& settings) const
{
    return effectiveSTTModelConfig(settings).providerId;
}

QString TranscriptionMode::model(Settings& settings) const
{
    return effectiveSTTModelConfig(settings).modelId;
}

std::optional<AIProvider> TranscriptionMode::providerEnum(Settings& settings) const
{
    return AIProvider::fromRawValue(provider(settings));
}

QString TranscriptionMode::providerDisplayName(Settings& settings) const
{
    return records::providerDisplayNameOf(provider(settings));
}

bool TranscriptionMode::supportsStreaming(Settings& settings) const
{
    const ModelConfig config = effectiveSTTModelConfig(settings);
    return TranscriptionModelCapabilities::supportsStreaming(
        config.modelId, AIProvider::Configurable::fromRawValue(config.providerId));
}

// MARK: - Activation

bool TranscriptionMode::shouldActivateForApplication(const QString& bundleIdentifier) const
{
    return applicationIdentifiers().contains(bundleIdentifier);
}

bool TranscriptionMode::shouldActivateForWebDomain(const QString& domain) const
{
    return records::webDomainsMatch(webDomains(), domain);
}

bool TranscriptionMode::shouldActivate(const QString& bundleIdentifier, const std::optional<QString>& webDomain) const
{
    const bool application = hasApplicationTargets() && shouldActivateForApplication(bundleIdentifier);
    const bool domain = hasWebDomainTargets() && webDomain && shouldActivateForWebDomain(*webDomain);
    return application || domain;
}

void TranscriptionMode::markAsModified()
{
    setModifiedAt(QDateTime::currentDateTimeUtc());
}

store::Predicate<TranscriptionMode> TranscriptionMode::userInitiatedTranscriptionPredicate()
{
    return kindRawKey != std::optional<QString>(TranscriptionModeKind(TranscriptionModeKind::summarizer).rawValue());
}

bool TranscriptionMode::isVisibleForUserInitiatedTranscription() const
{
    return kind() != TranscriptionModeKind::summarizer;
}

} // namespace orvix

// MARK: - Tool lists

namespace orvix {

namespace {

using ToolList = TranscriptionMode::ToolList;

void sortByOrder(ToolList& tools)
{
    std::stable_sort(tools.begin(), tools.end(), [](const auto& a, const auto& b) { return a->order() < b->order(); });
}

ToolList firstOnly(ToolList tools)
{
    if (tools.size() > 1)
        tools.resize(1);
    return tools;
}

bool runsOnClient(const ModelConfig& config)
{
    const QString& raw = config.accessTypeRaw;
    return raw == QLatin1String("direct") || raw == QLatin1String("local");
}

} // namespace

ToolList TranscriptionMode::normalizedToolDefinitions(const ToolList& tools)
{
    ToolList kept;
    for (const auto& tool : tools) {
        if (!tool->isPrimaryEditablePromptTool())
            continue; // a title or speaker-mapping step
        if (!unicode::trimmed(tool->prompt()).isEmpty() || tool->completionCommandShellTemplate()
            || tool->modelConfig())
            kept.append(tool);
    }
    sortByOrder(kept);
    return firstOnly(kept);
}

ToolList TranscriptionMode::enabledToolDefinitions() const
{
    ToolList enabled;
    for (const auto& tool : toolDefinitions()) {
        if (tool->isEnabled() && tool->isPrimaryEditablePromptTool())
            enabled.append(tool);
    }
    sortByOrder(enabled);
    return firstOnly(enabled);
}

QList<std::shared_ptr<AnyTool>> TranscriptionMode::getTools(
    std::shared_ptr<LLMServiceProtocol> llmService, Settings& settings) const
{
    const ToolFactory factory(settings, std::move(llmService));
    return factory.createSortedTools(enabledToolDefinitions());
}

ToolList TranscriptionMode::implicitPostProcessingToolDefinitions(Settings& settings) const
{
    if (!identifySpeakers())
        return {};
    const ModelConfig config = effectivePostProcessingModelConfig(settings);
    ToolList tools{
        ToolDefinition::mapTranscriptSpeakers(config, 0.75), ToolDefinition::generateTranscriptTitle(config)};
    const qint64 first = enabledToolDefinitions().size();
    for (qsizetype i = 0; i < tools.size(); ++i)
        tools[i]->setOrder(first + i);
    return tools;
}

ToolList TranscriptionMode::postProcessingToolDefinitions(Settings& settings) const
{
    ToolList steps;
    for (const auto& tool : enabledToolDefinitions() + implicitPostProcessingToolDefinitions(settings)) {
        if (!unicode::trimmed(tool->prompt()).isEmpty())
            steps.append(tool);
    }
    sortByOrder(steps);
    return steps;
}

ToolList TranscriptionMode::distinctPostProcessingToolDefinitions(Settings& settings) const
{
    ToolList distinct;
    for (const auto& tool : postProcessingToolDefinitions(settings)) {
        if (runsOnClient(tool->effectiveModelConfig(settings)))
            distinct.append(tool);
    }
    return distinct;
}

bool TranscriptionMode::supportsPostProcessing(Settings& settings) const
{
    return !postProcessingToolDefinitions(settings).isEmpty();
}

bool TranscriptionMode::supportsDistinctPostProcessingStage(Settings& settings) const
{
    if (postProcessingToolDefinitions(settings).isEmpty())
        return false;
    if (runsOnClient(effectiveSTTModelConfig(settings)))
        return true;
    return !distinctPostProcessingToolDefinitions(settings).isEmpty();
}

ModelConfig TranscriptionMode::effectivePostProcessingModelConfig(Settings& settings) const
{
    const ToolList enabled = enabledToolDefinitions();
    if (!enabled.isEmpty()) {
        if (std::optional<ModelConfig> own = enabled.first()->modelConfig())
            return *own;
    }
    if (std::optional<ModelConfig> chosen = settings.value(SettingsKeys::defaultLLMModelConfig))
        return *chosen;
    return ModelConfig::defaultLLMModel();
}

// MARK: - Tool-list edits

void TranscriptionMode::replaceToolDefinitions(const ToolList& tools)
{
    const ToolList previous = toolDefinitions();
    setToolDefinitions(tools);
    // A tool that leaves its mode would otherwise linger in the store as a
    // detached record and show up among the writing tools.
    for (const auto& tool : previous) {
        if (tools.contains(tool))
            continue;
        if (store::ModelContext* context = tool->modelContext())
            context->remove(tool);
    }
}

void TranscriptionMode::addToolDefinition(const std::shared_ptr<ToolDefinition>& tool)
{
    if (!tool->isPrimaryEditablePromptTool())
        return;
    tool->setOrder(0);
    replaceToolDefinitions({tool});
    markAsModified();
}

void TranscriptionMode::removeToolDefinition(const QUuid& toolId)
{
    ToolList remaining = toolDefinitions();
    remaining.removeIf([&](const auto& tool) { return tool->id() == toolId; });
    if (remaining.size() != toolDefinitions().size())
        replaceToolDefinitions(remaining);
    markAsModified();
}

void TranscriptionMode::reorderToolDefinitions(const ToolList& tools)
{
    const ToolList kept = normalizedToolDefinitions(tools);
    for (qsizetype i = 0; i < kept.size(); ++i)
        kept[i]->setOrder(i);
    replaceToolDefinitions(kept);
    markAsModified();
}

void TranscriptionMode::toggleToolDefinition(const QUuid& toolId)
{
    for (const auto& tool : toolDefinitions()) {
        if (tool->id() != toolId)
            continue;
        tool->setIsEnabled(!tool->isEnabled());
        tool->markAsModified();
        markAsModified();
        return;
    }
}

std::shared_ptr<TranscriptionMode> TranscriptionMode::copy(const QString& name) const
{
    // Each tool is copied: a tool belongs to one mode, and handing this
    // mode's own record to the copy would take it away from this mode.
    ToolList tools;
    for (const auto& tool : normalizedToolDefinitions(toolDefinitions()))
        tools.append(tool->copy());
    return make({.name = name,
        .icon = icon(),
        .applicationIdentifiers = applicationIdentifiers(),
        .webDomains = webDomains(),
        .toolDefinitions = tools,
        .recordDeviceOutput = recordDeviceOutput(),
        .identifySpeakers = identifySpeakers(),
        .sttModelConfig = sttModelConfig(),
        .enableStreaming = enableStreaming(),
        .kind = TranscriptionModeKind::user,
        .autoPasteTranscribedText = autoPasteTranscribedText(),
        .autoSubmitAfterPaste = autoSubmitAfterPaste(),
        .captureApplicationContext = captureApplicationContext()});
}

ORVIX_DEFINE_MODEL(TranscriptionMode)

} // namespace orvix

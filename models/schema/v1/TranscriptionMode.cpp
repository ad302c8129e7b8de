/*
 * Connects the version 1 mode to the shared mode operations and resolves which speech-to-text
 * model it uses. The provider and model getters all start from effectiveSTTModelConfig, so they
 * report the resolved choice and not just the mode's own optional configuration. Activation checks
 * compare an application or web domain with the mode's target lists, and the tool edits act on the
 * mode's own tool list.
 */
#include "schema/v1/TranscriptionMode.h"

#include "schema/ModeExchange.h"
#include "schema/v1/AudioRecording.h"
#include "schema/v1/RecordTraits.h"
#include "schema/v1/Speaker.h"
#include "schema/v1/SpeakerSegment.h"
#include "schema/v1/ToolDefinition.h"
#include "schema/v1/Transcript.h"

namespace orvix::AppSchema1 {

std::shared_ptr<TranscriptionMode> TranscriptionMode::make(Arguments a)
{
    return records::makeMode<TranscriptionMode>(a);
}

std::shared_ptr<TranscriptionMode> TranscriptionMode::makeForApplications(QString name,
    QStringList applicationIdentifiers, ToolList toolDefinitions, std::optional<AppSchema1::ModelConfig> sttModelConfig)
{
    return records::modeForApplications<TranscriptionMode>(
        name, applicationIdentifiers, toolDefinitions, sttModelConfig);
}

std::shared_ptr<TranscriptionMode> TranscriptionMode::makeForWebDomains(QString name, QStringList webDomains,
    ToolList toolDefinitions, std::optional<AppSchema1::ModelConfig> sttModelConfig)
{
    return records::modeForWebDomains<TranscriptionMode>(name, webDomains, toolDefinitions, sttModelConfig);
}

QString TranscriptionMode::effectiveLanguage(Settings& settings, const QLocale& locale) const
{
    return records::modeEffectiveLanguage(*this, settings, locale);
}

bool TranscriptionMode::supportsPostProcessing() const
{
    return records::modeSupportsPostProcessing(*this);
}

TranscriptionMode::ToolList TranscriptionMode::enabledToolDefinitions() const
{
    return records::modeEnabledToolDefinitions(*this);
}

// Root of the provider and model getters below. RecordTraits is passed so that a fallback
// configuration is converted to this version's form, which has no custom model id.
AppSchema1::ModelConfig TranscriptionMode::effectiveSTTModelConfig(Settings& settings) const
{
    return records::modeEffectiveSTTModelConfig<RecordTraits>(*this, settings);
}

// Goes from the effective configuration to its provider id and then to the enum; the optional
// passes on unchanged, so callers must handle an id with no matching provider.
std::optional<AIProvider> TranscriptionMode::providerEnum(Settings& settings) const
{
    return AIProvider::fromRawValue(provider(settings));
}

// Resolves the configuration anew on each call, as model does. Code that needs a matching provider
// and model should call effectiveSTTModelConfig once and read both fields, since a settings change
// between two calls could mix two configurations.
QString TranscriptionMode::provider(Settings& settings) const
{
    return effectiveSTTModelConfig(settings).providerId;
}

QString TranscriptionMode::model(Settings& settings) const
{
    return effectiveSTTModelConfig(settings).modelId;
}

QString TranscriptionMode::providerDisplayName(Settings& settings) const
{
    return records::providerDisplayNameOf(provider(settings));
}

// Exact, case-sensitive comparison with the list entries: a target "com.example.Mail" does not
// match "com.example.mail". With no application targets the answer is false.
bool TranscriptionMode::shouldActivateForApplication(const QString& bundleIdentifier) const
{
    return applicationIdentifiers().contains(bundleIdentifier);
}

// Uses the shared domain rule where the application check uses a plain contains, so the two kinds
// of target need not match alike.
bool TranscriptionMode::shouldActivateForWebDomain(const QString& domain) const
{
    return records::webDomainsMatch(webDomains(), domain);
}

bool TranscriptionMode::shouldActivate(const QString& bundleIdentifier, const std::optional<QString>& webDomain) const
{
    return records::modeShouldActivate(*this, bundleIdentifier, webDomain);
}

void TranscriptionMode::addToolDefinition(const std::shared_ptr<ToolDefinition>& tool)
{
    records::modeAddToolDefinition(*this, tool);
}

// Finds the tool by its id, so the caller needs no pointer to the object held in the list.
void TranscriptionMode::removeToolDefinition(const QUuid& toolId)
{
    records::modeRemoveToolDefinition(*this, toolId);
}

void TranscriptionMode::reorderToolDefinitions(const ToolList& tools)
{
    records::modeReorderToolDefinitions(*this, tools);
}

void TranscriptionMode::toggleToolDefinition(const QUuid& toolId)
{
    records::modeToggleToolDefinition(*this, toolId);
}

// Moves modifiedAt only, taking the time from RecordClock, whereas the attribute's initial value
// comes from QDateTime directly.
void TranscriptionMode::markAsModified()
{
    setModifiedAt(RecordClock::now());
}

std::shared_ptr<TranscriptionMode> TranscriptionMode::copy(const QString& name) const
{
    return records::modeCopy(*this, name);
}

// Ordering follows the shared rule while operator== compares ids, so two modes of which neither
// sorts first should not be taken for the same mode.
bool TranscriptionMode::operator<(const TranscriptionMode& other) const
{
    return records::modeOrderedBefore(*this, other);
}

TranscriptionModeDTO TranscriptionMode::toDTO() const
{
    return records::olderModeToDTO(*this);
}

// The second template argument makes the imported tools this version's ToolDefinition. The context
// is needed here, unlike in the tool's own import, because the mode's name is checked against it
// and the mode is inserted into it.
std::shared_ptr<TranscriptionMode> TranscriptionMode::fromDTO(
    const TranscriptionModeDTO& dto, store::ModelContext& context)
{
    return records::olderModeFromDTO<TranscriptionMode, ToolDefinition>(dto, context);
}

// The answer holds only for the modes the context has at the time of the call; a mode added
// afterwards can take the same name.
QString TranscriptionMode::uniqueImportedName(const QString& name, store::ModelContext& context)
{
    return records::uniqueImportedName<TranscriptionMode>(name, context);
}

ORVIX_DEFINE_MODEL(TranscriptionMode)

} // namespace orvix::AppSchema1

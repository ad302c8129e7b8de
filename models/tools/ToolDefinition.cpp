/*
 * Builds tool records, reads and writes the post-processing configuration kept in their bytes, and
 * answers questions derived from it. A transcript step goes through transcriptStep() to make() and
 * then has its configuration stored, while the ready-made tools come from the PresetTools
 * templates. Queries about the step's kind or completion command pass through
 * transcriptPostProcessingConfiguration(), which decodes the bytes afresh at each call, so there
 * is no cached copy to keep in step. Both setters for that configuration share one write path,
 * which swallows encoding errors.
 */
#include "tools/ToolDefinition.h"

#include "tools/PresetTools.h"
#include "tools/Prompts.h"

#include "modes/TranscriptionMode.h"

#include "UnicodeText.h"
#include "schema/AppSchema6RecordTraits.h"
#include "settings/Settings.h"

namespace orvix {

namespace {

using Kind = TranscriptPostProcessingConfiguration::Kind;

// Folds absent and blank text into one "nothing", so callers need a single has_value() check: "  "
// gives nothing, " say hi " gives "say hi". Used both when storing and when reading the command,
// so a blank template that reached the bytes by another route still reads as none.
std::optional<QString> nonBlankTrimmed(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString t = unicode::trimmed(*text);
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

// Shared shape of the built-in transcript steps: prompt type, enabled, transcription scope, and
// not eligible as a writing tool, which Arguments would otherwise default to true. The position is
// 0 until a caller sets another.
std::shared_ptr<ToolDefinition> transcriptStep(QString name, QString prompt, QString icon,
    std::optional<ModelConfig> modelConfig, const TranscriptPostProcessingConfiguration& configuration)
{
    auto tool = ToolDefinition::make({.name = std::move(name),
        .prompt = std::move(prompt),
        .toolType = ToolTypeCase::prompt,
        .modelConfig = std::move(modelConfig),
        .isEnabled = true,
        .order = 0,
        .icon = std::move(icon),
        .scope = ToolScope::transcription,
        .isWritingToolEligible = false});
    // Arguments has no field for the configuration, so it is stored once the record exists. The
    // kind inside it is what tells this step from a user's own prompt, since toolType is the same
    // for both built-in steps.
    tool->setTranscriptPostProcessingConfiguration(configuration);
    return tool;
}

} // namespace

// What Arguments does not carry, such as the star, last use, shortcut name, configuration and
// mode, stays at its declared default. The arguments are taken by value so that the strings and
// the model can be moved into the record.
std::shared_ptr<ToolDefinition> ToolDefinition::make(Arguments a)
{
    auto tool = std::make_shared<ToolDefinition>();
    tool->setId(QUuid::createUuid());
    tool->setName(std::move(a.name));
    tool->setPrompt(std::move(a.prompt));
    tool->setToolType(a.toolType);
    tool->setModelConfig(std::move(a.modelConfig));
    tool->setIsEnabled(a.isEnabled);
    tool->setOrder(a.order);
    tool->setIcon(std::move(a.icon));
    tool->setScope(a.scope);
    tool->setIsWritingToolEligible(a.isWritingToolEligible);
    tool->setCreatedAt(RecordClock::now());
    // Read again, so it is never earlier than createdAt.
    tool->setModifiedAt(RecordClock::now());
    return tool;
}

void ToolDefinition::markAsModified()
{
    records::markAsModified(*this);
}

std::shared_ptr<ToolDefinition> ToolDefinition::copy() const
{
    return records::copyTool(*this);
}

// Unlike transcriptPostProcessingConfiguration(), lets the decoding error out, so a caller can
// tell unreadable bytes from missing ones.
std::optional<TranscriptPostProcessingConfiguration> ToolDefinition::postProcessingConfiguration() const
{
    return getConfiguration<TranscriptPostProcessingConfiguration>();
}

// Reads nothing from this tool: the answer depends on the settings alone.
ModelConfig ToolDefinition::defaultModelConfig(Settings& settings) const
{
    return AppSchema6::RecordTraits::defaultToolModelConfig(settings);
}

// Takes its fallback from the same RecordTraits as defaultModelConfig(), which keeps the two in
// agreement about a tool without its own model.
ModelConfig ToolDefinition::effectiveModelConfig(Settings& settings) const
{
    return records::effectiveModelConfig<AppSchema6::RecordTraits>(*this, settings);
}

TranscriptPostProcessingConfiguration ToolDefinition::transcriptPostProcessingConfiguration() const
{
    try {
        if (auto decoded = postProcessingConfiguration())
            return *decoded;
    } catch (const DecodingError&) {
        // Unreadable bytes count as a plain prompt step.
    }
    // Reached both when there are no bytes and when decoding threw. Callers rely on the
    // default-constructed kind being customPrompt.
    return {};
}

TranscriptPostProcessingConfiguration::Kind ToolDefinition::transcriptPostProcessingKind() const
{
    return transcriptPostProcessingConfiguration().kind;
}

bool ToolDefinition::isTranscriptPostProcessingTool() const
{
    // Held in a local because each call decodes the JSON again.
    const Kind kind = transcriptPostProcessingKind();
    return kind == Kind::generateTitle || kind == Kind::mapSpeakers;
}

bool ToolDefinition::isPrimaryEditablePromptTool() const
{
    return transcriptPostProcessingKind() == Kind::customPrompt;
}

// Built-in steps answer false even though they have a prompt. For a prompt step, one of the three
// parts is enough: a blank prompt with a command "  " and no model gives false, while the same
// tool with a model gives true.
bool ToolDefinition::shouldPersistPrimaryEditableTool() const
{
    if (!isPrimaryEditablePromptTool())
        return false;
    return !unicode::trimmed(prompt()).isEmpty() || completionCommandShellTemplate().has_value()
        || modelConfig().has_value();
}

std::optional<QString> ToolDefinition::completionCommandShellTemplate() const
{
    return nonBlankTrimmed(transcriptPostProcessingConfiguration().completionCommandShellTemplate);
}

bool ToolDefinition::hasCompletionCommand() const
{
    return completionCommandShellTemplate().has_value();
}

// The configuration type does not convert to bytes, so the call below picks the encoding template,
// not the raw property setter. That template encodes before it stores, which is why a throw leaves
// both the bytes and modifiedAt untouched. Callers get no sign of the failure.
void ToolDefinition::setTranscriptPostProcessingConfiguration(const TranscriptPostProcessingConfiguration& value)
{
    try {
        setConfiguration(value);
    } catch (const EncodingError&) {
        // A threshold JSON cannot hold (NaN, infinity): keep what was stored.
    }
}

void ToolDefinition::setCompletionCommandShellTemplate(const std::optional<QString>& shellTemplate)
{
    // Starts from the current configuration so that changing the command does not reset the rest:
    // a mapSpeakers step with threshold 0.8 keeps both. If the stored bytes do not decode, the
    // start is the default configuration, and that is what gets written back.
    TranscriptPostProcessingConfiguration updated = transcriptPostProcessingConfiguration();
    updated.completionCommandShellTemplate = nonBlankTrimmed(shellTemplate);
    setTranscriptPostProcessingConfiguration(updated);
}

// The threshold must be a finite number. With NaN the configuration is not stored, and the new
// tool then reads as a plain prompt step instead of a speaker step.
std::shared_ptr<ToolDefinition> ToolDefinition::mapTranscriptSpeakers(
    std::optional<ModelConfig> modelConfig, double confidenceThreshold)
{
    // Joined once, on the first call; later tools share the same text. The JSON shape shown to the
    // model is a contract with whatever parses the reply, so its key names must change together
    // with that parser.
    static const QString prompt = QStringList{
        QStringLiteral("Infer likely real names for the diarized speakers from the transcript content."),
        QStringLiteral("Return JSON only in this shape:"),
        QStringLiteral(R"({"assignments":[{"speakerId":"speaker_0","proposedName":"Alice","confidence":0.92}]})"),
        QStringLiteral("Use speaker IDs exactly as provided."),
        QStringLiteral("Only assign a real name when the evidence is strong and consistent across multiple segments "
                       "for the same speaker ID."),
        QStringLiteral("If there is strong evidence that the same speaker ID contains dialogue from more than one "
                       "real person, return no assignment for that speaker ID."),
        QStringLiteral(R"(Treat explicit self-identification as the strongest evidence, for example "I'm Mayor Halvard Quennick".)"),
        QStringLiteral(R"(Treat first-person references to a speaker's own name or role as strong evidence, for example "people are calling me Mark" or "as Mayor".)"),
        QStringLiteral("Treat procedural turn-taking cues as secondary evidence, for example if one segment calls on "
                       "a councillor and the next response clearly comes from that person."),
        QStringLiteral("Treat a named speaker being called on and then giving a longer substantive response as "
                       "stronger evidence than a brief interjection."),
        QStringLiteral("Do not assume that a person mentioned by name is the current speaker."),
        QStringLiteral("Do not rely on very short interjections or fragments as primary evidence."),
        QStringLiteral("If the same speaker ID has strong evidence for two different people, leave it unassigned."),
        QStringLiteral("If one speaker ID alternates between chairing language and councillor commentary in a way "
                       "that suggests mixed speakers, leave it unassigned."),
        QStringLiteral("Prefer assigning fewer names over making a risky assignment."),
        QStringLiteral("Skip uncertain assignments. Do not invent names."),
    }.join(u'\n');
    // The braces fill kind, threshold and command template by position, so reordering those fields
    // would change their meaning here.
    return transcriptStep(QStringLiteral("Map Speakers"), prompt, QStringLiteral("person.crop.rectangle.stack"),
        std::move(modelConfig), {Kind::mapSpeakers, confidenceThreshold, std::nullopt});
}

// Needs no threshold and carries no completion command, so only the kind is set in its
// configuration.
std::shared_ptr<ToolDefinition> ToolDefinition::generateTranscriptTitle(std::optional<ModelConfig> modelConfig)
{
    return transcriptStep(QStringLiteral("Generate Title"),
        QStringLiteral("Generate a concise, specific title for this transcript. Return only the "
                       "title. Use title case. Do not use quotation marks."),
        QStringLiteral("textformat.size"), std::move(modelConfig), {Kind::generateTitle, std::nullopt, std::nullopt});
}

std::shared_ptr<ToolDefinition> ToolDefinition::makeProfessional()
{
    return PresetTools::makePreset<ToolDefinition>(
        PresetTools::row(PresetTools::shortPrompts, PresetTools::makeProfessional));
}

// A tool attached to a mode counts without being told. The flag serves copies: copy() leaves the
// mode behind, so a copy made for one run would otherwise answer false.
bool ToolDefinition::rewritesDictation() const
{
    return m_rewritesDictation || transcriptionMode() != nullptr;
}

// An explicit setTask() wins over the prompt. Otherwise the trimmed prompt must equal a built-in
// one exactly: surrounding blanks are ignored, but one edited character turns a notes tool into
// ToolTask::text.
ToolTask ToolDefinition::task() const
{
    if (m_task)
        return *m_task;
    const QString trimmed = unicode::trimmed(prompt());
    if (trimmed == Prompts::notes)
        return ToolTask::notes;
    if (trimmed == Prompts::summarization)
        return ToolTask::summary;
    return ToolTask::text;
}

std::shared_ptr<ToolDefinition> ToolDefinition::notes()
{
    return PresetTools::makePreset<ToolDefinition>(PresetTools::row(PresetTools::shortPrompts, PresetTools::notes));
}

std::shared_ptr<ToolDefinition> ToolDefinition::fixGrammar()
{
    return PresetTools::makePreset<ToolDefinition>(
        PresetTools::row(PresetTools::shortPrompts, PresetTools::fixGrammar));
}

std::shared_ptr<ToolDefinition> ToolDefinition::makeFriendlier()
{
    return PresetTools::makePreset<ToolDefinition>(
        PresetTools::row(PresetTools::shortPrompts, PresetTools::makeFriendlier));
}

std::shared_ptr<ToolDefinition> ToolDefinition::technicalDocumentation()
{
    return PresetTools::makePreset<ToolDefinition>(
        PresetTools::row(PresetTools::shortPrompts, PresetTools::technicalDocumentation));
}

std::shared_ptr<ToolDefinition> ToolDefinition::emailFormatting()
{
    return PresetTools::makePreset<ToolDefinition>(
        PresetTools::row(PresetTools::shortPrompts, PresetTools::emailFormatting));
}

std::shared_ptr<ToolDefinition> ToolDefinition::codeComment()
{
    return PresetTools::makePreset<ToolDefinition>(
        PresetTools::row(PresetTools::shortPrompts, PresetTools::codeComment));
}

std::shared_ptr<ToolDefinition> ToolDefinition::summarization()
{
    return PresetTools::makePreset<ToolDefinition>(
        PresetTools::row(PresetTools::shortPrompts, PresetTools::summarization));
}

// The language is a parameter of the tool, so this goes through its own builder and not through a
// fixed row of the shortPrompts table.
std::shared_ptr<ToolDefinition> ToolDefinition::translation(const QString& targetLanguage)
{
    return PresetTools::makeTranslation<ToolDefinition>(targetLanguage);
}

std::shared_ptr<ToolDefinition> ToolDefinition::shorten()
{
    return PresetTools::makePreset<ToolDefinition>(PresetTools::row(PresetTools::shortPrompts, PresetTools::shorten));
}

std::shared_ptr<ToolDefinition> ToolDefinition::expand()
{
    return PresetTools::makePreset<ToolDefinition>(PresetTools::row(PresetTools::shortPrompts, PresetTools::expand));
}

// Draws on the same shortPrompts table as the single factories above, so an edit to that table
// reaches both.
QList<std::shared_ptr<ToolDefinition>> ToolDefinition::defaultWritingTools()
{
    return PresetTools::makeWritingTools<ToolDefinition>(PresetTools::shortPrompts, true);
}

ORVIX_DEFINE_MODEL(ToolDefinition)

} // namespace orvix

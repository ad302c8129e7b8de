#include "tools/ToolDefinition.h"

#include "modes/TranscriptionMode.h"

#include "UnicodeText.h"
#include "schema/AppSchema6RecordTraits.h"
#include "settings/Settings.h"

namespace orvix {

namespace {

using Kind = TranscriptPostProcessingConfiguration::Kind;

std::optional<QString> nonBlankTrimmed(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString t = unicode::trimmed(*text);
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

// A plain factory's tool: everything but name, prompt, type and order is shared.
std::shared_ptr<ToolDefinition> builtIn(QString name, QString prompt, ToolTypeCase toolType, qint64 order = 0)
{
    return ToolDefinition::make({.name = std::move(name),
        .prompt = std::move(prompt),
        .toolType = toolType,
        .modelConfig = std::nullopt,
        .isEnabled = true,
        .order = order,
        .icon = std::nullopt,
        .scope = ToolScope::transcription,
        .isWritingToolEligible = true});
}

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
    tool->setTranscriptPostProcessingConfiguration(configuration);
    return tool;
}

} // namespace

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

std::optional<TranscriptPostProcessingConfiguration> ToolDefinition::postProcessingConfiguration() const
{
    return getConfiguration<TranscriptPostProcessingConfiguration>();
}

ModelConfig ToolDefinition::defaultModelConfig(Settings& settings) const
{
    return AppSchema6::RecordTraits::defaultToolModelConfig(settings);
}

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
    return {};
}

TranscriptPostProcessingConfiguration::Kind ToolDefinition::transcriptPostProcessingKind() const
{
    return transcriptPostProcessingConfiguration().kind;
}

bool ToolDefinition::isTranscriptPostProcessingTool() const
{
    const Kind kind = transcriptPostProcessingKind();
    return kind == Kind::generateTitle || kind == Kind::mapSpeakers;
}

bool ToolDefinition::isPrimaryEditablePromptTool() const
{
    return transcriptPostProcessingKind() == Kind::customPrompt;
}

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
    TranscriptPostProcessingConfiguration updated = transcriptPostProcessingConfiguration();
    updated.completionCommandShellTemplate = nonBlankTrimmed(shellTemplate);
    setTranscriptPostProcessingConfiguration(updated);
}

std::shared_ptr<ToolDefinition> ToolDefinition::mapTranscriptSpeakers(
    std::optional<ModelConfig> modelConfig, double confidenceThreshold)
{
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
    return transcriptStep(QStringLiteral("Map Speakers"), prompt, QStringLiteral("person.crop.rectangle.stack"),
        std::move(modelConfig), {Kind::mapSpeakers, confidenceThreshold, std::nullopt});
}

std::shared_ptr<ToolDefinition> ToolDefinition::generateTranscriptTitle(std::optional<ModelConfig> modelConfig)
{
    return transcriptStep(QStringLiteral("Generate Title"),
        QStringLiteral("Generate a concise, specific title for this transcript. Return only the "
                       "title. Use title case. Do not use quotation marks."),
        QStringLiteral("textformat.size"), std::move(modelConfig), {Kind::generateTitle, std::nullopt, std::nullopt});
}

std::shared_ptr<ToolDefinition> ToolDefinition::makeProfessional()
{
    return builtIn(QStringLiteral("Make professional"),
        QStringLiteral("Rewrite this text in a clear, confident, and professional voice. Tighten the "
                       "structure, remove slang, and ensure the message sounds polished while keeping "
                       "the original intent."),
        ToolTypeCase::textEnhancement);
}

std::shared_ptr<ToolDefinition> ToolDefinition::notes()
{
    return builtIn(QStringLiteral("Notes"),
        QStringLiteral("Create notes from the main points and key details in this text. Return only the "
                       "notes. No preamble, no introduction, no explanation."),
        ToolTypeCase::prompt);
}

std::shared_ptr<ToolDefinition> ToolDefinition::fixGrammar()
{
    return builtIn(QStringLiteral("Fix grammar"),
        QStringLiteral("Correct grammar, spelling, and punctuation errors in this text while keeping the "
                       "original meaning and voice."),
        ToolTypeCase::textEnhancement);
}

std::shared_ptr<ToolDefinition> ToolDefinition::makeFriendlier()
{
    return builtIn(QStringLiteral("Make friendlier"),
        QStringLiteral("Rewrite this text with a warmer, more encouraging tone while keeping the meaning "
                       "the same. Use approachable language, avoid sounding overly formal, and keep it "
                       "concise."),
        ToolTypeCase::textEnhancement);
}

std::shared_ptr<ToolDefinition> ToolDefinition::technicalDocumentation()
{
    return builtIn(QStringLiteral("Technical Documentation"),
        QStringLiteral("Format this text as clear technical documentation with proper structure and "
                       "terminology. Return only the formatted documentation. No preamble, no "
                       "introduction, no explanation."),
        ToolTypeCase::textEnhancement);
}

std::shared_ptr<ToolDefinition> ToolDefinition::emailFormatting()
{
    return builtIn(QStringLiteral("Email Formatting"),
        QStringLiteral("Format this text as a professional email with appropriate greeting, body, and "
                       "closing. Return only the formatted email. No preamble, no introduction, no "
                       "explanation."),
        ToolTypeCase::textEnhancement);
}

std::shared_ptr<ToolDefinition> ToolDefinition::codeComment()
{
    return builtIn(QStringLiteral("Code Comment"),
        QStringLiteral("Convert this transcribed text into clear, concise code comments following best "
                       "practices. Return only the code comments. No preamble, no introduction, no "
                       "explanation."),
        ToolTypeCase::textEnhancement, 1);
}

std::shared_ptr<ToolDefinition> ToolDefinition::summarization()
{
    return builtIn(QStringLiteral("Summarize"),
        QStringLiteral("Create a concise summary of the main points in this text. Return only the "
                       "summary. No preamble, no introduction, no explanation."),
        ToolTypeCase::prompt);
}

std::shared_ptr<ToolDefinition> ToolDefinition::translation(const QString& targetLanguage)
{
    return builtIn(QStringLiteral("Translate to ") + targetLanguage,
        QStringLiteral("Translate this text to ") + targetLanguage
            + QStringLiteral(" while maintaining the original meaning and tone. Return only the "
                             "translated text. No preamble, no introduction, no explanation."),
        ToolTypeCase::prompt);
}

std::shared_ptr<ToolDefinition> ToolDefinition::shorten()
{
    return builtIn(QStringLiteral("Shorten"),
        QStringLiteral("Shorten this text to the essential points while preserving clarity and intent. "
                       "Remove repetition, filler, and unnecessary qualifiers."),
        ToolTypeCase::textEnhancement);
}

std::shared_ptr<ToolDefinition> ToolDefinition::expand()
{
    return builtIn(QStringLiteral("Expand"),
        QStringLiteral("Expand this text with a bit more detail, helpful examples, or clarifying context "
                       "while keeping the same voice and intent. Keep it focused and well organized. "
                       "Return only the expanded text. No preamble, no introduction, no explanation."),
        ToolTypeCase::textEnhancement);
}

QList<std::shared_ptr<ToolDefinition>> ToolDefinition::defaultWritingTools()
{
    struct Entry {
        std::shared_ptr<ToolDefinition> (*make)();
        const char16_t* name;
        const char16_t* icon;
    };
    static constexpr Entry entries[] = {
        {&ToolDefinition::makeProfessional, u"Professional", u"briefcase"},
        {&ToolDefinition::shorten, u"Concise", u"text.badge.minus"},
        {&ToolDefinition::makeFriendlier, u"Friendly", u"face.smiling"},
        {&ToolDefinition::fixGrammar, u"Proofread", u"text.magnifyingglass"},
    };
    QList<std::shared_ptr<ToolDefinition>> tools;
    qint64 order = 0;
    for (const Entry& entry : entries) {
        auto tool = entry.make();
        tool->setName(QString::fromUtf16(entry.name));
        tool->setIcon(QString::fromUtf16(entry.icon));
        tool->setOrder(order++);
        tool->setScope(ToolScope::writing);
        tools.append(tool);
    }
    return tools;
}

ORVIX_DEFINE_MODEL(ToolDefinition)

} // namespace orvix

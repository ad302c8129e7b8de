/*
 * Builds, copies and exchanges version-5 tools. Construction is spelled out field by field here,
 * while copying, marking as modified and DTO conversion go to the shared record operations.
 * Presets follow one path: a row is picked from the short-prompt table and turned into a tool,
 * with translation as the exception because it depends on a language given by the caller.
 */
#include "schema/v5/ToolDefinition.h"

#include "schema/ModeExchange.h"
#include "schema/v5/AudioRecording.h"
#include "schema/v5/RecordTraits.h"
#include "schema/v5/Speaker.h"
#include "schema/v5/SpeakerSegment.h"
#include "schema/v5/Transcript.h"
#include "schema/v5/TranscriptionMode.h"
#include "tools/PresetTools.h"

namespace orvix::AppSchema5 {

// Each argument is copied into the new record through its setter. A field added to Arguments has
// to be set here as well, or the tool silently keeps that attribute's default.
std::shared_ptr<ToolDefinition> ToolDefinition::make(Arguments a)
{
    auto tool = std::make_shared<ToolDefinition>();
    // The id is made here and is not among the values taken from the arguments, so two calls with
    // equal arguments give two distinct tools.
    tool->setId(QUuid::createUuid());
    tool->setName(a.name);
    tool->setPrompt(a.prompt);
    tool->setIcon(a.icon);
    tool->setToolType(a.toolType);
    tool->setModelConfig(a.modelConfig);
    tool->setIsEnabled(a.isEnabled);
    tool->setOrder(a.order);
    tool->setScope(a.scope);
    tool->setIsWritingToolEligible(a.isWritingToolEligible);
    // The clock is read separately for each date, so do not take createdAt equal to modifiedAt as
    // the sign of an unedited tool.
    tool->setCreatedAt(RecordClock::now());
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

ModelConfig ToolDefinition::defaultModelConfig(Settings& settings) const
{
    // The answer comes from the user's settings, not from the configuration stored on this tool,
    // so every tool gets the same one for the same settings.
    return RecordTraits::defaultToolModelConfig(settings);
}

std::shared_ptr<ToolDefinition> ToolDefinition::makeProfessional()
{
    return PresetTools::makePreset<ToolDefinition>(
        PresetTools::row(PresetTools::shortPrompts, PresetTools::makeProfessional));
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

// Unlike version 4, no model configuration is passed along, so this preset is made just as its
// neighbours are.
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

// The method and its table row have different names: this preset is the row called shorten.
std::shared_ptr<ToolDefinition> ToolDefinition::makeConcise()
{
    return PresetTools::makePreset<ToolDefinition>(PresetTools::row(PresetTools::shortPrompts, PresetTools::shorten));
}

std::shared_ptr<ToolDefinition> ToolDefinition::expand()
{
    return PresetTools::makePreset<ToolDefinition>(PresetTools::row(PresetTools::shortPrompts, PresetTools::expand));
}

// Takes no row from the short-prompt table; the target language is passed on as given, without a
// check here.
std::shared_ptr<ToolDefinition> ToolDefinition::translation(const QString& targetLanguage)
{
    return PresetTools::makeTranslation<ToolDefinition>(targetLanguage);
}

QList<std::shared_ptr<ToolDefinition>> ToolDefinition::defaultWritingTools()
{
    // The final true differs from version 4, which passes false for the same table.
    return PresetTools::makeWritingTools<ToolDefinition>(PresetTools::shortPrompts, true);
}

ToolDefinitionDTO ToolDefinition::toDTO() const
{
    return records::olderToolToDTO(*this);
}

// The context parameter is unnamed because it is not used: nothing here inserts the tool into a
// store, which is left to the caller.
std::shared_ptr<ToolDefinition> ToolDefinition::fromDTO(const ToolDefinitionDTO& dto, store::ModelContext&)
{
    return records::olderToolFromDTO<ToolDefinition>(dto);
}

ORVIX_DEFINE_MODEL(ToolDefinition)

} // namespace orvix::AppSchema5

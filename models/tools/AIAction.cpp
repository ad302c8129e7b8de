/*
 * Builds the menu entries for writing actions, either from built-in tools or from a transcription
 * mode. Ready-made entries go through transient, which uses the name as the id; from keys its
 * entry by the mode's id and gives it a copy of the chosen tool.
 */
#include "tools/AIAction.h"

#include "UnicodeText.h"
#include "modes/TranscriptionMode.h"

namespace orvix {

AIAction AIAction::transient(
    const QString& transientName, std::optional<QString> icon, std::shared_ptr<ToolDefinition> toolDefinition)
{
    // Since entries compare by id, two transient entries with the same name are equal even when
    // their tools differ.
    return AIAction{transientName, transientName, std::move(icon), std::move(toolDefinition), true};
}

AIAction AIAction::makeProfessional()
{
    return transient(QStringLiteral("Make professional"), QStringLiteral("briefcase.fill"),
        ToolDefinition::builtInMakeProfessional());
}

AIAction AIAction::makeFriendlier()
{
    return transient(
        QStringLiteral("Make friendlier"), QStringLiteral("heart.fill"), ToolDefinition::builtInMakeFriendlier());
}

AIAction AIAction::shorten()
{
    return transient(QStringLiteral("Shorten"), QStringLiteral("arrow.down.left.and.arrow.up.right"),
        ToolDefinition::builtInShorten());
}

AIAction AIAction::expand()
{
    return transient(QStringLiteral("Expand"), QStringLiteral("arrow.up.left.and.arrow.down.right"),
        ToolDefinition::builtInExpand());
}

AIAction AIAction::fixGrammar()
{
    return transient(
        QStringLiteral("Fix grammar"), QStringLiteral("text.badge.checkmark"), ToolDefinition::builtInFixGrammar());
}

QList<AIAction> AIAction::presets()
{
    return {makeProfessional(), makeFriendlier(), shorten(), expand(), fixGrammar()};
}

std::optional<AIAction> AIAction::from(const TranscriptionMode& mode)
{
    std::shared_ptr<ToolDefinition> chosen;
    for (const auto& tool : mode.toolDefinitions()) {
        // Either condition is enough, and the order of the mode's tools decides between several.
        // Whether a tool is enabled plays no part here.
        if (tool->scope() == ToolScope::writing || tool->isWritingToolEligible()) {
            chosen = tool;
            break;
        }
    }
    // The walk stops at the first qualifying tool, blank or not.
    if (!chosen || unicode::trimmed(chosen->prompt()).isEmpty())
        return std::nullopt;

    // The entry gets a separate record, so the overrides below leave the mode's tool unchanged.
    // The copy keeps the original id.
    auto tool = std::make_shared<ToolDefinition>();
    tool->setId(chosen->id());
    tool->setName(chosen->name());
    tool->setPrompt(chosen->prompt());
    tool->setToolType(chosen->toolType());
    tool->setModelConfig(chosen->modelConfig());
    tool->setIsEnabled(chosen->isEnabled());
    tool->setOrder(chosen->order());
    tool->setConfiguration(chosen->configuration());
    tool->setCreatedAt(chosen->createdAt());
    tool->setModifiedAt(chosen->modifiedAt());
    // These three values are fixed whatever the chosen tool had, so a tool picked for its writing
    // scope ends up with transcription scope plus the eligibility flag.
    tool->setIcon(std::nullopt);
    tool->setScope(ToolScope::transcription);
    tool->setIsWritingToolEligible(true);

    // Using the mode's id keeps entries distinct when two modes share a name, and keeps an entry's
    // identity when its mode is renamed.
    return AIAction{mode.id().toString(QUuid::WithoutBraces).toUpper(), mode.name(), mode.icon(), tool, false};
}

} // namespace orvix

/*
 * Checks the list of preset actions and the conversion of a transcription mode into an action. The
 * helpers build a tool definition and a mode named "Email" in memory, with no store involved. The
 * second test passes such modes to the conversion and compares the resulting tool definition with
 * its source, field by field.
 */
#include "tools/AIAction.h"
#include "modes/TranscriptionMode.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Scope and eligibility are separate arguments because either one can make a tool qualify for an
// action.
std::shared_ptr<ToolDefinition> tool(QString prompt, ToolScope scope, bool eligible, bool enabled = true)
{
    return ToolDefinition::make({.name = "Tool",
        .prompt = std::move(prompt),
        .isEnabled = enabled,
        .icon = "star",
        .scope = scope,
        .isWritingToolEligible = eligible});
}

std::shared_ptr<TranscriptionMode> emailModeWith(QList<std::shared_ptr<ToolDefinition>> tools)
{
    auto mode = std::make_shared<TranscriptionMode>();
    mode->setName("Email");
    mode->setIcon(QStringLiteral("envelope"));
    mode->setToolDefinitions(tools);
    return mode;
}

} // namespace

TEST(AIAction, Presets)
{
    const auto presets = AIAction::presets();
    // Asserted rather than expected, since the loop below indexes five entries.
    ASSERT_EQ(presets.size(), 5);
    const QStringList names{"Make professional", "Make friendlier", "Shorten", "Expand", "Fix grammar"};
    const QStringList icons{"briefcase.fill", "heart.fill", "arrow.down.left.and.arrow.up.right",
        "arrow.up.left.and.arrow.down.right", "text.badge.checkmark"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(presets[i].id, names[i]);
        EXPECT_EQ(presets[i].name, names[i]);
        EXPECT_EQ(presets[i].icon, icons[i]);
        EXPECT_TRUE(presets[i].isTransient);
        EXPECT_EQ(presets[i].toolDefinition->name(), names[i]);
    }
    // Each call builds a new tool definition, yet the actions compare equal, so action equality
    // does not rest on the definition pointer.
    const AIAction later = AIAction::shorten();
    EXPECT_EQ(later, presets[2]);
    EXPECT_NE(later.toolDefinition, presets[2].toolDefinition);
}

TEST(AIAction, DerivedFromAMode)
{
    // Neither writing-scoped nor eligible: nothing, enabled or not.
    EXPECT_FALSE(AIAction::from(*emailModeWith({tool("Fix", ToolScope::transcription, false)})));
    // The walk stops at the first qualifying tool, even when its prompt is blank.
    EXPECT_FALSE(AIAction::from(*emailModeWith({tool(" \n ", ToolScope::writing, false)})));

    // Qualifies through its writing scope alone: it is neither eligible nor enabled.
    auto source = tool("  Rewrite  ", ToolScope::writing, false, /*enabled*/ false);
    source->setConfiguration(std::optional<QByteArray>("{}"));
    source->setIsStarred(true);
    auto mode = emailModeWith({source});
    const auto action = AIAction::from(*mode);
    ASSERT_TRUE(action);
    EXPECT_EQ(action->id, mode->id().toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(action->name, "Email");
    EXPECT_EQ(action->icon, "envelope");
    EXPECT_FALSE(action->isTransient);
    const auto& copy = *action->toolDefinition;
    // The copy is a separate object that keeps the source's id, creation time, configuration and
    // untrimmed prompt.
    EXPECT_NE(action->toolDefinition, source);
    EXPECT_EQ(copy.id(), source->id());
    EXPECT_EQ(copy.prompt(), "  Rewrite  ");
    EXPECT_FALSE(copy.isEnabled());
    EXPECT_EQ(copy.configuration(), QByteArray("{}"));
    EXPECT_EQ(copy.createdAt(), source->createdAt());
    // Icon and star are dropped. Scope and eligibility are set rather than copied: the source had
    // writing and false, the copy has transcription and true.
    EXPECT_FALSE(copy.icon());
    EXPECT_EQ(copy.scope(), ToolScope::transcription);
    EXPECT_TRUE(copy.isWritingToolEligible());
    EXPECT_FALSE(copy.isStarred());
    EXPECT_FALSE(copy.transcriptionMode());
    EXPECT_EQ(copy.modelContext(), nullptr);
}

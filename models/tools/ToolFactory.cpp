/*
 * Turns stored tool definitions into runnable tools and writes the log lines for tool runs. The
 * list methods select or order the definitions first and then hand them to createTools(), which
 * calls createTool() for each one. As createTool() is virtual, a subclass that overrides it
 * changes what the list methods produce too.
 */
#include "tools/ToolFactory.h"

#include <QLoggingCategory>

#include <algorithm>

namespace orvix {

namespace {
Q_LOGGING_CATEGORY(toolFactoryLog, "com.brentavox.orvix.ToolFactory")
}

namespace tool_factory_detail {

// These helpers are called from the templates in the header, which lets the logging category stay
// private to this file.
void logCreatingToolCall(const QString& toolId)
{
    qCDebug(toolFactoryLog, "Creating ToolCall for tool: %s", qUtf8Printable(toolId));
}

void logExecuting(const QString& toolId)
{
    qCInfo(toolFactoryLog, "Executing and tracking tool: %s", qUtf8Printable(toolId));
}

// The duration is optional because the record may hold none; 1.5 is logged as "1.5s".
void logSucceeded(const QString& toolId, std::optional<double> duration)
{
    qCInfo(toolFactoryLog, "Tool execution successful: %s, duration: %ss", qUtf8Printable(toolId),
        qUtf8Printable(duration ? QString::number(*duration) : QStringLiteral("nil")));
}

void logFailed(const QString& toolId, const QString& error)
{
    qCCritical(toolFactoryLog, "Tool execution failed: %s, error: %s", qUtf8Printable(toolId), qUtf8Printable(error));
}

} // namespace tool_factory_detail

// The definition must not be null. The model is worked out here, once: a later change of the
// default in the settings does not alter what this tool reports.
std::shared_ptr<AnyTool> ToolFactory::createTool(const std::shared_ptr<ToolDefinition>& definition) const
{
    qCDebug(toolFactoryLog, "Creating tool from definition: %s", qUtf8Printable(definition->name()));
    // The tool reports the model its runs use, so the records of those runs
    // name the model that actually answered rather than a fixed default.
    const ModelConfig model = definition->effectiveModelConfig(settings);
    if (definition->toolType() == ToolTypeCase::textEnhancement) {
        auto tool = std::make_shared<CustomTool<ToolType::TextEnhancement>>(definition, llmService, settings);
        tool->setModelConfig(model);
        return tool;
    }
    auto tool = std::make_shared<CustomTool<ToolType::Prompt>>(definition, llmService, settings);
    tool->setModelConfig(model);
    return tool;
}

// The result has one tool per definition, at the same index, disabled ones included.
QList<std::shared_ptr<AnyTool>> ToolFactory::createTools(
    const QList<std::shared_ptr<ToolDefinition>>& definitions) const
{
    qCInfo(toolFactoryLog, "Creating %lld tools from definitions", static_cast<long long>(definitions.size()));
    QList<std::shared_ptr<AnyTool>> tools;
    tools.reserve(definitions.size());
    for (const auto& definition : definitions)
        tools.append(createTool(definition));
    return tools;
}

// Filters before building, so no tool is made for a disabled definition. The given order is kept.
QList<std::shared_ptr<AnyTool>> ToolFactory::createEnabledTools(
    const QList<std::shared_ptr<ToolDefinition>>& definitions) const
{
    QList<std::shared_ptr<ToolDefinition>> enabled;
    for (const auto& definition : definitions)
        if (definition->isEnabled())
            enabled.append(definition);
    qCInfo(toolFactoryLog, "Creating %lld enabled tools from %lld total definitions",
        static_cast<long long>(enabled.size()), static_cast<long long>(definitions.size()));
    return createTools(enabled);
}

// Sorts a copy, leaving the caller's list as it was. With orders 2, 0, 2 the second definition
// comes first and the two others keep their relative places. Disabled definitions are not filtered
// out.
QList<std::shared_ptr<AnyTool>> ToolFactory::createSortedTools(
    const QList<std::shared_ptr<ToolDefinition>>& definitions) const
{
    QList<std::shared_ptr<ToolDefinition>> sorted = definitions;
    std::stable_sort(
        sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a->order() < b->order(); });
    return createTools(sorted);
}

} // namespace orvix

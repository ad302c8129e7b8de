#include "writing/WritingToolStore.h"

#include "Error.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "store/ModelContext.h"
#include "tools/ToolDefinition.h"

#include <QCollator>
#include <QSet>

#include <algorithm>

namespace orvix {

namespace {

const QCollator& writingToolNameCollator()
{
    static const QCollator collator = [] {
        QCollator made;
        made.setCaseSensitivity(Qt::CaseInsensitive);
        made.setNumericMode(true);
        return made;
    }();
    return collator;
}

} // namespace

WritingToolStore::WritingToolStore(Settings& settings) : m_settings(settings) { }

bool WritingToolStore::isWritingTool(const ToolDefinition& tool)
{
    return tool.scope() == ToolScope::writing
        || (tool.scope() == ToolScope::transcription && tool.isWritingToolEligible());
}

bool WritingToolStore::isOrderedBefore(const ToolDefinition& first, const ToolDefinition& second)
{
    if (first.isStarred() != second.isStarred())
        return first.isStarred();
    const std::optional<QDateTime> a = first.lastUsedAt();
    const std::optional<QDateTime> b = second.lastUsedAt();
    if (a && b && *a != *b)
        return *a > *b;
    if (a.has_value() != b.has_value())
        return a.has_value();
    return writingToolNameCollator().compare(first.name(), second.name()) < 0;
}

void WritingToolStore::sortForMenu(QList<Tool>& tools)
{
    std::stable_sort(tools.begin(), tools.end(), [](const Tool& a, const Tool& b) { return isOrderedBefore(*a, *b); });
}

QList<WritingToolStore::Tool> WritingToolStore::fetchWritingTools(store::ModelContext& context)
{
    QList<Tool> all;
    try {
        all = context.fetch<ToolDefinition>();
    } catch (const Error& error) {
        m_log.error(QStringLiteral("Failed to fetch writing tools: %1").arg(error.errorDescription()));
        return {};
    }
    if (ensureDefaultWritingTools(context, all)) {
        try {
            all = context.fetch<ToolDefinition>();
        } catch (const Error& error) {
            m_log.error(QStringLiteral("Failed to fetch writing tools: %1").arg(error.errorDescription()));
            return {};
        }
    }
    QList<Tool> writing;
    for (const Tool& tool : std::as_const(all)) {
        if (isWritingTool(*tool))
            writing.append(tool);
    }
    writing = deduplicated(writing);
    sortForMenu(writing);
    return writing;
}

bool WritingToolStore::ensureDefaultWritingTools(
    store::ModelContext& context, const std::optional<QList<Tool>>& existing)
{
    QList<Tool> all;
    if (existing) {
        all = *existing;
    } else {
        try {
            all = context.fetch<ToolDefinition>();
        } catch (const Error& error) {
            // Taking an unreadable store for an empty one would add the built-in set once more each time.
            m_log.error(QStringLiteral("Failed to read the tools before seeding writing tools: %1")
                            .arg(error.errorDescription()));
            return false;
        }
    }
    if (std::any_of(all.cbegin(), all.cend(), [](const Tool& tool) { return isWritingTool(*tool); }))
        return false;
    QList<std::shared_ptr<store::PersistentModel>> seeded;
    for (const Tool& tool : ToolDefinition::defaultWritingTools()) {
        context.insert(tool);
        seeded.append(tool);
    }
    saveChanges(context, seeded);
    m_settings.setValue(SettingsKeys::hasSeededWritingTools, true);
    return true;
}

bool WritingToolStore::saveChanges(
    store::ModelContext& context, const QList<std::shared_ptr<store::PersistentModel>>& records)
{
    try {
        if (records.isEmpty())
            context.save();
        else
            context.save(records);
        return true;
    } catch (const Error& error) {
        m_log.error(QStringLiteral("Failed to save writing tool changes: %1").arg(error.errorDescription()));
        return false;
    }
}

QList<WritingToolStore::Tool> WritingToolStore::deduplicated(const QList<Tool>& tools) const
{
    QSet<QUuid> seen;
    QList<Tool> unique;
    for (const Tool& tool : tools) {
        if (seen.contains(tool->id())) {
            m_log.error(QStringLiteral("Dropping duplicate writing tool from UI list: %1")
                            .arg(tool->id().toString(QUuid::WithoutBraces).toUpper()));
            continue;
        }
        seen.insert(tool->id());
        unique.append(tool);
    }
    return unique;
}

} // namespace orvix

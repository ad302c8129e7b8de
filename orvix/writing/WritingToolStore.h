#pragma once

#include "logging/AppLogger.h"

#include <QList>

#include <memory>
#include <optional>

namespace orvix {

class Settings;
class ToolDefinition;
namespace store {
class ModelContext;
class PersistentModel;
} // namespace store

// Which tool records are writing tools, the built-in set put in when the store holds none, the menu's order
// and the list without duplicate records. Keeps no list of its own: every call works on the context it is
// given. Main thread only.
class WritingToolStore {
public:
    using Tool = std::shared_ptr<ToolDefinition>;

    explicit WritingToolStore(Settings& settings);

    // A tool made for writing, or a transcription tool the user let among the writing tools; whether it is
    // enabled plays no part.
    static bool isWritingTool(const ToolDefinition& tool);
    // The menu's order: starred first, then the latest used, used before never used, then by name (case
    // ignored, numbers by value, the user's locale).
    static bool isOrderedBefore(const ToolDefinition& first, const ToolDefinition& second);
    static void sortForMenu(QList<Tool>& tools);

    // The writing tools in menu order, each record once; the built-in set is put in first when there is none.
    // Empty when the store cannot be read (nothing is put in then).
    QList<Tool> fetchWritingTools(store::ModelContext& context);
    // Puts in the built-in writing tools when `existing` (or, without it, the store) holds no writing tool.
    // Returns whether it did. A store that cannot be read is not taken for an empty one: nothing is put in.
    bool ensureDefaultWritingTools(store::ModelContext& context, const std::optional<QList<Tool>>& existing = {});
    // Saves those records (the whole context without any); a failure is logged, and the changes stay pending.
    // Returns whether it saved.
    bool saveChanges(store::ModelContext& context, const QList<std::shared_ptr<store::PersistentModel>>& records = {});
    // The list with every later record of an id seen before left out (and logged).
    QList<Tool> deduplicated(const QList<Tool>& tools) const;

private:
    Settings& m_settings;
    Logger m_log{QStringLiteral("WritingToolStore")};
};

} // namespace orvix

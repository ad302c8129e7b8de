#pragma once

#include "tools/ToolDefinition.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace orvix {

// A menu entry for a writing action: a label and an icon over the tool whose
// prompt does the work. Entries compare by id alone. Their tools are unsaved
// records that live as long as an entry holds them.
struct AIAction {
    QString id;
    QString name;
    std::optional<QString> icon;
    std::shared_ptr<ToolDefinition> toolDefinition;
    bool isTransient = true;

    // An entry named (and identified) by `transientName`.
    static AIAction transient(
        const QString& transientName, std::optional<QString> icon, std::shared_ptr<ToolDefinition> toolDefinition);

    // The ready-made entries, each with a new tool.
    static AIAction makeProfessional();
    static AIAction makeFriendlier();
    static AIAction shorten();
    static AIAction expand();
    static AIAction fixGrammar();
    static QList<AIAction> presets();

    // The mode's first writing-capable tool under the mode's name and icon;
    // nothing when that tool's prompt is blank or no tool qualifies.
    static std::optional<AIAction> from(const TranscriptionMode& mode);

    bool operator==(const AIAction& other) const { return id == other.id; }
};

} // namespace orvix

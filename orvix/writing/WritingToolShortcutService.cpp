#include "writing/WritingToolShortcutService.h"

#include "shortcuts/GlobalShortcutManager.h"
#include "tray/KeySymbols.h"

namespace orvix {

WritingToolShortcutService::WritingToolShortcutService(const GlobalShortcutManager& shortcuts) : m_shortcuts(shortcuts)
{
}

std::optional<QString> WritingToolShortcutService::shortcutDisplayText(const QUuid& tool) const
{
    const auto& shortcuts = m_shortcuts.writingToolShortcuts();
    const auto found = shortcuts.constFind(tool);
    if (found == shortcuts.constEnd())
        return std::nullopt;
    return displayString(*found);
}

} // namespace orvix

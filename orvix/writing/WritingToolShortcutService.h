#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace orvix {

class GlobalShortcutManager;

// What the writing tools' panel shows beside a tool: the text of the tool's own shortcut as the global
// shortcut manager holds it now (the manager follows the stored shortcuts), none without one. Registers
// nothing; the editor writes the shortcuts and the manager matches them.
class WritingToolShortcutService {
public:
    explicit WritingToolShortcutService(const GlobalShortcutManager& shortcuts);

    std::optional<QString> shortcutDisplayText(const QUuid& tool) const;

private:
    const GlobalShortcutManager& m_shortcuts;
};

} // namespace orvix

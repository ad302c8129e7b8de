#include "permissions/PastePreflight.h"

#include "DesktopAccessibility.h"
#include "modes/TranscriptionMode.h"
#include "settings/SettingsKeys.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"
#include "tools/ToolDefinition.h"

#include <algorithm>

namespace orvix {

PasteTargetReadiness checkPasteTargetReadiness(DesktopAccessibility& accessibility)
{
    auto notReady = [](const char* reason) { return PasteTargetReadiness{false, QString::fromUtf8(reason)}; };
    // The paste key needs no accessibility: when the field cannot be read, the paste is trusted.
    if (!accessibility.isProcessTrusted())
        return PasteTargetReadiness{true, std::nullopt};
    const std::optional<qint64> pid = accessibility.frontmostApplicationPid();
    if (!pid)
        return notReady("No frontmost application found");
    const std::optional<DesktopAccessibility::FocusedElement> focused = accessibility.focusedElement(*pid);
    if (!focused)
        return notReady("No focused UI element found");
    if (focused->valueSettable != true)
        return notReady("Current focus does not support text input");
    return PasteTargetReadiness{true, std::nullopt};
}

void applyMouseShortcutFirstRunDefault(Settings& settings)
{
    // No button is given: on X11 the middle button pastes the primary selection, and the press cannot be
    // held back from the application under the pointer.
    if (!settings.value(SettingsKeys::hasInitializedMouseShortcutDefaults))
        settings.setValue(SettingsKeys::hasInitializedMouseShortcutDefaults, true);
}

qint64 nextWritingToolOrder(store::ModelContext& context)
{
    QList<std::shared_ptr<ToolDefinition>> tools;
    try {
        tools = context.fetch<ToolDefinition>();
    } catch (const std::exception&) {
        // A store that cannot be read counts as one without writing tools.
    }
    std::optional<qint64> largest;
    for (const auto& tool : tools) {
        if (tool->scope() == ToolScope::writing)
            largest = std::max(largest.value_or(tool->order()), tool->order());
    }
    return largest.value_or(0) + 1;
}

} // namespace orvix

#pragma once

#include <QString>

#include <optional>

namespace orvix {

class DesktopAccessibility;
class Settings;
namespace store {
class ModelContext;
}

// Whether a synthetic paste into the frontmost application can reach a text input, and why not.
struct PasteTargetReadiness {
    bool isReady = false;
    std::optional<QString> reason{}; // shown to the user as it stands
    bool operator==(const PasteTargetReadiness&) const = default;
};

// With the desktop's accessibility on, asks in order: an application in front, a focused element in it, and
// whether that element takes a new value. The first "no" is the answer; nothing is changed and nobody is
// prompted. With accessibility off nothing can be read, and the paste (which needs none) is trusted.
PasteTargetReadiness checkPasteTargetReadiness(DesktopAccessibility& accessibility);

// Settles a new installation's mouse shortcut once per settings store: it starts without a button, and a
// button already stored stays.
void applyMouseShortcutFirstRunDefault(Settings& settings);

// The order of a new writing tool: one more than the largest order among the writing tools (0 when there
// are none). Transcription tools do not count; a failed fetch counts as no tools.
qint64 nextWritingToolOrder(store::ModelContext& context);

} // namespace orvix

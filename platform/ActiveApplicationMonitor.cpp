/*
 * Works out a window's desktop id by trying its hints from most to least explicit; empty hints
 * count as absent.
 */
#include "ActiveApplicationMonitor.h"

namespace orvix {

std::optional<QString> desktopIdForWindow(const WindowApplicationHints& hints, const InstalledApplications& installed)
{
    if (hints.gtkApplicationId && !hints.gtkApplicationId->isEmpty())
        return hints.gtkApplicationId;
    if (hints.kdeDesktopFile && !hints.kdeDesktopFile->isEmpty()) {
        QString id = *hints.kdeDesktopFile;
        // The suffix is eight characters long: "org.kde.kate.desktop" becomes "org.kde.kate".
        if (id.endsWith(QLatin1String(".desktop")))
            id.chop(8);
        return id;
    }
    for (const auto& candidate : {hints.wmClassInstance, hints.wmClassClass}) {
        if (!candidate || candidate->isEmpty())
            continue;
        for (const QString& id : {*candidate, candidate->toLower()}) {
            if (installed.applicationLocation(id))
                return id;
        }
    }
    // Nothing installed matched, so this id is unconfirmed; the class serves only when the
    // instance is missing or empty.
    if (hints.wmClassInstance && !hints.wmClassInstance->isEmpty())
        return hints.wmClassInstance->toLower();
    if (hints.wmClassClass && !hints.wmClassClass->isEmpty())
        return hints.wmClassClass->toLower();
    return std::nullopt;
}

} // namespace orvix

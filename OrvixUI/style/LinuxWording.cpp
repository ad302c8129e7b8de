/*
 * Rewrites a text in one pass per table entry, each pass working on the result of the passes
 * before it, so the order of the entries decides which phrase wins.
 */
#include "style/LinuxWording.h"

#include <QCoreApplication>

#include <array>
#include <utility>

namespace orvix {

QString LinuxWording::forDesktop(const QString& text)
{
    // Longer phrases first, so that "System Settings" is not taken apart by a shorter one.
    static const std::array<std::pair<const char*, const char*>, 11> places{{
        {"System Settings", "the desktop's settings"},
        {"System Preferences", "the desktop's settings"},
        {"on this Mac", "on this computer"},
        {"this Mac", "this computer"},
        {"your Mac", "your computer"},
        {"the menu bar", "the system tray"},
        {"The menu bar", "The system tray"},
        {"menu bar", "system tray"},
        {"the Finder", "the file manager"},
        {"Finder", "the file manager"},
        {"Dock", "task bar"},
    }};
    QString result = text;
    for (const auto& [from, to] : places) {
        const QString place = QString::fromLatin1(from);
        qsizetype at = 0;
        while ((at = result.indexOf(place, at)) >= 0) {
            // Whole words only: "Docker" keeps its name.
            const qsizetype end = at + place.size();
            const bool wordStart = at == 0 || !result.at(at - 1).isLetterOrNumber();
            const bool wordEnd = end == result.size() || !result.at(end).isLetterOrNumber();
            if (!wordStart || !wordEnd) {
                // Moving past a rejected match keeps indexOf from finding it again forever. In
                // "Docker" the match for "Dock" ends at 4, where "e" follows.
                at = end;
                continue;
            }
            // Translated at each match, so the wording follows the translators installed at the
            // time of the call.
            const QString replacement = QCoreApplication::translate("LinuxWording", to);
            result.replace(at, place.size(), replacement);
            // Resumes after the inserted text, so a pass never searches its own replacement.
            at += replacement.size();
        }
    }
    return result;
}

} // namespace orvix

#pragma once

// The order in which modes are ranked, shared by the current mode and the
// older versions' modes: recently used first, newest first; then, among the
// modes never used, the one mode a version puts first by name; then by name
// in code-point order of the canonically composed texts, case-sensitive.
//
// Lists a person picks from (Home's cards, the tray's Mode submenu) use the
// same order without the use: a choice must not move the mode under the
// pointer, so that the same place picks the same mode next time.

#include <QDateTime>
#include <QString>

#include <optional>

namespace orvix {

template <class Mode, class IsFirstByName>
bool modeListedBefore(const Mode& left, const Mode& right, IsFirstByName isFirstByName)
{
    const bool leftFirst = isFirstByName(left.name()), rightFirst = isFirstByName(right.name());
    if (leftFirst != rightFirst)
        return leftFirst;
    return left.name().normalized(QString::NormalizationForm_C).toStdU32String()
        < right.name().normalized(QString::NormalizationForm_C).toStdU32String();
}

template <class Mode, class IsFirstByName>
bool modeOrderedBefore(const Mode& left, const Mode& right, IsFirstByName isFirstByName)
{
    const std::optional<QDateTime> mine = left.lastUsed(), theirs = right.lastUsed();
    if (mine && theirs)
        return *mine > *theirs;
    if (mine || theirs)
        return bool(mine);
    return modeListedBefore(left, right, isFirstByName);
}

} // namespace orvix

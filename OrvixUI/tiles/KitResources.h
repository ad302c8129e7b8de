#pragma once

#include <QColor>
#include <QString>

namespace orvix {

// The kit's own artwork and colours, compiled into its resources (":/OrvixUI/"): the provider logos under
// "logos/<icon name>.svg" and the named colours in "colors.json".
namespace KitResources {

// A named colour of the kit ("AccentColor"); an invalid colour when the resources hold none of that name.
// A missing entry is logged once and never stops the program: a component then draws its own fallback.
QColor color(const QString& name);
// The kit's "AccentColor", or the desktop palette's accent when the resources lack it.
QColor accentColor();

} // namespace KitResources

} // namespace orvix

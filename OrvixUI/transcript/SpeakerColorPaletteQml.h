#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orvix {

// The speaker palette for QML: `SpeakerColorPalette.paletteIndex(name)` is the entry a speaker's label takes
// (blue, green, orange, purple, pink, teal, indigo, red), -1 for gray; views take the entry's colour from the
// Theme, so that it follows the scheme.
class SpeakerColorPaletteQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SpeakerColorPalette)
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE int paletteIndex(const QString& speakerName) const;
};

} // namespace orvix

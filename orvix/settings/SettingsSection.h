#pragma once

#include "RawEnum.h"

namespace orvix {

// The sections of the settings screen, in sidebar order. The raw value is the section's title, shown as it is
// (not translated); the symbols are the design's names, the second one while the section is selected.
class SettingsSection {
public:
    enum Value { general, audioMic, shortcuts, advanced };
    struct Row {
        Value value;
        QStringView rawValue;
        QStringView icon;
        QStringView selectedIcon;
        QStringView page;
    };
    static constexpr Row table[] = {
        {general, u"General", u"slider.horizontal.3", u"slider.horizontal.3", u"GeneralSettingsView.qml"},
        {audioMic, u"Audio & Mic", u"mic", u"mic.fill", u"AudioMicSettingsView.qml"},
        {shortcuts, u"Shortcuts", u"keyboard", u"keyboard", u"ShortcutsSettingsView.qml"},
        {advanced, u"Advanced", u"gearshape.2", u"gearshape.2.fill", u"AdvancedSettingsSection.qml"},
    };
    ORVIX_RAW_ENUM(SettingsSection)

    QString title() const { return rawValue(); }
    QString icon(bool selected) const { return (selected ? row().selectedIcon : row().icon).toString(); }
    // The QML file of the section's page, beside the settings screen's.
    QString page() const { return row().page.toString(); }
};

} // namespace orvix

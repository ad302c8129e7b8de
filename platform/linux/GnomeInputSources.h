#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace orvix {

// GNOME's input sources (org.gnome.desktop.input-sources): which XKB group of the keymap GNOME Shell builds is the
// active one. The shell makes a keymap of the sources in their order, four at most to a keymap, and locks the group
// of the one the user last chose (the first of `mru-sources`, else the first source). Unknown where an input method
// is among the sources (its layout comes from elsewhere) or the schema is not installed.
class GnomeInputSources {
public:
    struct Source {
        QByteArray type;
        QByteArray id;
        bool operator==(const Source&) const = default;
    };
    static std::optional<quint32> activeGroup();
    static std::optional<quint32> activeGroupOf(const QList<Source>& sources, const QList<Source>& mostRecent);
};

} // namespace orvix

/*
 * Holds the table of Linux applications and derives identifier lists and the terminal test from
 * it. linuxApplications() owns the static rows, linuxApplicationIdentifiers() filters them by
 * kind, and isTerminal() turns the terminal rows into a lower-cased set on its first call. The
 * category tables and default lists draw on the same rows, so a row added here reaches them
 * through its kind.
 */
#include "constants/LinuxApplicationIdentifiers.h"

#include <QSet>

#include <algorithm>

namespace orvix::ApplicationIdentifiers {

const QList<LinuxApplication>& linuxApplications()
{
    using enum LinuxApplicationKind;
    // Identifier and name are QStringViews, which don't own their characters. They stay valid
    // because they point at string literals; a row made from a temporary QString would dangle.
    // Identifiers are matched with case in the application tables, which is why both "alacritty"
    // and "Alacritty" are listed. The order of the rows is the order of the lists made from them,
    // and a repeated identifier would appear twice there.
    static const QList<LinuxApplication> table{
        {u"thunderbird", u"Thunderbird", mail},
        {u"org.mozilla.Thunderbird", u"Thunderbird", mail},
        {u"net.thunderbird.Thunderbird", u"Thunderbird", mail},
        {u"org.gnome.Evolution", u"Evolution", mail},
        {u"evolution", u"Evolution", mail},
        {u"org.gnome.Geary", u"Geary", mail},
        {u"geary", u"Geary", mail},
        {u"org.kde.kmail2", u"KMail", mail},
        {u"kmail", u"KMail", mail},
        {u"claws-mail", u"Claws Mail", mail},
        {u"sylpheed", u"Sylpheed", mail},
        {u"mailspring", u"Mailspring", mail},

        {u"element-desktop", u"Element", chat},
        {u"im.riot.Riot", u"Element", chat},
        {u"signal-desktop", u"Signal", chat},
        {u"org.signal.Signal", u"Signal", chat},
        {u"org.gnome.Fractal", u"Fractal", chat},
        {u"org.gnome.Polari", u"Polari", chat},
        {u"org.kde.neochat", u"NeoChat", chat},
        {u"pidgin", u"Pidgin", chat},
        {u"hexchat", u"HexChat", chat},
        {u"io.github.Hexchat", u"HexChat", chat},
        {u"im.dino.Dino", u"Dino", chat},

        {u"org.gnome.TextEditor", u"GNOME Text Editor", textEditor},
        {u"gnome-text-editor", u"GNOME Text Editor", textEditor},
        {u"org.gnome.gedit", u"gedit", textEditor},
        {u"gedit", u"gedit", textEditor},
        {u"org.kde.kwrite", u"KWrite", textEditor},
        {u"kwrite", u"KWrite", textEditor},
        {u"org.xfce.mousepad", u"Mousepad", textEditor},
        {u"mousepad", u"Mousepad", textEditor},
        {u"pluma", u"Pluma", textEditor},
        {u"xed", u"Xed", textEditor},
        {u"featherpad", u"FeatherPad", textEditor},
        {u"l3afpad", u"L3afpad", textEditor},

        {u"org.kde.kate", u"Kate", codeEditor},
        {u"kate", u"Kate", codeEditor},
        {u"org.geany.Geany", u"Geany", codeEditor},
        {u"geany", u"Geany", codeEditor},
        {u"org.gnome.Builder", u"GNOME Builder", codeEditor},
        {u"emacs", u"Emacs", codeEditor},
        {u"gvim", u"GVim", codeEditor},
        {u"codium", u"VSCodium", codeEditor},
        {u"com.vscodium.codium", u"VSCodium", codeEditor},
        {u"org.kde.kdevelop", u"KDevelop", codeEditor},
        {u"org.qt-project.qtcreator", u"Qt Creator", codeEditor},

        {u"libreoffice-writer", u"LibreOffice Writer", wordProcessor},
        {u"org.libreoffice.LibreOffice.writer", u"LibreOffice Writer", wordProcessor},
        {u"abiword", u"AbiWord", wordProcessor},
        {u"onlyoffice-desktopeditors", u"ONLYOFFICE", wordProcessor},
        {u"org.onlyoffice.desktopeditors", u"ONLYOFFICE", wordProcessor},
        {u"libreoffice-calc", u"LibreOffice Calc", spreadsheet},
        {u"org.libreoffice.LibreOffice.calc", u"LibreOffice Calc", spreadsheet},
        {u"gnumeric", u"Gnumeric", spreadsheet},
        {u"libreoffice-impress", u"LibreOffice Impress", presentation},
        {u"org.libreoffice.LibreOffice.impress", u"LibreOffice Impress", presentation},

        {u"obsidian", u"Obsidian", notes},
        {u"md.obsidian.Obsidian", u"Obsidian", notes},
        {u"joplin", u"Joplin", notes},
        {u"net.cozic.joplin_desktop", u"Joplin", notes},
        {u"org.gnome.Notes", u"Notes", notes},

        {u"org.chromium.Chromium", u"Chromium", browser},
        {u"org.gnome.Epiphany", u"Web", browser},
        {u"epiphany", u"Web", browser},
        {u"org.kde.falkon", u"Falkon", browser},

        {u"org.gnome.Terminal", u"GNOME Terminal", terminal},
        {u"gnome-terminal", u"GNOME Terminal", terminal},
        {u"gnome-terminal-server", u"GNOME Terminal", terminal},
        {u"org.gnome.Console", u"Console", terminal},
        {u"kgx", u"Console", terminal},
        {u"org.kde.konsole", u"Konsole", terminal},
        {u"konsole", u"Konsole", terminal},
        {u"xterm", u"XTerm", terminal},
        {u"uxterm", u"UXTerm", terminal},
        {u"debian-xterm", u"XTerm", terminal},
        {u"debian-uxterm", u"UXTerm", terminal},
        {u"com.gexperts.Tilix", u"Tilix", terminal},
        {u"tilix", u"Tilix", terminal},
        {u"terminix", u"Tilix", terminal},
        {u"xfce4-terminal", u"Xfce Terminal", terminal},
        {u"lxterminal", u"LXTerminal", terminal},
        {u"qterminal", u"QTerminal", terminal},
        {u"mate-terminal", u"MATE Terminal", terminal},
        {u"terminator", u"Terminator", terminal},
        {u"kitty", u"Kitty", terminal},
        {u"ghostty", u"Ghostty", terminal},
        {u"alacritty", u"Alacritty", terminal},
        {u"Alacritty", u"Alacritty", terminal},
        {u"foot", u"foot", terminal},
        {u"footclient", u"foot", terminal},
        {u"org.wezfurlong.wezterm", u"WezTerm", terminal},
        {u"wezterm", u"WezTerm", terminal},
        {u"urxvt", u"rxvt-unicode", terminal},
        {u"rxvt", u"rxvt", terminal},
        {u"st", u"st", terminal},
        {u"st-256color", u"st", terminal},
        {u"terminology", u"Terminology", terminal},
        {u"guake", u"Guake", terminal},
        {u"tilda", u"Tilda", terminal},
        {u"yakuake", u"Yakuake", terminal},
        {u"sakura", u"Sakura", terminal},
        {u"cool-retro-term", u"Cool Retro Term", terminal},
    };
    return table;
}

// Walks the table once and keeps the rows whose kind was asked for, copying each identifier into a
// QString of its own. No kinds give an empty list.
QStringList linuxApplicationIdentifiers(std::initializer_list<LinuxApplicationKind> kinds)
{
    QStringList identifiers;
    for (const LinuxApplication& application : linuxApplications()) {
        // The kinds are only searched, so neither their order nor a repeated kind changes the
        // result: {terminal, mail} still starts with "thunderbird", the first mail row.
        if (std::find(kinds.begin(), kinds.end(), application.kind) != kinds.end())
            identifiers.append(application.identifier.toString());
    }
    return identifiers;
}

bool isTerminal(const QString& identifierOrWindowClass)
{
    // Built on the first call and kept, since the rows don't change while the program runs. The
    // two starting identifiers go in as written, without toLower, so one added beside them must
    // already be in lower case.
    static const QSet<QString> terminals = [] {
        // The catalogue's cross-platform terminals come with the identifiers the catalogue gives them.
        QSet<QString> lowered{QStringLiteral("com.mitchellh.ghostty"), QStringLiteral("net.kovidgoyal.kitty")};
        // Lower-casing makes "com.gexperts.Tilix" match in whatever case it arrives, and folds
        // "alacritty" and "Alacritty" into one entry of the set.
        for (const QString& id : linuxApplicationIdentifiers({LinuxApplicationKind::terminal}))
            lowered.insert(id.toLower());
        return lowered;
    }();
    // The argument is lowered the same way as the entries, so the window class "XTerm" finds
    // "xterm". The whole string has to match: "xterm-custom" is not found, and neither is an empty
    // string.
    return terminals.contains(identifierOrWindowClass.toLower());
}

} // namespace orvix::ApplicationIdentifiers

#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// The applications of a Linux desktop that have no counterpart among the catalogue's identifiers, by the
// identifiers the focused-window monitor gives them (platform/ActiveApplicationMonitor.h): the GTK
// application id or KDE desktop file where the window names one (case kept, "org.gnome.TextEditor"), else
// the window class or desktop id, lower-cased ("thunderbird", "xterm"). An application reached more than
// one way (a Debian package and a Flatpak, an older and a newer name) is listed under each identifier.
//
// The cross-platform applications the catalogue already knows (browsers, Visual Studio Code, Slack…) are
// not here: their desktop ids are aliases of the catalogue's identifiers
// (constants/DesktopApplicationAliases.h). Nothing here is an alias: an identifier the monitor has always
// given stays the identifier, so that the modes a user mapped to it keep matching.

namespace orvix::ApplicationIdentifiers {

enum class LinuxApplicationKind {
    mail,
    chat,
    // Plain-text editors: the desktop's counterpart of the system text editor.
    textEditor,
    codeEditor,
    wordProcessor,
    spreadsheet,
    presentation,
    notes,
    browser,
    terminal,
};

struct LinuxApplication {
    QStringView identifier;
    QStringView displayName;
    LinuxApplicationKind kind;
};

// Every application, each identifier once.
const QList<LinuxApplication>& linuxApplications();
// The identifiers of the applications of these kinds, in the table's order.
QStringList linuxApplicationIdentifiers(std::initializer_list<LinuxApplicationKind> kinds);

// Whether an application identifier or an X window class names a terminal emulator, compared without case
// (window classes come as "XTerm" or "xterm"): a terminal pastes with Ctrl+Shift+V, and the text its
// accessible view reports around the caret is the screen's output, not the sentence being written.
bool isTerminal(const QString& identifierOrWindowClass);

} // namespace orvix::ApplicationIdentifiers

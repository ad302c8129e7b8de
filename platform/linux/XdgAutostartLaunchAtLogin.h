#pragma once

#include "LaunchAtLogin.h"

#include <QByteArray>
#include <QString>

namespace orvix {

// An XDG autostart entry, named by the application's identifier ("com.brentavox.orvix.desktop") in
// $XDG_CONFIG_HOME/autostart, that runs the given program: the installed executable when Orvix is installed.
class XdgAutostartLaunchAtLogin final : public LaunchAtLogin {
public:
    // `autostartDirectory` empty: the user's autostart folder.
    explicit XdgAutostartLaunchAtLogin(QString executable, QString autostartDirectory = {});

    bool isEnabled() const override;
    bool setEnabled(bool enabled) override;
    QString entryPath() const;

    // The entry's text; the program path is quoted as the desktop-entry format requires.
    static QByteArray entryText(const QString& executable);

private:
    QString earlierEntryPath() const;

    QString m_executable;
    QString m_directory;
};

} // namespace orvix

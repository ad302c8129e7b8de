#pragma once

#include <QString>

namespace orvix {

// Starting the application when the user logs in.
class LaunchAtLogin {
public:
    virtual ~LaunchAtLogin() = default;
    virtual bool isEnabled() const = 0;
    // False when the change could not be made.
    virtual bool setEnabled(bool enabled) = 0;
};

// An XDG autostart entry, "orvix.desktop" in $XDG_CONFIG_HOME/autostart, that runs the given program.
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
    QString m_executable;
    QString m_directory;
};

class FakeLaunchAtLogin final : public LaunchAtLogin {
public:
    bool enabled = false;
    int changes = 0;
    bool isEnabled() const override { return enabled; }
    bool setEnabled(bool value) override
    {
        ++changes;
        enabled = value;
        return true;
    }
};

} // namespace orvix

#pragma once

#include "DesktopAppearance.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace orvix {

// The dark setting of desktops that run no settings portal (openbox, Xfce, i3 and the like), as their toolkits
// keep it: GTK's settings.ini of GTK 3 and 4 (`gtk-application-prefer-dark-theme`, a `gtk-theme-name` ending in
// "-dark" or ":dark"), Xfce's xsettings theme through `xfconf-query`, and GNOME's `color-scheme` and `gtk-theme`
// through `gsettings`, each tool asked only where it is installed. GNOME's explicit "prefer-dark" or "prefer-light"
// decides; otherwise any of them naming a dark theme makes it dark; otherwise there is no preference. The files are
// watched and the tools' monitors followed, so a change shows while the application runs. Animations are left to
// the portal: this always says they are on.
class ToolkitDesktopAppearance final : public DesktopAppearance {
    Q_OBJECT
public:
    struct Options {
        // The variables the tools run with and the configuration folder is found from ($XDG_CONFIG_HOME, else
        // ~/.config).
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The tools, or empty where they are not installed.
        QString gsettings;
        QString xfconfQuery;
        // How long one read by a tool may take before it is given up.
        std::chrono::milliseconds toolTimeout{5000};
    };
    // The tools found on the PATH of the process's environment.
    static Options standardOptions();

    // What one GTK settings.ini tells: true for a dark setting, nullopt when it names none. Files larger than any
    // settings file are not read.
    static std::optional<bool> settingsFileSaysDark(const QByteArray& contents);
    static bool isDarkThemeName(QString name);
    // A value as `gsettings get` prints it ('prefer-dark'), unquoted.
    static QString gsettingsValue(const QByteArray& printed);

    explicit ToolkitDesktopAppearance(Options options = standardOptions(), QObject* parent = nullptr);
    ~ToolkitDesktopAppearance() override;

    ColorPreference colorPreference() const override { return m_preference; }
    bool animationsEnabled() const override { return true; }
    // True once the tools' first reads have answered (or failed).
    bool hasRead() const { return m_pendingReads == 0; }

    static constexpr qint64 maximumSettingsFileSize = 1024 * 1024;

private:
    void readFiles();
    void watchFiles();
    void readTool(const QString& program, const QStringList& arguments, const QString& source);
    void monitorTool(const QString& program, const QStringList& arguments);
    void update();

    Options m_options;
    QString m_configHome;
    QFileSystemWatcher m_watcher;
    // What each source said: GTK 3's and 4's files, Xfce's theme, GNOME's scheme and theme.
    QHash<QString, QString> m_toolValues;
    // The latest read asked of each source.
    QHash<QString, quint64> m_readSerials;
    bool m_filesSayDark = false;
    int m_pendingReads = 0;
    ColorPreference m_preference = ColorPreference::noPreference;
    std::vector<std::unique_ptr<QProcess>> m_monitors;
};

} // namespace orvix

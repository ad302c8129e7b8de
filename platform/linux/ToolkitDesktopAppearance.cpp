#include "ToolkitDesktopAppearance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>

#include <sys/prctl.h>

namespace orvix {

namespace {

Q_LOGGING_CATEGORY(toolkitAppearanceLog, "com.brentavox.orvix.DesktopAppearance")

const QString gnomeInterfaceSchema = QStringLiteral("org.gnome.desktop.interface");
const QString gnomeSchemeSource = QStringLiteral("gnome color-scheme");
const QString gnomeThemeSource = QStringLiteral("gnome gtk-theme");
const QString xfceThemeSource = QStringLiteral("xfce theme");

// The GTK versions whose settings.ini is read, newest first.
const QStringList gtkSettingsFolders{QStringLiteral("gtk-4.0"), QStringLiteral("gtk-3.0")};

QString toolkitConfigHome(const QProcessEnvironment& environment)
{
    const QString configured = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    // The base directory specification ignores a relative path.
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured))
        return QDir::cleanPath(configured);
    const QString home = environment.value(QStringLiteral("HOME"));
    return home.isEmpty() ? QString() : QDir(home).filePath(QStringLiteral(".config"));
}

QString toolkitFindTool(const QProcessEnvironment& environment, const QString& name)
{
    const QStringList path = environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return path.isEmpty() ? QStandardPaths::findExecutable(name) : QStandardPaths::findExecutable(name, path);
}

bool toolkitTrueValue(const QString& value)
{
    return value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || value == QLatin1String("1");
}

} // namespace

ToolkitDesktopAppearance::Options ToolkitDesktopAppearance::standardOptions()
{
    Options options;
    options.gsettings = toolkitFindTool(options.environment, QStringLiteral("gsettings"));
    options.xfconfQuery = toolkitFindTool(options.environment, QStringLiteral("xfconf-query"));
    return options;
}

bool ToolkitDesktopAppearance::isDarkThemeName(QString name)
{
    name = name.trimmed();
    return name.endsWith(QLatin1String("-dark"), Qt::CaseInsensitive)
        || name.endsWith(QLatin1String(":dark"), Qt::CaseInsensitive);
}

std::optional<bool> ToolkitDesktopAppearance::settingsFileSaysDark(const QByteArray& contents)
{
    if (contents.size() > maximumSettingsFileSize)
        return std::nullopt;
    bool inSettings = false;
    std::optional<bool> preferDark;
    std::optional<bool> darkTheme;
    for (const QByteArray& rawLine : contents.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inSettings = line == QLatin1String("[Settings]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inSettings || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        QString value = line.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        // The last line of a key counts, as in GTK's own reading.
        if (key == QLatin1String("gtk-application-prefer-dark-theme"))
            preferDark = toolkitTrueValue(value);
        else if (key == QLatin1String("gtk-theme-name"))
            darkTheme = isDarkThemeName(value);
    }
    if (preferDark.value_or(false) || darkTheme.value_or(false))
        return true;
    return std::nullopt;
}

QString ToolkitDesktopAppearance::gsettingsValue(const QByteArray& printed)
{
    QString value = QString::fromUtf8(printed).trimmed();
    if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))
        value = value.mid(1, value.size() - 2);
    return value;
}

ToolkitDesktopAppearance::ToolkitDesktopAppearance(Options options, QObject* parent)
    : DesktopAppearance(parent)
    , m_options(std::move(options))
    , m_configHome(toolkitConfigHome(m_options.environment))
{
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        watchFiles();
        readFiles();
        update();
    });
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] {
        // A file replaced by a rename is no longer watched: watched again.
        watchFiles();
        readFiles();
        update();
    });
    watchFiles();
    readFiles();

    const auto readGnome = [this] {
        readTool(m_options.gsettings, {QStringLiteral("get"), gnomeInterfaceSchema, QStringLiteral("color-scheme")},
            gnomeSchemeSource);
        readTool(m_options.gsettings, {QStringLiteral("get"), gnomeInterfaceSchema, QStringLiteral("gtk-theme")},
            gnomeThemeSource);
    };
    const auto readXfce = [this] {
        readTool(m_options.xfconfQuery,
            {QStringLiteral("-c"), QStringLiteral("xsettings"), QStringLiteral("-p"), QStringLiteral("/Net/ThemeName")},
            xfceThemeSource);
    };
    if (!m_options.gsettings.isEmpty()) {
        // Listening first, so that a change between the reads and their answers is read again.
        monitorTool(m_options.gsettings, {QStringLiteral("monitor"), gnomeInterfaceSchema});
        QProcess* monitor = m_monitors.back().get();
        connect(monitor, &QProcess::readyReadStandardOutput, this, [monitor, readGnome] {
            monitor->readAllStandardOutput();
            readGnome();
        });
        readGnome();
    }
    if (!m_options.xfconfQuery.isEmpty()) {
        // Its monitor says when it has begun: that line too reads the theme again, so a change made after the
        // read below but before the monitor watched is not lost. (GNOME's monitor says nothing as it begins.)
        monitorTool(m_options.xfconfQuery,
            {QStringLiteral("-c"), QStringLiteral("xsettings"), QStringLiteral("-p"), QStringLiteral("/Net/ThemeName"),
                QStringLiteral("-m")});
        QProcess* monitor = m_monitors.back().get();
        connect(monitor, &QProcess::readyReadStandardOutput, this, [monitor, readXfce] {
            monitor->readAllStandardOutput();
            readXfce();
        });
        readXfce();
    }
    update();
}

ToolkitDesktopAppearance::~ToolkitDesktopAppearance()
{
    for (const std::unique_ptr<QProcess>& monitor : m_monitors) {
        monitor->disconnect(this);
        if (monitor->state() != QProcess::NotRunning) {
            monitor->kill();
            monitor->waitForFinished(1000);
        }
    }
}

void ToolkitDesktopAppearance::watchFiles()
{
    if (m_configHome.isEmpty())
        return;
    // The folders as well as the files: a settings file made later, or replaced by a rename as editors and
    // settings tools save, shows as a change of its folder.
    QStringList paths{m_configHome};
    for (const QString& folder : gtkSettingsFolders) {
        const QString path = QDir(m_configHome).filePath(folder);
        paths << path << QDir(path).filePath(QStringLiteral("settings.ini"));
    }
    const QStringList watched = m_watcher.files() + m_watcher.directories();
    QStringList missing;
    for (const QString& path : std::as_const(paths))
        if (!watched.contains(path) && QFileInfo::exists(path))
            missing << path;
    if (!missing.isEmpty())
        m_watcher.addPaths(missing);
}

void ToolkitDesktopAppearance::readFiles()
{
    m_filesSayDark = false;
    if (m_configHome.isEmpty())
        return;
    for (const QString& folder : gtkSettingsFolders) {
        QFile file(QDir(m_configHome).filePath(folder + QStringLiteral("/settings.ini")));
        if (file.size() > maximumSettingsFileSize || !file.open(QIODevice::ReadOnly))
            continue;
        if (settingsFileSaysDark(file.read(maximumSettingsFileSize + 1)).value_or(false))
            m_filesSayDark = true;
    }
}

void ToolkitDesktopAppearance::monitorTool(const QString& program, const QStringList& arguments)
{
    auto monitor = std::make_unique<QProcess>();
    monitor->setProcessEnvironment(m_options.environment);
    monitor->setStandardErrorFile(QProcess::nullDevice());
    monitor->setProgram(program);
    monitor->setArguments(arguments);
    // A monitor writes only when a setting changes: one left behind by an application that was killed would wait
    // for ever. It ends with the application instead.
    monitor->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    monitor->start(QIODevice::ReadOnly);
    m_monitors.push_back(std::move(monitor));
}

void ToolkitDesktopAppearance::readTool(const QString& program, const QStringList& arguments, const QString& source)
{
    auto* process = new QProcess(this);
    process->setProcessEnvironment(m_options.environment);
    process->setStandardErrorFile(QProcess::nullDevice());
    ++m_pendingReads;
    // A monitor may ask again before an earlier read has answered: only the latest read of a source counts.
    const quint64 serial = ++m_readSerials[source];
    auto* limit = new QTimer(process);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, process, &QProcess::kill);
    const auto answered = [this, process, source, serial](bool succeeded) {
        if (process->property("answered").toBool())
            return;
        process->setProperty("answered", true);
        --m_pendingReads;
        if (serial != m_readSerials.value(source)) {
            process->deleteLater();
            return;
        }
        const QString value = succeeded ? gsettingsValue(process->readAllStandardOutput()) : QString();
        process->deleteLater();
        if (!succeeded)
            qCInfo(toolkitAppearanceLog).noquote() << "No" << source << "setting";
        m_toolValues.insert(source, value);
        update();
    };
    connect(process, &QProcess::finished, this, [answered](int exitCode, QProcess::ExitStatus status) {
        answered(status == QProcess::NormalExit && exitCode == 0);
    });
    connect(process, &QProcess::errorOccurred, this, [answered](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            answered(false);
    });
    process->start(program, arguments, QIODevice::ReadOnly);
    limit->start(m_options.toolTimeout);
}

void ToolkitDesktopAppearance::update()
{
    ColorPreference preference = ColorPreference::noPreference;
    const QString scheme = m_toolValues.value(gnomeSchemeSource);
    if (scheme == QLatin1String("prefer-dark"))
        preference = ColorPreference::dark;
    else if (scheme == QLatin1String("prefer-light"))
        preference = ColorPreference::light;
    else if (m_filesSayDark || isDarkThemeName(m_toolValues.value(gnomeThemeSource))
        || isDarkThemeName(m_toolValues.value(xfceThemeSource)))
        preference = ColorPreference::dark;
    if (preference == m_preference)
        return;
    m_preference = preference;
    emit changed();
}

} // namespace orvix

#include "XdgAutostartLaunchAtLogin.h"

#include "constants/ApplicationIdentifiers.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

namespace orvix {

namespace {

// Quoting of an Exec argument: inside double quotes, backslash-escape ", `, $ and \; "%" doubles.
QString quotedArgument(const QString& argument)
{
    QString escaped;
    for (QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            escaped += u'\\';
        if (c == u'%')
            escaped += u'%';
        escaped += c;
    }
    // The entry file's own escaping turns each backslash into two.
    escaped.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    return u'"' + escaped + u'"';
}

} // namespace

XdgAutostartLaunchAtLogin::XdgAutostartLaunchAtLogin(QString executable, QString autostartDirectory)
    : m_executable(std::move(executable))
    , m_directory(std::move(autostartDirectory))
{
    if (m_directory.isEmpty())
        m_directory = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                          .filePath(QStringLiteral("autostart"));
}

QString XdgAutostartLaunchAtLogin::entryPath() const
{
    return QDir(m_directory).filePath(QString(OrvixBundleIdentifiers::mainApp) + QStringLiteral(".desktop"));
}

QString XdgAutostartLaunchAtLogin::earlierEntryPath() const
{
    return QDir(m_directory).filePath(QStringLiteral("orvix.desktop"));
}

QByteArray XdgAutostartLaunchAtLogin::entryText(const QString& executable)
{
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=Orvix\n");
    text += QStringLiteral("Comment=Speech to text, in the tray\n");
    text += QStringLiteral("Exec=") + quotedArgument(executable) + u'\n';
    text += QStringLiteral("Icon=") + QString(OrvixBundleIdentifiers::mainApp) + u'\n';
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

bool XdgAutostartLaunchAtLogin::isEnabled() const
{
    // An entry that another tool switched off with Hidden=true does not start anything.
    const auto starts = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) && !file.readAll().contains("\nHidden=true");
    };
    // Versions before the entry took the application's identifier wrote it under the program's name.
    return starts(entryPath()) || starts(earlierEntryPath());
}

bool XdgAutostartLaunchAtLogin::setEnabled(bool enabled)
{
    // Either way the earlier name goes: it would start a second copy beside the new entry, or start one after
    // the user switched the setting off.
    if (QFile::exists(earlierEntryPath()) && !QFile::remove(earlierEntryPath()))
        return false;
    if (!enabled)
        return !QFile::exists(entryPath()) || QFile::remove(entryPath());
    if (!QDir().mkpath(m_directory))
        return false;
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(entryText(m_executable));
    return file.commit();
}

} // namespace orvix

/*
 * Finds an application's desktop entry and its icon by probing the disk on each call. A bundle id
 * is first checked as a plain file name, then looked up through the data folders in order, and the
 * first entry found is parsed to settle the answer. The icon lookup builds on that result: it
 * reads the entry's Icon value, takes an absolute path as it stands and sends a bare name through
 * the hicolor and pixmap folders. The two folder lists, set at construction, are the only state
 * the lookups share.
 */
#include "XdgInstalledApplications.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <utility>

namespace orvix {

namespace {

// The keys of the "[Desktop Entry]" group.
QHash<QString, QString> desktopEntry(const QString& path)
{
    QHash<QString, QString> keys;
    QFile file(path);
    // An unreadable file gives no keys, so isUsableApplication finds no Type and rejects the
    // entry.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    QTextStream stream(&file);
    bool inEntry = false;
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Only the first "=" splits: "Exec=env A=b" gives the key "Exec" and the value "env A=b".
        // Keys of other groups, such as "[Desktop Action new]", are skipped, since their Name or
        // Icon would otherwise replace the application's in the hash.
        if (!inEntry || line.startsWith(QLatin1Char('#')) || equals <= 0)
            continue;
        keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return keys;
}

bool isUsableApplication(const QHash<QString, QString>& entry)
{
    return entry.value(QStringLiteral("Type")) == QLatin1String("Application")
        && entry.value(QStringLiteral("Hidden")) != QLatin1String("true");
}

// A bundle id names a file, so it must not reach outside the folder.
bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
        && name != QLatin1String("..");
}

} // namespace

InstalledApplications& InstalledApplications::shared()
{
    // Built on the first call, so the XDG variables are read once and later changes to them go
    // unnoticed.
    static XdgInstalledApplications instance;
    return instance;
}

XdgInstalledApplications::XdgInstalledApplications()
    : XdgInstalledApplications(defaultDataDirs(), {QStringLiteral("/usr/share/pixmaps")})
{
}

XdgInstalledApplications::XdgInstalledApplications(QStringList dataDirs, QStringList pixmapDirs)
    : m_dataDirs(std::move(dataDirs))
    , m_pixmapDirs(std::move(pixmapDirs))
{
}

QStringList XdgInstalledApplications::defaultDataDirs()
{
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QLatin1String("/.local/share");
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    // The order is the precedence of the lookups, the user's folder first. Empty parts are
    // dropped: "/a::/b" adds "/a" and "/b".
    return QStringList{home} + dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

std::optional<QString> XdgInstalledApplications::applicationLocation(const QString& bundleId) const
{
    if (!isPlainFileName(bundleId))
        return std::nullopt;
    for (const QString& dir : m_dataDirs) {
        const QString path = dir + QLatin1String("/applications/") + bundleId + QLatin1String(".desktop");
        if (!QFileInfo::exists(path))
            continue;
        // The first entry of an id decides, even when it hides the application.
        if (isUsableApplication(desktopEntry(path)))
            return path;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> XdgInstalledApplications::iconPath(const QString& bundleId) const
{
    const auto location = applicationLocation(bundleId);
    if (!location)
        return std::nullopt;
    const QString icon = desktopEntry(*location).value(QStringLiteral("Icon"));
    if (icon.isEmpty())
        return std::nullopt;
    // An absolute path is final: when that file is gone, no theme folder is tried.
    if (QDir::isAbsolutePath(icon))
        return QFileInfo::exists(icon) ? std::optional(icon) : std::nullopt;
    return findIcon(icon);
}

std::optional<QString> XdgInstalledApplications::findIcon(const QString& iconName) const
{
    if (!isPlainFileName(iconName))
        return std::nullopt;
    // Without a running desktop session the theme is the fallback theme every
    // icon is installed into; larger sizes first.
    static const QStringList sizes{
        "scalable", "512x512", "256x256", "128x128", "96x96", "64x64", "48x48", "32x32", "24x24", "16x16"};
    static const QStringList extensions{".svg", ".png", ".xpm"};
    // The folder is the outermost loop, so a 16x16 icon in an earlier data folder wins over a
    // scalable one in a later folder. A miss costs 10 sizes times 3 extensions, 30 probes, per
    // folder.
    for (const QString& dir : m_dataDirs) {
        for (const QString& size : sizes) {
            for (const QString& extension : extensions) {
                const QString path
                    = dir + QLatin1String("/icons/hicolor/") + size + QLatin1String("/apps/") + iconName + extension;
                if (QFileInfo::exists(path))
                    return path;
            }
        }
    }
    for (const QString& dir : m_pixmapDirs) {
        for (const QString& extension : extensions) {
            const QString path = dir + QLatin1Char('/') + iconName + extension;
            if (QFileInfo::exists(path))
                return path;
        }
    }
    return std::nullopt;
}

} // namespace orvix

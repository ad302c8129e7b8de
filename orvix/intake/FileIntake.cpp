#include "intake/FileIntake.h"

#include "Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>
#include <QSet>
#include <QUuid>

namespace orvix {

namespace {

class FileIntakeError : public Error {
public:
    explicit FileIntakeError(QString text) : m_text(std::move(text)) { }
    QString errorDescription() const override { return m_text; }

private:
    QString m_text;
};

QString intakeTypeForExtension(const QMimeDatabase& types, const char* extension, const char* fallback)
{
    const QMimeType type
        = types.mimeTypeForFile(QStringLiteral("file.") + QLatin1String(extension), QMimeDatabase::MatchExtension);
    return type.isValid() && !type.isDefault() ? type.name() : QString::fromLatin1(fallback);
}

QStringList makeIntakeTypes()
{
    const QMimeDatabase types;
    QStringList list{QStringLiteral("audio/mpeg"), QStringLiteral("audio/mp4"), QStringLiteral("audio/x-wav"),
        QStringLiteral("audio/x-aiff"), QStringLiteral("audio/*")};
    for (const char* extension : {"m4a", "flac", "ogg", "opus", "webm"})
        list.append(intakeTypeForExtension(types, extension, "audio/*"));
    list.append({QStringLiteral("video/*"), QStringLiteral("video/mp4"), QStringLiteral("video/quicktime")});
    for (const char* extension : {"mov", "mp4", "mkv", "webm"})
        list.append(intakeTypeForExtension(types, extension, "video/*"));
    return list;
}

bool intakeTypeMatches(const QMimeType& type)
{
    if (!type.isValid() || type.isDefault())
        return false;
    QStringList names = type.allAncestors();
    names.append(type.name());
    names.append(type.aliases());
    for (const QString& name : std::as_const(names))
        if (name.startsWith(QLatin1String("audio/")) || name.startsWith(QLatin1String("video/")))
            return true;
    return false;
}

} // namespace

const QStringList& FileIntake::supportedMimeTypes()
{
    static const QStringList types = makeIntakeTypes();
    return types;
}

QString FileIntake::nameFilter()
{
    const QMimeDatabase database;
    QStringList patterns;
    QSet<QString> seen;
    for (const QString& name : supportedMimeTypes()) {
        QList<QMimeType> types;
        if (name.endsWith(QLatin1String("/*"))) {
            const QString prefix = name.chopped(1);
            for (const QMimeType& type : database.allMimeTypes())
                if (type.name().startsWith(prefix))
                    types.append(type);
        } else {
            types.append(database.mimeTypeForName(name));
        }
        for (const QMimeType& type : std::as_const(types))
            for (const QString& pattern : type.globPatterns())
                if (!seen.contains(pattern)) {
                    seen.insert(pattern);
                    patterns.append(pattern);
                }
    }
    return QObject::tr("Audio and video files") + QStringLiteral(" (") + patterns.join(QLatin1Char(' '))
        + QLatin1Char(')');
}

bool FileIntake::isMediaFile(const QString& path)
{
    const QMimeDatabase database;
    if (intakeTypeMatches(database.mimeTypeForFile(path, QMimeDatabase::MatchExtension)))
        return true;
    // A file without a known extension is judged by its contents.
    return intakeTypeMatches(database.mimeTypeForFile(path, QMimeDatabase::MatchContent));
}

std::optional<QString> FileIntake::refusal(const QUrl& url)
{
    if (!url.isLocalFile())
        return QStringLiteral("Dropped item is not a file URL.");
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    if (info.isDir())
        return QObject::tr("Not an audio or video file");
    if (!info.exists() || !info.isReadable())
        return QObject::tr("Can't read this file");
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly))
        return QObject::tr("Can't read this file");
    probe.close();
    if (!isMediaFile(path))
        return QObject::tr("Not an audio or video file");
    return std::nullopt;
}

QString FileIntake::copyToTemporaryLocation(const QString& source, const QString& folder)
{
    const QString suffix = QFileInfo(source).suffix();
    QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!suffix.isEmpty())
        name += QLatin1Char('.') + suffix;
    const QString destination = QDir(folder).filePath(name);
    QFile file(source);
    if (!file.copy(destination))
        throw FileIntakeError(file.errorString());
    return destination;
}

} // namespace orvix

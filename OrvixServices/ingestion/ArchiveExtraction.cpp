/*
 * Unpacks an archive in two passes over the same file: the first reads the headers and refuses the
 * archive if a name, link or entry type is not allowed, the second writes the entries to disk. The
 * path helpers work on text alone, component by component, and do not look at the file system.
 * Readers and writers are freed by their smart pointers, also when refuseArchive throws, and a
 * libarchive failure while reading or writing an entry ends in that same exception.
 */
#include "ArchiveExtraction.h"

#include "MediaIngestionError.h"

#include <archive.h>
#include <archive_entry.h>

#include <QDir>
#include <QFile>
#include <QStringList>

#include <sys/stat.h>

#include <memory>

namespace orvix {

namespace {

using ArchiveReader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using ArchiveWriter = std::unique_ptr<archive, decltype(&archive_write_free)>;

// Never returns, so callers can use the value they have just checked without another branch.
[[noreturn]] void refuseArchive(const QString& reason)
{
    throw MediaIngestionError::dependencyInstallFailed(QStringLiteral("Refused archive: ") + reason);
}

// The path's components after resolving "." against nothing; none when it is absolute or climbs with "..".
std::optional<QStringList> containedComponents(const QString& path)
{
    if (path.isEmpty() || path.startsWith(u'/'))
        return std::nullopt;
    QStringList components;
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".")
            continue;
        // Refused even where the path would stay inside, as in "a/../b". A path such as "./a//b"
        // passes and gives "a" and "b".
        if (part == u"..")
            return std::nullopt;
        components.append(part);
    }
    return components;
}

// A symbolic link's target, read from the link's own folder, must stay inside the destination.
bool linkStaysInside(const QStringList& linkComponents, const QString& target)
{
    if (target.isEmpty() || target.startsWith(u'/'))
        return false;
    // Starts from the link's folder. For a link "lib/x/l", the target "../../y" empties the list
    // and then adds "y", so it is accepted; "../../../y" meets an empty list and is refused.
    QStringList resolved = linkComponents.mid(0, linkComponents.size() - 1);
    for (const QString& part : target.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".")
            continue;
        if (part == u"..") {
            if (resolved.isEmpty())
                return false;
            resolved.removeLast();
            continue;
        }
        resolved.append(part);
    }
    return true;
}

ArchiveReader openArchive(const QString& archivePath)
{
    ArchiveReader reader(archive_read_new(), &archive_read_free);
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_all(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 64 * 1024) != ARCHIVE_OK)
        refuseArchive(QString::fromUtf8(archive_error_string(reader.get())));
    return reader;
}

} // namespace

void extractArchiveSafely(const QString& archivePath, const QString& destination)
{
    // mkpath also succeeds for a folder that already exists, hence the separate test before it.
    if (QFileInfo::exists(destination) || !QDir().mkpath(destination))
        throw MediaIngestionError::dependencyInstallFailed(QStringLiteral("The extraction folder is not new"));

    // Every entry is checked before anything is written, so a refused archive leaves nothing behind.
    {
        ArchiveReader reader = openArchive(archivePath);
        archive_entry* entry = nullptr;
        int status = ARCHIVE_OK;
        while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
            const QString name = QString::fromUtf8(archive_entry_pathname_utf8(entry));
            const std::optional<QStringList> components = containedComponents(name);
            // A name made only of "." and slashes gives an empty list and is refused as well.
            if (!components || components->isEmpty())
                refuseArchive(QStringLiteral("the entry \"%1\" leaves the install folder").arg(name));
            const mode_t type = archive_entry_filetype(entry);
            // Hard links come before the type test. Their target is checked as a path from the
            // archive's root, not from the link's folder, since the second pass puts the
            // destination in front of it.
            if (const char* hardlink = archive_entry_hardlink_utf8(entry)) {
                if (!containedComponents(QString::fromUtf8(hardlink)))
                    refuseArchive(QStringLiteral("the link \"%1\" leaves the install folder").arg(name));
            } else if (type == AE_IFLNK) {
                const char* target = archive_entry_symlink_utf8(entry);
                if (!target || !linkStaysInside(*components, QString::fromUtf8(target)))
                    refuseArchive(QStringLiteral("the link \"%1\" leaves the install folder").arg(name));
            } else if (type != AE_IFREG && type != AE_IFDIR) {
                refuseArchive(QStringLiteral("the entry \"%1\" is not a file or a folder").arg(name));
            }
        }
        // The loop stops on any status but ARCHIVE_OK; only ARCHIVE_EOF means that all headers
        // were seen.
        if (status != ARCHIVE_EOF)
            refuseArchive(QString::fromUtf8(archive_error_string(reader.get())));
    }

    // The first reader has been read to its end, so writing starts again with a new one.
    ArchiveReader reader = openArchive(archivePath);
    ArchiveWriter writer(archive_write_disk_new(), &archive_write_free);
    archive_write_disk_set_options(writer.get(),
        // Entries are written under the destination's absolute path, each checked above; libarchive still
        // refuses to follow a link while writing.
        ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT
            | ARCHIVE_EXTRACT_NO_OVERWRITE);
    const QByteArray root = QFile::encodeName(QDir(destination).absolutePath()) + '/';
    archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        const QByteArray name = archive_entry_pathname(entry);
        archive_entry_set_pathname(entry, (root + name).constData());
        if (const char* hardlink = archive_entry_hardlink(entry))
            archive_entry_set_hardlink(entry, (root + hardlink).constData());
        // Keeps the nine read, write and execute bits: 04755 becomes 0755.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        archive_entry_set_uid(entry, getuid());
        archive_entry_set_gid(entry, getgid());
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            refuseArchive(QString::fromUtf8(archive_error_string(writer.get())));
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int read = ARCHIVE_OK;
        while ((read = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
            // The offset goes along with each block, because the blocks of a sparse file need not
            // be adjacent.
            if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                refuseArchive(QString::fromUtf8(archive_error_string(writer.get())));
        }
        if (read != ARCHIVE_EOF)
            refuseArchive(QString::fromUtf8(archive_error_string(reader.get())));
        // Completes the entry, which can still fail after its blocks were accepted.
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            refuseArchive(QString::fromUtf8(archive_error_string(writer.get())));
    }
    if (status != ARCHIVE_EOF)
        refuseArchive(QString::fromUtf8(archive_error_string(reader.get())));
    archive_write_close(writer.get());
}

} // namespace orvix

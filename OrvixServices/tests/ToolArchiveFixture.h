#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace orvix::test {

// One entry of a test archive: a file (with its mode), a folder, a symbolic or hard link, or a device.
struct ToolArchiveEntry {
    enum class Kind { file, folder, symlink, hardlink, device };
    Kind kind = Kind::file;
    QByteArray path;
    QByteArray content = {};
    int mode = 0755;
    QByteArray linkTarget = {};
};

// A gzip-compressed tar archive of the entries, as bytes.
inline QByteArray toolArchive(const QList<ToolArchiveEntry>& entries)
{
    QByteArray bytes(1 << 20, '\0');
    size_t used = 0;
    archive* writer = archive_write_new();
    archive_write_set_format_pax_restricted(writer);
    archive_write_add_filter_gzip(writer);
    // gzip stores the time of writing in its header: without this, the same entries made a second apart are
    // two archives with two digests, and a test that pins one digest fails across a second's turn.
    archive_write_set_filter_option(writer, "gzip", "timestamp", nullptr);
    archive_write_open_memory(writer, bytes.data(), size_t(bytes.size()), &used);
    for (const ToolArchiveEntry& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.path.constData());
        archive_entry_set_perm(entry, mode_t(item.mode));
        switch (item.kind) {
        case ToolArchiveEntry::Kind::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, item.content.size());
            break;
        case ToolArchiveEntry::Kind::folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case ToolArchiveEntry::Kind::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.linkTarget.constData());
            break;
        case ToolArchiveEntry::Kind::hardlink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, item.linkTarget.constData());
            break;
        case ToolArchiveEntry::Kind::device:
            archive_entry_set_filetype(entry, AE_IFCHR);
            archive_entry_set_rdev(entry, makedev(1, 3));
            break;
        }
        archive_write_header(writer, entry);
        if (item.kind == ToolArchiveEntry::Kind::file && !item.content.isEmpty())
            archive_write_data(writer, item.content.constData(), size_t(item.content.size()));
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    bytes.truncate(qsizetype(used));
    return bytes;
}

} // namespace orvix::test

/*
 * Finds, loads and, when needed, downloads LibriSpeech subsets for the on-device streaming
 * benchmark. A subset that carries its completion marker and enough transcripts is used as it
 * stands; otherwise its archive is downloaded, unpacked in a background call into a temporary
 * folder and renamed into place. The marker is written last, so a folder without it counts as not
 * ready and is fetched again. Loading is a separate step that reads whatever transcripts a folder
 * holds and pairs each line with its audio clip, without looking at the marker.
 */
#include "localbenchmark/LocalStreamingBenchmarkRunner.h"

#include "capture/RecordingStemFiles.h"
#include "common/BackgroundWork.h"
#include "providers/LocalModelPaths.h"

#include <archive.h>
#include <archive_entry.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringConverter>
#include <QStringDecoder>
#include <QUuid>

#include <cstdio>
#include <exception>
#include <memory>

namespace orvix {

namespace {

// Both tests are needed: "84-121123.trans.txt" passes, while a "README.txt" beside it has the
// suffix but not the ".trans." part.
bool isLibriSpeechTranscript(const QFileInfo& file)
{
    return file.suffix() == u"txt" && file.fileName().contains(u".trans.");
}

// The readiness check and the loader share this walk, so both see the same files, hidden ones
// included. QDirIterator can be neither copied nor moved, so it has to be returned directly as a
// temporary, not through a named variable.
QDirIterator libriSpeechWalk(const QString& folder)
{
    return QDirIterator(
        folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
}

// Covers LF, VT, FF and CR (0x0A to 0x0D), NEL, and the Unicode line and paragraph separators. A
// CR LF pair counts as two breaks with an empty line between them, which the loader passes over
// because it has no space.
bool isTranscriptLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// A byte order mark decides the encoding; without one the bytes are read as UTF-8. Invalid bytes
// do not fail here, they become replacement characters in the text.
QString decodedTranscript(const QByteArray& bytes)
{
    const std::optional<QStringConverter::Encoding> detected = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(detected.value_or(QStringConverter::Utf8));
    return decoder.decode(bytes);
}

// Unpacks a gzip-compressed tar into `destination`, an empty folder. Only folders and regular files whose
// relative paths stay inside are written: an absolute path, a "..", a link or a device fails the whole
// archive, as does anything that is not a readable archive (an error page saved in its place).
bool unpackLibriSpeechArchive(const QString& archivePath, const QString& destination)
{
    // Frees the reader on every early return below.
    std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), &archive_read_free);
    // Only gzip and tar are enabled, so content in another form ends in failure. Both calls must
    // come before the archive is opened.
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 64 * 1024) != ARCHIVE_OK)
        return false;
    const QDir root(destination);
    archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        const char* rawName = archive_entry_pathname(entry);
        if (!rawName)
            return false;
        const QString name = QFile::decodeName(rawName);
        if (name.startsWith(u'/'))
            return false;
        // The path is rebuilt from its parts, dropping empty ones and ".": "./dev-clean//a.txt"
        // becomes "dev-clean/a.txt".
        QStringList parts;
        for (const QString& part : name.split(u'/', Qt::SkipEmptyParts)) {
            if (part == u"..")
                return false;
            if (part != u".")
                parts.append(part);
        }
        const mode_t type = archive_entry_filetype(entry);
        // The hard link is tested on its own because a tar entry for one can still report the type
        // of a regular file. Symbolic links and devices fail on the type.
        if (archive_entry_hardlink(entry) || (type != AE_IFREG && type != AE_IFDIR))
            return false;
        const QString relative = parts.join(u'/');
        if (type == AE_IFDIR) {
            // An entry for the archive's own root, such as "./", leaves an empty path. It is
            // accepted without work, since the destination already exists.
            if (!relative.isEmpty() && !root.mkpath(relative))
                return false;
            continue;
        }
        // The parent folders are made here as well, because a tar may hold a file without an entry
        // for its folder, or before it. A file whose path comes out empty fails the archive.
        if (relative.isEmpty() || !root.mkpath(QFileInfo(relative).path()))
            return false;
        QFile out(root.filePath(relative));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int read = ARCHIVE_OK;
        while ((read = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
            // Each block comes with its offset in the file, and a sparse file can leave gaps
            // between blocks, so the position is moved whenever the two differ.
            if (out.pos() != offset && !out.seek(offset))
                return false;
            if (out.write(static_cast<const char*>(block), qint64(size)) != qint64(size))
                return false;
        }
        // The data loop must have stopped at the entry's end, not on an error. QFile buffers its
        // writes, so a full disk may show only at the flush.
        if (read != ARCHIVE_EOF || !out.flush())
            return false;
    }
    // The header loop also stops on warnings and errors; only reaching the archive's end counts as
    // success, so a truncated download is refused.
    return status == ARCHIVE_EOF;
}

} // namespace

QString LocalStreamingBenchmarkRunner::defaultLibriSpeechDatasetsDirectory()
{
    return QDir(LocalModelPaths::modelsDirectory()).filePath(QStringLiteral("Datasets/LibriSpeech"));
}

QString LocalStreamingBenchmarkRunner::libriSpeechDatasetsDirectory() const
{
    return m_configuration.datasetsDirectory();
}

// The first character must be a letter or digit, so ".cache" is refused, and a slash matches
// nowhere in the pattern. "a..b" fits the pattern and is caught by the second test.
bool LocalStreamingBenchmarkRunner::isValidSubsetName(const QString& subset)
{
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*$"));
    return allowed.match(subset).hasMatch() && !subset.contains(QStringLiteral(".."));
}

QUrl LocalStreamingBenchmarkRunner::libriSpeechArchiveURL(const QString& subset) const
{
    // The trailing slash is stripped from the base because the appended path begins with one. For
    // "test-clean" the result ends in "main/test-clean.tar.gz".
    const QString address = m_configuration.hubBase.toString(QUrl::StripTrailingSlash)
        + QStringLiteral("/datasets/FluidInference/librispeech/resolve/main/")
        + QString::fromLatin1(QUrl::toPercentEncoding(subset)) + QStringLiteral(".tar.gz");
    // Strict parsing leaves the URL invalid when the text is malformed, which
    // fetchLibriSpeechSubset tests before it downloads.
    return QUrl(address, QUrl::StrictMode);
}

void LocalStreamingBenchmarkRunner::removeItemIfPresent(const QString& path)
{
    // A link to a folder is removed as a link, leaving the folder it points to alone. The second
    // isSymLink() test catches a dangling link, for which exists() is false. The outcome of a
    // removal is not reported to the caller.
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else if (info.exists() || info.isSymLink())
        QFile::remove(path);
}

bool LocalStreamingBenchmarkRunner::isLibriSpeechSubsetReady(const QString& folder)
{
    // The marker alone is not enough: at least five transcripts must be there too. The walk ends
    // at the fifth, so a complete subset is not scanned to its end.
    if (!QFileInfo::exists(folder) || !QFileInfo::exists(QDir(folder).filePath(completionMarkerName())))
        return false;
    int transcripts = 0;
    QDirIterator walk = libriSpeechWalk(folder);
    while (walk.hasNext()) {
        walk.next();
        if (isLibriSpeechTranscript(walk.fileInfo()) && ++transcripts == 5)
            return true;
    }
    return false;
}

QList<LocalStreamingBenchmarkManifestItem> LocalStreamingBenchmarkRunner::loadLibriSpeechItems(
    const QString& folder, std::optional<qint64> maxFiles)
{
    if (!QFileInfo::exists(folder))
        throw LocalStreamingBenchmarkError(
            LocalStreamingBenchmarkError::subsetNotFound, QStringLiteral("LibriSpeech subset not found at ") + folder);
    QList<LocalStreamingBenchmarkManifestItem> items;
    QDirIterator walk = libriSpeechWalk(folder);
    while (walk.hasNext()) {
        walk.next();
        const QFileInfo transcript = walk.fileInfo();
        if (!isLibriSpeechTranscript(transcript))
            continue;
        QFile file(transcript.filePath());
        if (!file.open(QIODevice::ReadOnly))
            throw FileSystemError(transcript.filePath(),
                QStringLiteral("The transcript file could not be read: %1").arg(file.errorString()));
        const QString text = decodedTranscript(file.readAll());
        const QDir clipFolder = transcript.dir();
        qsizetype lineStart = 0;
        // The index runs one past the last character so that a final line without a line break is
        // still handled.
        for (qsizetype i = 0; i <= text.size(); ++i) {
            if (i < text.size() && !isTranscriptLineBreak(text[i]))
                continue;
            const QStringView line = QStringView(text).mid(lineStart, i - lineStart);
            lineStart = i + 1;
            qsizetype idStart = 0;
            while (idStart < line.size() && line[idStart] == u' ')
                ++idStart;
            // The first space after any leading ones splits the line: "84-121123-0000 GO DO YOU
            // HEAR" gives the clip "84-121123-0000", the reference "GO DO YOU HEAR" and the audio
            // file "84-121123-0000.flac" in the transcript's own folder. Lines without a space,
            // with an empty half or without their audio file are skipped, not reported.
            const qsizetype space = line.indexOf(u' ', idStart);
            if (space < 0)
                continue;
            const QString clip = line.mid(idStart, space - idStart).toString();
            const QString reference = line.mid(space + 1).toString();
            if (clip.isEmpty() || reference.isEmpty())
                continue;
            const QString audio = clipFolder.filePath(clip + QStringLiteral(".flac"));
            if (!QFileInfo::exists(audio))
                continue;
            items.append({clip, audio, reference});
            if (maxFiles && items.size() >= *maxFiles)
                return items;
        }
    }
    return items;
}

QCoro::Task<QString> LocalStreamingBenchmarkRunner::ensureLibriSpeechSubset(QString subset)
{
    // The name becomes a folder that may be replaced and part of an address: only plain names are taken.
    if (!isValidSubsetName(subset))
        throw LocalStreamingBenchmarkError(LocalStreamingBenchmarkError::invalidSubsetName,
            QStringLiteral("\"%1\" is not a LibriSpeech subset name.").arg(subset));
    const QString root = libriSpeechDatasetsDirectory();
    const QString target = QDir(root).filePath(subset);
    if (isLibriSpeechSubsetReady(target))
        co_return target;
    if (!QDir().mkpath(root))
        throw FileSystemError(root, QStringLiteral("The LibriSpeech folder could not be created."));
    QCoro::Task<void> fetching = fetchLibriSpeechSubset(subset, root, target);
    co_await std::move(fetching);
    // Checked again because unpackIntoPlace returns without an error when the archive held no
    // folder for the subset, and because the unpacked folder may hold too few transcripts.
    if (!isLibriSpeechSubsetReady(target))
        throw LocalStreamingBenchmarkError(LocalStreamingBenchmarkError::extractedIncompletely,
            QStringLiteral("LibriSpeech subset ") + subset + QStringLiteral(" did not extract correctly"));
    co_return target;
}

QCoro::Task<void> LocalStreamingBenchmarkRunner::fetchLibriSpeechSubset(QString subset, QString root, QString target)
{
    const QUrl address = libriSpeechArchiveURL(subset);
    if (!address.isValid())
        throw LocalStreamingBenchmarkError(LocalStreamingBenchmarkError::invalidSubsetName,
            QStringLiteral("No address can be formed for the LibriSpeech subset %1.").arg(subset));
    if (!m_configuration.downloader)
        throw LocalEmbeddingDownloadError(QStringLiteral("The benchmark has no downloader for its datasets."));

    const QString archivePath = QDir(root).filePath(u'.' + subset + QStringLiteral(".tar.gz"));
    LocalEmbeddingArtifactPin pin;
    // The pin carries a SHA-256 only for subsets with a configured digest; for the others its
    // default value goes to the downloader.
    if (const auto digest = m_configuration.subsetArchiveDigests.constFind(subset);
        digest != m_configuration.subsetArchiveDigests.constEnd())
        pin.sha256 = *digest;
    QCoro::Task<void> downloading = m_configuration.downloader->download(address, archivePath, pin, {});
    co_await std::move(downloading);

    // Unpacked into a fresh folder of its own first, so that a failure never leaves a half subset in place;
    // the archive and that folder go whatever happens.
    const QString staging
        = QDir(root).filePath(QStringLiteral(".unpacking-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    // The exception is kept and rethrown after the two removals, so success and failure share one
    // clean-up.
    std::exception_ptr failure;
    try {
        QCoro::Task<void> unpacking = unpackIntoPlace(subset, archivePath, staging, target);
        co_await std::move(unpacking);
    } catch (...) {
        failure = std::current_exception();
    }
    removeItemIfPresent(archivePath);
    removeItemIfPresent(staging);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> LocalStreamingBenchmarkRunner::unpackIntoPlace(
    QString subset, QString archivePath, QString staging, QString target)
{
    if (!QDir().mkpath(staging))
        throw FileSystemError(staging, QStringLiteral("The LibriSpeech archive could not be unpacked."));
    // The lambda copies both paths, so the background work does not depend on this coroutine's own
    // variables.
    QCoro::Task<bool> unpacking
        = runInBackground<bool>([archivePath, staging] { return unpackLibriSpeechArchive(archivePath, staging); });
    if (!co_await std::move(unpacking))
        throw LocalStreamingBenchmarkError(LocalStreamingBenchmarkError::extractionFailed,
            QStringLiteral("Failed to extract LibriSpeech archive for ") + subset);

    const QString nested = QDir(staging).filePath(QStringLiteral("LibriSpeech/") + subset);
    // Archives with the subset under a "LibriSpeech" folder and those with it at the top level are
    // both taken, the nested form first.
    const QString source = QFileInfo(nested).isDir() ? nested : QDir(staging).filePath(subset);
    if (!QFileInfo(source).isDir())
        co_return; // nothing of the subset came: the readiness check reports it
    // A folder cannot be renamed onto one that has contents, so the old one goes first. It is
    // removed only now, once the replacement is fully unpacked. Staging and target share the same
    // parent folder, which normally keeps the rename within one file system.
    removeItemIfPresent(target);
    if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0)
        throw FileSystemError(target, QStringLiteral("The unpacked LibriSpeech subset could not be moved into place."));
    // Written last: if the work stops before this point, the folder has no marker and the next
    // request fetches the subset again.
    QFile marker(QDir(target).filePath(completionMarkerName()));
    if (!marker.open(QIODevice::WriteOnly) || !marker.flush())
        throw FileSystemError(
            marker.fileName(), QStringLiteral("The LibriSpeech subset could not be marked complete."));
}

} // namespace orvix

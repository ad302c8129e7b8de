/*
 * Builds the texts for copying and exporting a transcript, proposes names for the files and writes
 * them to disk. The option lists say what a transcript has to offer; `copyText` gives the bare
 * content, and `exportText` puts a header above it except for subtitles. `writeText` and
 * `copyFile` both fill a temporary file first and then put it in the target's place, so a failure
 * on the way leaves an existing target untouched. They return the error text, and no value means
 * success.
 */
#include "transcripts/TranscriptExport.h"

#include "modes/TranscriptionMode.h"
#include "transcription/DiarizedSubtitleExportService.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"
#include "transcripts/TranscriptDateGrouping.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace orvix {

namespace {

// Writes each segment as "[start - end] name:" with its text on the next line. `trailing` decides
// where the separator goes: for two blocks A and B, false gives A, separator, B, and true gives A,
// separator, B, separator. No segments give an empty string.
QString transcriptExportSegmentBlocks(const Transcript& transcript, const QString& separator, bool trailing)
{
    QString text;
    const QList<std::shared_ptr<SpeakerSegment>> segments = transcript.sortedSpeakerSegments();
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const SpeakerSegment& segment = *segments.at(i);
        if (i > 0 && !trailing)
            text += separator;
        text += QLatin1Char('[') + segment.startFormatted() + QStringLiteral(" - ") + segment.endFormatted()
            + QStringLiteral("] ") + segment.speakerName() + QStringLiteral(":\n") + segment.text();
        if (trailing)
            text += separator;
    }
    return text;
}

} // namespace

QList<TranscriptCopyOption> TranscriptExport::availableCopyOptions(const Transcript& transcript)
{
    QList<TranscriptCopyOption> options{TranscriptCopyOption::original};
    // An empty processed text is not offered for copying, while `availableExportOptions` asks only
    // whether there is one.
    if (const std::optional<QString> processed = transcript.processedText(); processed && !processed->isEmpty())
        options << TranscriptCopyOption::enhanced;
    if (!transcript.sortedSpeakerSegments().isEmpty())
        options << TranscriptCopyOption::diarized << TranscriptCopyOption::diarizedVtt
                << TranscriptCopyOption::diarizedSrt;
    return options;
}

QList<TranscriptCopyOption> TranscriptExport::availableExportOptions(const Transcript& transcript)
{
    QList<TranscriptCopyOption> options{TranscriptCopyOption::original};
    if (transcript.processedText())
        options << TranscriptCopyOption::enhanced;
    if (!transcript.sortedSpeakerSegments().isEmpty())
        options << TranscriptCopyOption::diarized << TranscriptCopyOption::diarizedVtt
                << TranscriptCopyOption::diarizedSrt;
    return options;
}

QString TranscriptExport::diarizedTranscriptText(const Transcript& transcript)
{
    // Without segments the final text stands in, so a copy in this form does not come out empty
    // just because the speakers are missing.
    if (transcript.sortedSpeakerSegments().isEmpty())
        return transcript.finalText();
    return transcriptExportSegmentBlocks(transcript, QStringLiteral("\n\n"), false);
}

QString TranscriptExport::copyText(const Transcript& transcript, TranscriptCopyOption option)
{
    switch (option.value()) {
    case TranscriptCopyOption::original:
        return transcript.text();
    case TranscriptCopyOption::enhanced:
        return transcript.finalText();
    case TranscriptCopyOption::diarized:
        return diarizedTranscriptText(transcript);
    case TranscriptCopyOption::diarizedVtt:
        return DiarizedSubtitleExportService().makeVTT(transcript.sortedSpeakerSegments());
    case TranscriptCopyOption::diarizedSrt:
        return DiarizedSubtitleExportService().makeSRT(transcript.sortedSpeakerSegments());
    }
    return transcript.text();
}

QString TranscriptExport::displayModeCopyText(const Transcript& transcript, const QString& displayMode)
{
    if (displayMode == QLatin1String("original"))
        return transcript.text();
    if (displayMode == QLatin1String("diarized"))
        return diarizedTranscriptText(transcript);
    // Any other mode string, unknown ones included, gets the final text.
    return transcript.finalText();
}

QString TranscriptExport::exportText(
    const Transcript& transcript, TranscriptCopyOption option, const TranscriptDateTexts& texts)
{
    // Subtitle formats have a fixed layout, and a VTT file must begin with its own signature, so
    // the header below would make them unreadable to players.
    if (option == TranscriptCopyOption::diarizedVtt || option == TranscriptCopyOption::diarizedSrt)
        return copyText(transcript, option);
    QString document = QStringLiteral("Transcript\n==========\n\n");
    document += QStringLiteral("Date: ") + texts.pageDateText(transcript.createdAt()) + QLatin1Char('\n');
    // Duration and mode lines are left out when the transcript has none, while the date line is
    // always there.
    if (const std::optional<QString> duration = transcript.formattedMediaDuration())
        document += QStringLiteral("Duration: ") + *duration + QLatin1Char('\n');
    if (const std::shared_ptr<TranscriptionMode> mode = transcript.transcriptionMode())
        document += QStringLiteral("Mode: ") + mode->name() + QLatin1Char('\n');
    document += QStringLiteral("\n---\n\n");
    switch (option.value()) {
    case TranscriptCopyOption::enhanced:
        // Falls back to the original text here, where `copyText` uses `finalText` for the same
        // option.
        document += transcript.processedText().value_or(transcript.text());
        break;
    case TranscriptCopyOption::diarized:
        document += transcriptExportSegmentBlocks(transcript, QStringLiteral("\n\n"), true);
        break;
    default:
        document += transcript.text();
        break;
    }
    return document;
}

QString TranscriptExport::proposedFileName(
    const Transcript& transcript, TranscriptCopyOption option, const TranscriptDateTexts& texts, const QString& prefix)
{
    // With the prefix "Notes", a transcript made on December 15, 2026 at 15:45:00 gives
    // "Notes_2026-12-15_154500_", then the variant and the extension. The time has no colons,
    // which some file systems refuse.
    const QString date = transcript.createdAt().toTimeZone(texts.zone()).toString(QStringLiteral("yyyy-MM-dd_HHmmss"));
    return prefix + QLatin1Char('_') + date + QLatin1Char('_') + option.fileVariant() + QLatin1Char('.')
        + option.fileExtension();
}

QString TranscriptExport::nameFilter(const QString& extension)
{
    if (extension.isEmpty())
        return {};
    // Matching by extension looks at the name alone, so no file "x." has to exist. An extension
    // the database does not know, such as "abc", gives "ABC file (*.abc)".
    const QMimeType type
        = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    const QString name = type.isDefault() ? extension.toUpper() + QStringLiteral(" file") : type.comment();
    return name + QStringLiteral(" (*.") + extension + QLatin1Char(')');
}

std::optional<QString> TranscriptExport::writeText(const QString& path, const QString& text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        // Read before `cancelWriting`, so that the reason returned is the one from the failed
        // write.
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    // Only this step puts the new content under `path`; errors that show up late, such as a full
    // disk, are reported here.
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

std::optional<QString> TranscriptExport::copyFile(const QString& source, const QString& target)
{
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        return input.errorString();
    const QFileInfo targetInfo(target);
    // Made in the target's own directory because a rename cannot cross file systems. The leading
    // dot hides it while it grows, and until `setAutoRemove(false)` each early return deletes it.
    QTemporaryFile copy(
        targetInfo.absoluteDir().filePath(QStringLiteral(".") + targetInfo.fileName() + QStringLiteral(".XXXXXX")));
    if (!copy.open())
        return copy.errorString();
    char buffer[64 * 1024];
    for (;;) {
        // A negative count is a read error and zero the end of the file; copying in pieces of 64
        // KiB keeps memory use the same for a long recording.
        const qint64 read = input.read(buffer, sizeof buffer);
        if (read < 0)
            return input.errorString();
        if (read == 0)
            break;
        if (copy.write(buffer, read) != read)
            return copy.errorString();
    }
    // Pushes out buffered bytes while a failure can still be reported and the old target is still
    // in place.
    if (!copy.flush())
        return copy.errorString();
    // QFile::rename refuses an existing target; rename(2) replaces it in one step.
    copy.close();
    if (std::rename(QFile::encodeName(copy.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return QStringLiteral("The file could not be replaced: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    // Comes only after the rename has worked, so a failed one still has its temporary file
    // removed.
    copy.setAutoRemove(false);
    return std::nullopt;
}

} // namespace orvix

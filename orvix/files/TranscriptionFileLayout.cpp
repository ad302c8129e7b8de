/*
 * Works out where a transcript's files go and what they contain, and judges whether a path on disk
 * is such a file. makeSnapshot copies what is needed out of the store records, and
 * makeFileWritePlan turns that copy into paths and contents without writing anything. Names start
 * with the text from fileNameDateString, which has to keep matching the pattern in
 * isTranscriptFileName, because isDeletableTranscriptFile refuses a name that does not match. The
 * path checks read the file system, so an answer holds for the moment of the call.
 */
#include "files/TranscriptionFileManager.h"

#include "LocalizedDateFormat.h"
#include "StorageContainment.h"
#include "UnicodeText.h"
#include "modes/TranscriptionMode.h"
#include "routing/StableSort.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace orvix {

namespace {

// Whole seconds toward zero; what no clock produces (not finite, beyond a 64-bit count) prints as zero.
qint64 transcriptFileWholeSeconds(double seconds)
{
    // Converting a double outside the range of qint64 is undefined behaviour. The largest qint64
    // is about 9.22e18, so the bound stops just short of it.
    if (!std::isfinite(seconds) || std::fabs(seconds) >= 9.2e18)
        return 0;
    return qint64(std::trunc(seconds));
}

// Minutes run on past 59 here, unlike in formatDuration: 3725.9 seconds gives "62:05".
QString transcriptFileSegmentTime(double seconds)
{
    const qint64 whole = transcriptFileWholeSeconds(seconds);
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString transcriptFileReplacedCharacters(const QString& name, bool dropSpaces)
{
    QString result;
    result.reserve(name.size());
    for (const QChar c : unicode::trimmed(name)) {
        switch (c.unicode()) {
        case u'/':
        case u':':
        case u'\\':
        case u'|':
            result.append(u'-');
            break;
        case u'?':
        case u'*':
        case u'<':
        case u'>':
        case u'"':
            break;
        // Only the plain space depends on the flag. A tab is a control character and is dropped in
        // both cases by the default branch.
        case u' ':
            if (!dropSpaces)
                result.append(c);
            break;
        default:
            // Control characters (NUL among them) have no place in a file name.
            if (c.category() != QChar::Other_Control)
                result.append(c);
        }
    }
    return result;
}

} // namespace

QString TranscriptionFileManager::sanitizedFileNameComponent(const QString& name)
{
    return transcriptFileReplacedCharacters(name, false);
}

// A tag ends at the first space, so a mode called "Team Notes" has to become "TeamNotes" to stay
// one tag.
QString TranscriptionFileManager::sanitizedTagName(const QString& name)
{
    return transcriptFileReplacedCharacters(name, true);
}

// Local time, with every field padded, so names sort by date: 5 March 2024 at 09:07:02 gives
// "2024-03-05_090702". The digit groups are what isTranscriptFileName looks for, so the two must
// change together.
QString TranscriptionFileManager::fileNameDateString(const QDateTime& date)
{
    return date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd_HHmmss"));
}

// Hours appear from 3600 seconds on: 3599 gives "59:59", 3600 gives "1:00:00" and 3725 gives
// "1:02:05".
QString TranscriptionFileManager::formatDuration(double seconds)
{
    const qint64 whole = transcriptFileWholeSeconds(seconds);
    if (whole < 3600)
        return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600)
        .arg((whole % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// Copies plain values out of the record and its related objects, so that planning and writing can
// run on another thread without touching the store. It has to be called where the transcript
// itself may be read.
TranscriptionFileManager::TranscriptSnapshot TranscriptionFileManager::makeSnapshot(
    const Transcript& transcript, bool includeDuration)
{
    TranscriptSnapshot snapshot;
    const auto mode = transcript.transcriptionMode();
    snapshot.modeName = mode ? mode->name() : QStringLiteral("Dictation");
    QList<std::shared_ptr<SpeakerSegment>> segments = transcript.speakerSegments();
    // The order of the relationship is not relied on. The sort is stable, so segments with equal
    // indexes keep the order in which they came.
    stableSortIndirect(segments, [](const auto& a, const auto& b) { return a->orderIndex() < b->orderIndex(); });
    for (const auto& segment : segments) {
        const auto speaker = segment->speaker();
        snapshot.speakerSegments.append({speaker ? speaker->displayName() : QStringLiteral("Unknown Speaker"),
            segment->startTime(), segment->endTime(), segment->text()});
    }
    snapshot.id = transcript.id();
    snapshot.recordID = transcript.persistentModelID();
    snapshot.createdAt = transcript.createdAt();
    snapshot.text = transcript.text();
    snapshot.processedText = transcript.processedText();
    snapshot.existingFilePath = transcript.localFilePath();
    // The recording is looked up only on request. Otherwise the duration stays unset, which
    // plainTextContent would print as zero.
    if (includeDuration) {
        const auto recording = transcript.audioRecording();
        snapshot.duration = recording ? recording->duration() : 0.0;
    }
    snapshot.hasDiarizationData = !snapshot.speakerSegments.isEmpty();
    return snapshot;
}

bool TranscriptionFileManager::isInsideStorageFolder(const QString& path, const QString& folder)
{
    return StorageContainment({folder}).contains(path);
}

// True when the recorded file exists now and lies below the folder after links are resolved. The
// folder must already be canonical, since the comparison is made on text; an empty one, as Qt
// returns for a folder that does not exist, gives false.
bool TranscriptionFileManager::isRecordedFileInFolder(
    const std::optional<QString>& path, const QString& canonicalFolder)
{
    if (!path || canonicalFolder.isEmpty())
        return false;
    // One resolution answers both questions: a missing file has no canonical path.
    const QString resolved = QFileInfo(*path).canonicalFilePath();
    // The added slash keeps sibling folders apart: "/data/notes2/a.md" does not start with
    // "/data/notes/", though it does start with "/data/notes".
    return !resolved.isEmpty() && resolved.startsWith(canonicalFolder + u'/');
}

// Tests the shape of the name only, not the file. "2024-03-05_090702_Dictation.md" passes and
// "notes.md" does not. The part after the second underscore may be empty, which happens when
// sanitizing leaves nothing of the mode's name.
bool TranscriptionFileManager::isTranscriptFileName(const QString& fileName)
{
    static const QRegularExpression grammar(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}_\d{6}_.*\.(md|txt)$)"), QRegularExpression::DotMatchesEverythingOption);
    return grammar.match(fileName).hasMatch();
}

bool TranscriptionFileManager::isDeletableTranscriptFile(const QString& path, const QString& folder)
{
    const QFileInfo info(path);
    // The link test is needed because QFileInfo::isFile follows links and would accept one that
    // points to a regular file. The containment test comes last, after the cheaper checks on the
    // entry and its name.
    return !info.isSymLink() && info.isFile() && isTranscriptFileName(info.fileName())
        && isInsideStorageFolder(path, folder);
}

// Chooses names and builds contents for one transcript, without creating anything. It returns
// nothing when the recorded file is still in the folder and overwriting was not asked for. It asks
// the disk which names are taken, so plans that are written together must be told of each other
// through pathsPlannedAlready.
std::optional<TranscriptionFileManager::FileWritePlan> TranscriptionFileManager::makeFileWritePlan(
    const TranscriptSnapshot& snapshot, const QString& storageFolder, const QString& outputFormat, bool splitFiles,
    bool groupByMode, bool addModeTag, bool overwriteExisting, const QSet<QString>& pathsPlannedAlready)
{
    const std::optional<QString>& existing = snapshot.existingFilePath;
    if (!overwriteExisting && isRecordedFileInFolder(existing, QFileInfo(storageFolder).canonicalFilePath()))
        return std::nullopt;

    const QString modePart = sanitizedFileNameComponent(snapshot.modeName);
    const QString datePart = fileNameDateString(snapshot.createdAt);
    const bool markdown = outputFormat == QLatin1String("markdown");
    const QString extension = markdown ? QStringLiteral("md") : QStringLiteral("txt");
    // A mode named "." or ".." would point to the storage folder itself or to its parent, so such
    // modes share the storage folder, as does one whose name sanitizes to nothing. Slashes are
    // already gone from the name, so it can add one folder level at most.
    const bool ownFolder
        = groupByMode && !modePart.isEmpty() && modePart != QLatin1String(".") && modePart != QLatin1String("..");
    const QString baseDirectory = ownFolder ? QDir(storageFolder).filePath(modePart) : storageFolder;

    struct Planned {
        QString stem;
        ContentKind kind;
    };
    const QString stem = datePart + u'_' + modePart;
    // The first entry decides about name clashes below, and executeWritePlan prefers its path as
    // the one to record, so the original comes before the enhanced text. Both branches add at
    // least one entry.
    QList<Planned> planned;
    if (!splitFiles) {
        planned.append({stem, ContentKind::combined});
    } else {
        planned.append({stem + QStringLiteral("_original"), ContentKind::original});
        if (snapshot.processedText)
            planned.append({stem + QStringLiteral("_enhanced"), ContentKind::enhanced});
    }

    // Two transcripts of one mode made within one second would share every name: the later one takes the
    // start of its id, so that neither overwrites (nor, when deleted, removes) the other's file. A name
    // another plan of the same run will write is as taken as one on disk: those plans are written together.
    auto pathOf = [&](const QString& name, const QString& suffix) {
        return QDir(baseDirectory).filePath(name + suffix + u'.' + extension);
    };
    QString suffix;
    const QString primary = pathOf(planned.front().stem, QString());
    // A file on disk that is this transcript's own recorded file is no clash and is written over
    // in place. Only the first name is tested, but the suffix goes on every name of the plan, so
    // the files of one transcript stay recognisable as a set. An id starting with 1a2b3c4d gives
    // "2024-03-05_090702_Dictation_original_1a2b3c4d.md". The suffix comes from the id, so a later
    // export arrives at the same one.
    if (pathsPlannedAlready.contains(primary)
        || (QFileInfo::exists(primary) && (!existing || QFileInfo(*existing).absoluteFilePath() != primary)))
        suffix = u'_' + snapshot.id.toString(QUuid::Id128).left(8).toLower();

    FileWritePlan plan;
    plan.transcriptionId = snapshot.id;
    plan.recordID = snapshot.recordID;
    plan.existingFilePath = existing;
    plan.overwriteExisting = overwriteExisting;
    plan.storageFolderPath = storageFolder;
    plan.baseDirectoryPath = baseDirectory;
    for (const Planned& p : planned) {
        plan.writes.append({pathOf(p.stem, suffix),
            markdown ? markdownContent(snapshot, p.kind, addModeTag) : plainTextContent(snapshot, p.kind)});
    }
    if (plan.writes.isEmpty())
        return std::nullopt;
    return plan;
}

QString TranscriptionFileManager::markdownContent(
    const TranscriptSnapshot& snapshot, ContentKind kind, bool includeModeTag)
{
    // A heading first, so that the file reads as a titled document in any Markdown viewer; the mode's tag goes
    // on a line of its own below it, where tag-aware notes applications pick it up.
    const QString modeName = snapshot.modeName.trimmed();
    QString content = QStringLiteral("# ") + (modeName.isEmpty() ? QStringLiteral("Transcript") : modeName)
        + QStringLiteral(" \u2013 ") + mediumDateShortTimeText(snapshot.createdAt) + QStringLiteral("\n\n");
    if (includeModeTag)
        content += u'#' + sanitizedTagName(snapshot.modeName) + QStringLiteral("\n\n");
    // The split files end here with the heading, the tag if wanted, and one text. Section titles
    // and speaker segments belong to the combined file.
    if (kind == ContentKind::original)
        return content + snapshot.text;
    if (kind == ContentKind::enhanced)
        return content + snapshot.processedText.value_or(QString());
    if (snapshot.processedText)
        content += QStringLiteral("## Enhanced Text\n\n") + *snapshot.processedText + QStringLiteral("\n\n\n\n");
    content += QStringLiteral("## Original Transcription\n\n") + snapshot.text + QStringLiteral("\n\n");
    // A segment from 65 to 72 seconds is headed "**Unknown Speaker** [1:05 - 1:12]:" when it has
    // no speaker, with its text quoted on the next line.
    if (snapshot.hasDiarizationData && !snapshot.speakerSegments.isEmpty()) {
        content += QStringLiteral("---\n\n## Speaker Segments\n\n");
        for (const auto& segment : snapshot.speakerSegments) {
            content += QStringLiteral("**") + segment.speakerName + QStringLiteral("** [")
                + transcriptFileSegmentTime(segment.startTime) + QStringLiteral(" - ")
                + transcriptFileSegmentTime(segment.endTime) + QStringLiteral("]:\n> ") + segment.text
                + QStringLiteral("\n\n");
        }
    }
    return content;
}

// Same sections in the same order as markdownContent, but headed by date and duration in place of
// the mode's name and tag. The duration reads "0:00" when the snapshot carries none, so snapshots
// for this format should be made with the duration included.
QString TranscriptionFileManager::plainTextContent(const TranscriptSnapshot& snapshot, ContentKind kind)
{
    QString content = QStringLiteral("Date: ") + mediumDateShortTimeText(snapshot.createdAt)
        + QStringLiteral("\nDuration: ") + formatDuration(snapshot.duration.value_or(0)) + QStringLiteral("\n---\n\n");
    if (kind == ContentKind::original)
        return content + snapshot.text;
    if (kind == ContentKind::enhanced)
        return content + snapshot.processedText.value_or(QString());
    if (snapshot.processedText)
        content += QStringLiteral("\n\nENHANCED TEXT\n=============\n\n") + *snapshot.processedText
            + QStringLiteral("\n\n---\n\n");
    content += QStringLiteral("ORIGINAL TRANSCRIPTION\n======================\n\n") + snapshot.text
        + QStringLiteral("\n\n");
    if (snapshot.hasDiarizationData && !snapshot.speakerSegments.isEmpty()) {
        content += QStringLiteral("---\n\nSPEAKER SEGMENTS\n================\n\n");
        for (const auto& segment : snapshot.speakerSegments) {
            content += segment.speakerName + QStringLiteral(" [") + transcriptFileSegmentTime(segment.startTime)
                + QStringLiteral(" - ") + transcriptFileSegmentTime(segment.endTime) + QStringLiteral("]:\n")
                + segment.text + QStringLiteral("\n\n");
        }
    }
    return content;
}

} // namespace orvix

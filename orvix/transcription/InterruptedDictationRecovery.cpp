/*
 * Finds recordings whose transcription was cut off by the end of an earlier process and
 * transcribes them again. recover() gets the files from candidates(), oldest first, and hands them
 * one at a time to recoverOne(), which adds the file's name to the shared Report. A JSON ledger
 * keyed by file name carries attempts and given-up marks from launch to launch; it is written
 * before a transcription starts and cleared of the file only after the result is saved. Since the
 * object can be destroyed while a transcription is awaited, both coroutines look at their own copy
 * of m_alive before they touch a member again.
 */
#include "transcription/InterruptedDictationRecovery.h"

#include "UnicodeText.h"
#include "capture/RecordingHeaderRepair.h"
#include "capture/RecordingStemFiles.h"
#include "logging/AppLogger.h"
#include "store/ModelContext.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>

namespace orvix {

namespace {

const Logger& recoveryLog()
{
    static const Logger logger(QStringLiteral("DictationRecovery"));
    return logger;
}

// The two fields of a file's ledger entry, as in {"Recording_2026-01-31_09-05-00.wav":
// {"attempts": 1, "givenUp": true}}. Renaming one makes the marks already on disk unreadable, and
// those files would be tried again.
const QString attemptsKey = QStringLiteral("attempts");
const QString givenUpKey = QStringLiteral("givenUp");

// A missing or unreadable file gives an empty object, which the caller reads as no attempts made.
// At most 4 MiB are read.
QJsonObject readRecoveryLedger(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A ledger of another shape is started afresh: at worst a file is tried once more.
    const QJsonDocument document = QJsonDocument::fromJson(file.read(4 * 1024 * 1024));
    return document.isObject() ? document.object() : QJsonObject();
}

void writeRecoveryLedger(const QString& path, const QJsonObject& ledger)
{
    // QSaveFile writes beside the target and replaces it at commit(), so a process that dies
    // midway leaves the previous ledger whole. A failure is logged and the recovery goes on.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(ledger).toJson(QJsonDocument::Compact)) < 0
        || !file.commit())
        recoveryLog().error(QStringLiteral("Could not write the recovery ledger %1").arg(path));
}

// Changes the ledger in memory only, so the caller has to write it afterwards. The entry is a copy
// that must be inserted again; a count of attempts already in it is kept.
void giveUpOnRecording(QJsonObject& ledger, const QString& name)
{
    QJsonObject entry = ledger.value(name).toObject();
    entry.insert(givenUpKey, true);
    ledger.insert(name, entry);
}

} // namespace

// One file for one pass of recover(). An empty `existing` means that recoverOne() makes the
// recording record itself, and removes it again if nothing comes of it.
struct InterruptedDictationRecovery::Candidate {
    QString path;
    QString name;
    QDateTime modifiedAt;
    std::shared_ptr<AudioRecording> existing; // a saved recording without a transcript
};

InterruptedDictationRecovery::InterruptedDictationRecovery(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
}

// The flag is shared with the suspended coroutines and so outlives the object: when they resume
// they read false and return without reaching for members that are gone.
InterruptedDictationRecovery::~InterruptedDictationRecovery()
{
    *m_alive = false;
}

bool InterruptedDictationRecovery::isRecorderFileName(const QString& fileName)
{
    // Anchored at both ends, so a copy such as "Recording_2026-01-31_09-05-00 (2).wav" does not
    // match. Digits are counted but not checked as a date.
    static const QRegularExpression pattern(
        QStringLiteral("^Recording_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}(_\\d+)?\\.wav$"));
    return pattern.match(fileName).hasMatch();
}

QString InterruptedDictationRecovery::notificationTitle()
{
    return QStringLiteral("Dictation Recovered");
}

QString InterruptedDictationRecovery::notificationMessage(int count)
{
    if (count == 1)
        return QStringLiteral("Recovered a dictation that was interrupted. Its transcript is in your library; "
                              "nothing was pasted.");
    return QStringLiteral("Recovered %1 dictations that were interrupted. Their transcripts are in your library; "
                          "nothing was pasted.")
        .arg(count);
}

// Works in two passes: the folder gives the files by name and age, then the store's records rule
// out those already dealt with.
QList<InterruptedDictationRecovery::Candidate> InterruptedDictationRecovery::candidates()
{
    const QDir folder(m_dependencies.recordingsDirectory);
    QList<Candidate> found;
    for (const QFileInfo& file : folder.entryInfoList({QStringLiteral("Recording_*.wav")}, QDir::Files, QDir::Time)) {
        if (file.isSymLink() || !isRecorderFileName(file.fileName()))
            continue;
        const QDateTime modified = file.lastModified().toUTC();
        // A file modified at the very moment of launch counts as this run's. Without a valid
        // launch time the age check is off.
        if (m_dependencies.launchedAt.isValid() && modified >= m_dependencies.launchedAt)
            continue;
        found.append({file.absoluteFilePath(), file.fileName(), modified, nullptr});
    }
    if (found.isEmpty())
        return found;
    // Paths and names are gathered first so that one fetch serves all the files.
    QList<QString> paths;
    QList<QString> names;
    for (const Candidate& candidate : found) {
        paths.append(candidate.path);
        names.append(candidate.name);
    }
    // A recording record names its file by path; one saved before the data folder moved still has its name.
    const QList<std::shared_ptr<AudioRecording>> records
        = m_dependencies.context.fetch(store::FetchDescriptor<AudioRecording>{
            store::isIn(AudioRecording::filePathKey, paths) || store::isIn(AudioRecording::filenameKey, names)});
    // A record whose every transcript is still pending or processing was cut off on its way; one with a finished
    // transcript (completed or failed) is done; one with none at all is the user's: its transcripts were deleted.
    QList<Candidate> untranscribed;
    for (Candidate& candidate : found) {
        bool settled = false;
        for (const std::shared_ptr<AudioRecording>& record : records) {
            // The fetch returns the records of all the files together, so each file picks out its
            // own by the same path-or-name rule.
            if (record->filePath() != candidate.path && record->filename() != candidate.name)
                continue;
            const QList<std::shared_ptr<Transcript>> transcripts = record->transcripts();
            // all_of is true for an empty list, hence the separate test. Pending with processing
            // is unfinished; pending with completed is not; no transcripts at all is not either.
            const bool unfinished = !transcripts.isEmpty()
                && std::all_of(transcripts.begin(), transcripts.end(),
                    [](const std::shared_ptr<Transcript>& t) { return t->status().isActive(); });
            // One settled record rules the file out, even beside an unfinished one. Among several
            // unfinished records the first is reused.
            if (!unfinished)
                settled = true;
            else if (!candidate.existing)
                candidate.existing = record;
        }
        // A file that matched no record gets here too, with `existing` still empty.
        if (!settled)
            untranscribed.append(candidate);
    }
    // Oldest first, as they were dictated.
    std::sort(untranscribed.begin(), untranscribed.end(),
        [](const Candidate& a, const Candidate& b) { return a.modifiedAt < b.modifiedAt; });
    return untranscribed;
}

QCoro::Task<InterruptedDictationRecovery::Report> InterruptedDictationRecovery::recover()
{
    const std::shared_ptr<bool> alive = m_alive;
    Report report;
    // Held in this coroutine's frame, like the report, because recoverOne() keeps references to
    // both while it is suspended.
    const QList<Candidate> found = candidates();
    for (const Candidate& candidate : found) {
        QCoro::Task<bool> recovering = recoverOne(candidate, report);
        co_await std::move(recovering);
        // Returns what was gathered so far, with no notification, as m_dependencies is gone.
        if (!*alive)
            co_return report;
    }
    if (!report.recovered.isEmpty() && m_dependencies.notify)
        m_dependencies.notify(notificationTitle(), notificationMessage(int(report.recovered.size())));
    // A launch that finds nothing new logs nothing; files given up on earlier add nothing to the
    // report.
    if (!report.recovered.isEmpty() || !report.leftAlone.isEmpty() || !report.failed.isEmpty())
        recoveryLog().info(QStringLiteral("Interrupted dictations: %1 recovered, %2 left alone, %3 failed")
                               .arg(report.recovered.size())
                               .arg(report.leftAlone.size())
                               .arg(report.failed.size()));
    co_return report;
}

// Returns true only when a transcript was saved. Every other way out leaves the file where it is.
QCoro::Task<bool> InterruptedDictationRecovery::recoverOne(const Candidate& candidate, Report& report)
{
    // Read anew for each file, so it holds what the previous file's turn wrote. The same copy is
    // written back after the transcription, which relies on files being handled one at a time.
    QJsonObject ledger = readRecoveryLedger(m_dependencies.ledgerPath);
    QJsonObject entry = ledger.value(candidate.name).toObject();
    const int attempts = entry.value(attemptsKey).toInt();
    // With a maximum of 2, a count of 0 or 1 goes on and a count of 2 stops.
    if (entry.value(givenUpKey).toBool() || attempts >= maximumAttempts) {
        // The first launch past the limit logs, marks and reports the file; later launches find
        // the mark and pass over it silently.
        if (!entry.value(givenUpKey).toBool()) {
            recoveryLog().warning(
                QStringLiteral("Leaving %1 alone: it was tried %2 times").arg(candidate.name).arg(attempts));
            giveUpOnRecording(ledger, candidate.name);
            writeRecoveryLedger(m_dependencies.ledgerPath, ledger);
            report.leftAlone.append(candidate.name);
        }
        co_return false;
    }

    // Has to come before the length check and the new record, which take duration, sample rate and
    // channels from its result.
    const RecordingHeaderRepair::Result header = RecordingHeaderRepair::repair(candidate.path);
    if (header.outcome == RecordingHeaderRepair::Outcome::unreadable || header.duration() < minimumDuration) {
        recoveryLog().warning(header.outcome == RecordingHeaderRepair::Outcome::unreadable
                ? QStringLiteral("Leaving %1 alone: it is not a readable recording").arg(candidate.name)
                : QStringLiteral("Leaving %1 alone: %2 s is too short to transcribe")
                      .arg(candidate.name)
                      .arg(header.duration(), 0, 'f', 2));
        giveUpOnRecording(ledger, candidate.name);
        writeRecoveryLedger(m_dependencies.ledgerPath, ledger);
        report.leftAlone.append(candidate.name);
        co_return false;
    }
    if (header.outcome == RecordingHeaderRepair::Outcome::repaired)
        recoveryLog().info(
            QStringLiteral("Repaired the header of %1 (%2 s)").arg(candidate.name).arg(header.duration(), 0, 'f', 2));
    // Counted before the work: a recording that brings the process down is not tried at every launch.
    entry.insert(attemptsKey, attempts + 1);
    // The count is on disk before the transcription: a first crash leaves 1, a second leaves 2,
    // and the third launch gives up.
    ledger.insert(candidate.name, entry);
    writeRecoveryLedger(m_dependencies.ledgerPath, ledger);

    const bool meeting = QFileInfo(RecordingStemFiles::directoryPath(candidate.path)).isDir();
    // A meeting without a meeting mode takes the dictation mode. If that is missing too, the empty
    // mode is turned into an ordinary failure inside the try below.
    Mode mode = meeting && m_dependencies.meetingMode ? m_dependencies.meetingMode() : nullptr;
    if (!mode && m_dependencies.dictationMode)
        mode = m_dependencies.dictationMode();
    store::ModelContext& context = m_dependencies.context;
    std::shared_ptr<AudioRecording> recording = candidate.existing;
    if (!recording) {
        // The bit rate is worked out in 64 bits from the first factor on: 16000 Hz, 1 channel and
        // 16 bits give 256000 bits per second.
        recording = AudioRecording::make({.filename = candidate.name,
            .filePath = candidate.path,
            .duration = header.duration(),
            .fileSize = QFileInfo(candidate.path).size(),
            .sampleRate = double(header.sampleRate),
            .bitRate = qint64(header.sampleRate) * header.channels * header.bitsPerSample,
            .numberOfChannels = header.channels,
            .audioFormat = QStringLiteral("wav")});
        // The file's last change stands for the time of dictation; the transcript takes its date
        // from here further down.
        recording->setDateCreated(candidate.modifiedAt);
        recording->setDateModified(candidate.modifiedAt);
        context.insert(recording);
    } else {
        // What the cut-off run left half made gives way to the new transcript.
        for (const std::shared_ptr<Transcript>& stale : recording->transcripts())
            context.remove(stale);
        // The stored length may date from before the header was repaired.
        recording->setDuration(header.duration());
        recording->updateFileMetadata();
    }
    recoveryLog().info(QStringLiteral("Recovering the interrupted dictation %1 (%2 s%3)")
                           .arg(candidate.name)
                           .arg(header.duration(), 0, 'f', 2)
                           .arg(meeting ? QStringLiteral(", a meeting") : QString()));

    const std::shared_ptr<bool> alive = m_alive;
    std::shared_ptr<Transcript> transcript;
    QString failure;
    // Both kinds of exception end as text in `failure`, so that a missing mode, a failed route and
    // a null transcript share one path below.
    try {
        if (!mode)
            throw std::runtime_error("no transcription mode");
        QCoro::Task<std::shared_ptr<Transcript>> transcribing
            = m_dependencies.transcriber.transcribeDictationAudio(recording, mode, std::nullopt, {});
        transcript = co_await std::move(transcribing);
    } catch (const Error& error) {
        failure = error.errorDescription();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // The attempt stays counted in the ledger, so a later launch knows of it.
    if (!*alive)
        co_return false;

    const QDateTime now = m_dependencies.clock();
    if (!transcript || !failure.isEmpty()) {
        // A transcript the route saved as failed stays, marked, where the user can transcribe it again; the file
        // is tried again at a later launch only while no record refers to it.
        recoveryLog().error(
            QStringLiteral("Could not transcribe the interrupted dictation %1: %2").arg(candidate.name, failure));
        for (const std::shared_ptr<Transcript>& made : recording->transcripts())
            made->setRecoveredAt(now);
        // A record without transcripts reads as settled in candidates(), so leaving the new one
        // behind would keep the file from its next attempt.
        if (recording->transcripts().isEmpty() && !candidate.existing)
            context.remove(recording);
        try {
            context.save();
        } catch (const Error& error) {
            recoveryLog().error(QStringLiteral("Could not save after a failed recovery: ") + error.errorDescription());
        }
        // The ledger is left as it was written before the attempt, so the failure has used up one
        // try.
        report.failed.append(candidate.name);
        co_return false;
    }

    if (unicode::trimmed(transcript->finalText()).isEmpty()) {
        recoveryLog().info(QStringLiteral("Leaving %1 alone: it holds no words").arg(candidate.name));
        context.remove(transcript);
        // A record that was there before this run is kept; only one made above is taken out.
        if (!candidate.existing)
            context.remove(recording);
        try {
            context.save();
        } catch (const Error& error) {
            recoveryLog().error(QStringLiteral("Could not save after an empty recovery: ") + error.errorDescription());
        }
        // Given up at once, whatever attempts remain.
        giveUpOnRecording(ledger, candidate.name);
        writeRecoveryLedger(m_dependencies.ledgerPath, ledger);
        report.leftAlone.append(candidate.name);
        co_return false;
    }

    // The text as the dictation would have delivered it.
    if (m_dependencies.applyReplacements) {
        const QString replaced = m_dependencies.applyReplacements(transcript->finalText(), context);
        // The result goes to the processed text if there is one, otherwise to the plain text, and
        // the other field stays untouched.
        if (transcript->processedText())
            transcript->setProcessedText(replaced);
        else
            transcript->setText(replaced);
    }
    transcript->setRecoveredAt(now);
    // Where the dictation happened in time, not when it was recovered.
    transcript->setCreatedAt(recording->dateCreated());
    try {
        context.save();
    } catch (const Error& error) {
        recoveryLog().error(QStringLiteral("Could not save the recovered dictation %1: %2")
                                .arg(candidate.name, error.errorDescription()));
        // Undoes the changes to these two objects after the failed save; the counted attempt
        // remains in the ledger.
        context.rollback({transcript, recording});
        report.failed.append(candidate.name);
        co_return false;
    }
    // Comes after the save on purpose: cleared earlier, a save that failed would also lose the
    // count. From now on the saved transcript is what rules the file out.
    ledger.remove(candidate.name);
    writeRecoveryLedger(m_dependencies.ledgerPath, ledger);
    recoveryLog().info(QStringLiteral("Recovered the interrupted dictation %1 (%2 chars)")
                           .arg(candidate.name)
                           .arg(transcript->finalText().size()));
    report.recovered.append(candidate.name);
    co_return true;
}

} // namespace orvix

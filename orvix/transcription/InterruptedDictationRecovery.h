#pragma once

#include "transcription/TranscriptionContext.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace orvix {

class TranscriptionMode;
namespace store {
class ModelContext;
}

// The dictations a crash or a kill cut off. The recorder keeps its file current as it writes, but the recording's
// and the transcript's records are saved only once the transcript is made: a process that dies before that leaves
// a WAV in the recordings folder that no record refers to, or whose record holds only a transcript still pending or
// processing (a recording record without any transcript is the user's, who deleted them). At launch each such file
// (named as the recorder names them, older than this launch) has its header repaired, is transcribed through the
// route the user's mode gives, and is saved as a transcript marked recovered; nothing is pasted. One that cannot be
// transcribed (unreadable, too short, no words) is left where it is with a log line; the ledger beside the recordings
// counts every attempt before it starts, so a file that fails (or brings the process down) is tried a bounded number of
// times, never at every launch for ever.
class InterruptedDictationRecovery {
public:
    using Mode = std::shared_ptr<TranscriptionMode>;

    struct Dependencies {
        QString recordingsDirectory;
        // The attempts made, as JSON; made when first needed.
        QString ledgerPath;
        store::ModelContext& context;
        Transcriber& transcriber;
        // The mode a dictation would take now, and the meeting mode for a recording with system audio (its stems
        // folder beside it); either may be empty, the meeting falling back to the dictation's.
        std::function<Mode()> dictationMode;
        std::function<Mode()> meetingMode;
        // The user's text replacements, applied to a recovered transcript as to any dictation's; none when empty.
        std::function<QString(const QString&, store::ModelContext&)> applyReplacements;
        // Told once per launch that found any: title and message.
        std::function<void(const QString&, const QString&)> notify;
        // Files written since are this run's own.
        QDateTime launchedAt;
        std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };
    };

    // A file is tried at most this many times across launches.
    static constexpr int maximumAttempts = 2;
    // Shorter than a dictation the recorder keeps: nothing to transcribe.
    static constexpr double minimumDuration = 1.0;

    struct Report {
        QStringList recovered; // file names, saved as recovered transcripts
        QStringList leftAlone; // file names given up on: unreadable, too short, no words, out of attempts
        QStringList failed; // file names whose transcription failed this time; tried again while attempts remain
    };

    explicit InterruptedDictationRecovery(Dependencies dependencies);
    // A recovery under way stops at its next step; what it saved stays.
    ~InterruptedDictationRecovery();
    InterruptedDictationRecovery(const InterruptedDictationRecovery&) = delete;
    InterruptedDictationRecovery& operator=(const InterruptedDictationRecovery&) = delete;

    // Whether `fileName` is one the recorder makes ("Recording_2026-01-31_09-05-00.wav", "…_1.wav").
    static bool isRecorderFileName(const QString& fileName);

    QCoro::Task<Report> recover();

    static QString notificationTitle();
    static QString notificationMessage(int count);

private:
    struct Candidate;
    QList<Candidate> candidates();
    QCoro::Task<bool> recoverOne(const Candidate& candidate, Report& report);

    Dependencies m_dependencies;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orvix

#pragma once

#include "intake/URLSummarizationService.h"
#include "logging/AppLogger.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace orvix {

class SummarizationResult;
class Transcript;
namespace store {
class ModelContext;
} // namespace store

// Summarizes a stored link transcript again with the summarizer's settings of the moment, so a newly chosen
// summary length takes effect, and streams the new summary into the summary shown for it. The source is neither
// fetched nor transcribed again: the transcript's stored text is the input. One run at a time per transcript;
// a run that has started always writes its outcome onto the transcript, even when its panel has closed.
// Reached from QML as `App.summaryRegeneration`. Lives on the main thread.
class SummaryRegeneration : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the library's assembly")
    // The ids (text) of the transcripts being summarized again now.
    Q_PROPERTY(QStringList runningTranscriptIds READ runningTranscriptIds NOTIFY runningChanged)
public:
    using UpdateHandler = URLSummarizationService::UpdateHandler;
    // The summarizer's re-run of one stored transcript (`URLSummarizationService::resummarize` in the app).
    using Resummarize = std::function<QCoro::Task<std::shared_ptr<Transcript>>(
        std::shared_ptr<Transcript> transcript, store::ModelContext& context, UpdateHandler onUpdate)>;

    struct Dependencies {
        store::ModelContext& context;
        Resummarize resummarize;
    };

    explicit SummaryRegeneration(Dependencies dependencies, QObject* parent = nullptr);
    ~SummaryRegeneration() override;

    // What a shown summary reads after a failed run: this text, then the failure's own description.
    static QString failurePrefix();

    // For a summary panel's result (a `SummarizationResult`): finds its stored transcript, clears the summary
    // and marks it not final, then streams the new one into it; a failure replaces it with the failure text,
    // marked final. False, with nothing changed, when the result is none, its transcript is not stored (or
    // cannot be read), or that transcript is being summarized again already.
    Q_INVOKABLE bool summarizeStoredTranscript(QObject* result);
    // The same for a transcript by its id (text), with no summary shown: the outcome goes onto the transcript.
    Q_INVOKABLE bool summarizeTranscript(const QString& transcriptId);
    // Whether the result's transcript (or the transcript of that id) is being summarized again now.
    Q_INVOKABLE bool isResummarizing(QObject* result) const;
    Q_INVOKABLE bool isTranscriptResummarizing(const QString& transcriptId) const;

    QStringList runningTranscriptIds() const;
    // The run of that transcript, for a caller that awaits its end (tests); a finished one once it has ended.
    QCoro::Task<void> takeRun(const QUuid& transcriptId);

signals:
    void runningChanged();
    // A run ended: `succeeded` false when it failed (the shown summary then holds the failure text).
    void finished(const QString& transcriptId, bool succeeded);

private:
    std::shared_ptr<Transcript> storedTranscript(const QUuid& id) const;
    bool start(std::shared_ptr<Transcript> transcript, SummarizationResult* result);
    QCoro::Task<void> run(std::shared_ptr<Transcript> transcript, QPointer<SummarizationResult> result);

    Dependencies m_deps;
    QSet<QUuid> m_running;
    std::map<QUuid, QCoro::Task<void>> m_runs;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    Logger m_log{QStringLiteral("SummaryRegeneration")};
};

} // namespace orvix

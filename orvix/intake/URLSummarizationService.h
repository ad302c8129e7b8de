#pragma once

#include "Error.h"
#include "ingestion/MediaIngestionResult.h"
#include "logging/AppLogger.h"
#include "routing/LLMRoutingRecords.h"
#include "transcription/TranscriptionContext.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class Settings;
class ToolDefinition;
class Transcript;
class TranscriptionMode;
namespace store {
class ModelContext;
} // namespace store

// One report of a running link summary: the whole summary so far, never a single piece.
struct SummarizationStreamUpdate {
    QString summary;
    QUuid transcriptId;
    qsizetype transcriptWordCount = 0;
    bool isFinal = false;
    bool operator==(const SummarizationStreamUpdate&) const = default;
};

class URLSummarizationError : public Error {
public:
    enum class Kind { noTranscript };
    static URLSummarizationError noTranscript() { return {}; }
    Kind kind() const { return Kind::noTranscript; }
    QString errorDescription() const override { return QStringLiteral("No transcript was produced."); }
};

// The last stage of a link summary: the link's content, already extracted (captions, a document's text, an
// audio file), is saved as a transcript of the summarizer mode, and its summary is streamed from the language
// model, reported as it grows and recorded on the transcript, or the failure's message is. A summary can also
// be made again for a saved transcript with the settings of the moment. Lives on the main thread.
class URLSummarizationService : public QObject {
    Q_OBJECT
public:
    using StateHandler = std::function<void(const TranscriberState&)>;
    using UpdateHandler = std::function<void(const SummarizationStreamUpdate&)>;
    using Mode = std::shared_ptr<TranscriptionMode>;
    using Tool = std::shared_ptr<ToolDefinition>;

    struct Dependencies {
        Settings& settings;
        std::function<QCoro::Task<LLMProcessingStream>(QString, Tool, std::optional<LLMProcessingContext>)>
            processTextStream;
        std::function<QCoro::Task<LLMProcessingResult>(QString, Tool, std::optional<LLMProcessingContext>)> processText;
        // The file import without the mode's post-processing.
        std::function<QCoro::Task<std::shared_ptr<Transcript>>(QString path, Mode mode, store::ModelContext& context,
            TranscriptionContext transcriptionContext, Transcriber::ProgressHandler progress)>
            transcribeAudio;
        std::function<QCoro::Task<std::optional<QString>>(std::shared_ptr<Transcript>)> saveTranscriptionFiles = {};
        std::function<QDateTime()> clock = &QDateTime::currentDateTimeUtc;
    };

    explicit URLSummarizationService(Dependencies dependencies, QObject* parent = nullptr);
    ~URLSummarizationService() override;

    QCoro::Task<std::shared_ptr<Transcript>> summarizeCaptions(CaptionTranscript captions, store::ModelContext& context,
        StateHandler onStateChange = {}, UpdateHandler onUpdate = {});
    QCoro::Task<std::shared_ptr<Transcript>> summarizeDocument(DocumentTranscript document,
        store::ModelContext& context, StateHandler onStateChange = {}, UpdateHandler onUpdate = {});
    QCoro::Task<std::shared_ptr<Transcript>> summarizeAudio(LocalAudioAsset asset, store::ModelContext& context,
        StateHandler onStateChange = {}, UpdateHandler onUpdate = {});
    QCoro::Task<std::shared_ptr<Transcript>> resummarize(
        std::shared_ptr<Transcript> transcript, store::ModelContext& context, UpdateHandler onUpdate = {});

    // "Title: …", "Source URL: …", "Description: …", "Author: …", "Published: …", one a line; blank values left out.
    static QString sourceContextHeader(const std::optional<QString>& title, const std::optional<QString>& description,
        const std::optional<QString>& author, const std::optional<QDateTime>& publishDate, const QUrl& sourceURL);

    // What one summary step gave.
    struct SummaryOutcome {
        QString summary;
        qint64 llmDurationMs = 0;
        QString prompt;
        QString modelId;
        std::optional<QString> providerId;
        // The failure that cut the stream after some text came.
        std::exception_ptr interruption;
    };

private:
    Tool summaryTool(const Mode& mode) const;
    QCoro::Task<std::shared_ptr<Transcript>> summarizeText(QString text, std::optional<double> duration,
        std::optional<QString> title, QString header, QUrl sourceURL, QString sttProviderId, QString sttModelId,
        store::ModelContext& context, StateHandler onStateChange, UpdateHandler onUpdate);
    QCoro::Task<std::shared_ptr<Transcript>> runSummary(std::shared_ptr<Transcript> transcript, Tool tool,
        store::ModelContext& context, UpdateHandler onUpdate, bool writeFiles);
    QCoro::Task<SummaryOutcome> streamSummary(QString text, Tool tool, LLMProcessingContext llmContext,
        QUuid transcriptId, qsizetype words, UpdateHandler onUpdate);

    // Expires with the service: a summary whose service went while it waited (the application quit during a
    // save of its files, say) ends with a CancellationError instead of touching the service or the store.
    std::shared_ptr<const int> m_lifetime = std::make_shared<const int>(0);
    Dependencies m_dependencies;
    Logger m_log{QStringLiteral("URLSummarizationService")};
};

} // namespace orvix

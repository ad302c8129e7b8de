/*
 * Wires link summaries together: ingestion, summarizing, saving, notices and panels become one set
 * of callables, which both the coordinator and the sheet are given. A link handed to the provider
 * goes through its summarize callback to the coordinator. Ingested content is passed to a
 * different call of the summary service depending on its kind, and results reach the panels
 * through presentResult.
 */
#include "intake/LinkSummaryScreens.h"

#include "ingestion/MediaIngestionService.h"
#include "intake/LinkSummaryRules.h"
#include "intake/URLSummarizationService.h"
#include "library/RecordSaver.h"
#include "transcripts/Transcript.h"

#include <variant>

namespace orvix {

namespace {

// Not a coroutine itself: it returns the service's task directly, and moves the item only in the
// branch that matches what the variant holds.
QCoro::Task<std::shared_ptr<Transcript>> summarizeIngested(URLSummarizationService& summaries,
    store::ModelContext& context, MediaIngestionResult item, URLSummarizationService::StateHandler onState,
    URLSummarizationService::UpdateHandler onUpdate)
{
    if (auto* captions = std::get_if<CaptionTranscript>(&item))
        return summaries.summarizeCaptions(std::move(*captions), context, std::move(onState), std::move(onUpdate));
    if (auto* document = std::get_if<DocumentTranscript>(&item))
        return summaries.summarizeDocument(std::move(*document), context, std::move(onState), std::move(onUpdate));
    // What is left must be audio; std::get throws std::bad_variant_access for any other
    // alternative.
    return summaries.summarizeAudio(
        std::get<LocalAudioAsset>(std::move(item)), context, std::move(onState), std::move(onUpdate));
}

} // namespace

// Members are built in the order the struct declares them, so the panels and services exist before
// the coordinator and the sheet are given them. The lambdas refer to the objects behind the
// dependencies' references, not to the parameter, so those objects must outlive this struct while
// the parameter may go.
LinkSummaryScreens::LinkSummaryScreens(Dependencies deps)
    : panels(deps.appState, deps.settings, std::move(deps.panels))
    , services{
          .fetchPodcastFeed
          = [&ingestion = deps.ingestion](
                QUrl url, CancellationToken token) { return ingestion.fetchPodcastFeed(std::move(url), token); },
          .ingestMedia
          = [&ingestion = deps.ingestion](QUrl url, MediaIngestionProgressHandler progress,
                CancellationToken token) { return ingestion.ingestMedia(std::move(url), std::move(progress), token); },
          .summarize =
              [&summaries = deps.summaries, &context = deps.context](MediaIngestionResult item,
                  URLSummarizationService::StateHandler onState, URLSummarizationService::UpdateHandler onUpdate) {
                  return summarizeIngested(
                      summaries, context, std::move(item), std::move(onState), std::move(onUpdate));
              },
          .saveTranscript
          = [&saver = deps.saver](const std::shared_ptr<Transcript>& transcript) { return saver.save(transcript); },
          .notifications = deps.notifications,
          .appState = deps.appState,
          .presentResult = [this](SummarizationResult* result, bool activate) { panels.present(result, activate); },
          .reportFailure = &LinkSummaryRules::reportFailure,
      }
    , coordinator(services)
    , sheet({.services = services,
          .prewarm = [&ingestion = deps.ingestion] { return ingestion.prewarmSummarizationDependencies(); }})
    , summarizerSettings(
          {.settings = deps.settings, .models = std::move(deps.models), .modelInUse = std::move(deps.modelInUse)})
    , provider({.pasteboard = deps.pasteboard,
          .appState = deps.appState,
          .isMainWindowVisible = std::move(deps.isMainWindowVisible),
          .summarize = [this](const QUrl& url) { coordinator.summarize(url, false); }})
    , bus(provider)
{
}

} // namespace orvix

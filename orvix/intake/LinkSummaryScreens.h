#pragma once

#include "intake/LinkSummaryCoordinator.h"
#include "intake/LinkSummaryRun.h"
#include "intake/SummarizationResultPanelCoordinator.h"
#include "intake/SummarizationServiceProvider.h"
#include "intake/SummarizerSettingsModel.h"
#include "intake/URLSummarizationSheetModel.h"

#include <functional>

namespace orvix {

class MediaIngestionService;
class RecordSaver;
class URLSummarizationService;
namespace store {
class ModelContext;
}

// Link summaries as the application shows them: the result panels, the runs' services, the coordinator of links
// handed over from outside, the "Summarize a Link" sheet (`App.linkSummarySheet`), the summarizer settings
// (`App.summarizerSettings`), and the D-Bus entry over the selection. Made by the composition root into
// `LibraryServices::linkSummaries`, once the summary panel's content can be made.
struct LinkSummaryScreens {
    struct Dependencies {
        Settings& settings;
        AppState& appState;
        PanelNotificationManager& notifications;
        Pasteboard& pasteboard;
        MediaIngestionService& ingestion;
        URLSummarizationService& summaries;
        store::ModelContext& context;
        RecordSaver& saver;
        SummarizationResultPanelCoordinator::Options panels;
        std::function<QList<AIModel>(AIModelType)> models;
        std::function<ModelInUse(AIModelType, const ModelConfig&)> modelInUse;
        std::function<bool()> isMainWindowVisible;
    };

    explicit LinkSummaryScreens(Dependencies dependencies);
    LinkSummaryScreens(const LinkSummaryScreens&) = delete;
    LinkSummaryScreens& operator=(const LinkSummaryScreens&) = delete;

    SummarizationResultPanelCoordinator panels;
    LinkSummaryServices services;
    LinkSummaryCoordinator coordinator;
    URLSummarizationSheetModel sheet;
    SummarizerSettingsModel summarizerSettings;
    SummarizationServiceProvider provider;
    SummarizerBusService bus;
};

} // namespace orvix

/*
 * Wires the screens' shared models to the services behind them, almost wholly in one initializer
 * list. Several models get small callbacks: a queued file goes from the files model to the file
 * transcription service, and a link's text from the summarizer to the language-model router.
 * Failures reported on the shared channel show as panel notifications. The callbacks keep
 * references into the platform's and the shell's objects and bare pointers from the configuration,
 * so what these point to has to outlive the callbacks.
 */
#include "library/LibraryServices.h"

#include "ActiveApplicationMonitor.h"
#include "FileDialogs.h"
#include "KeySynthesizer.h"
#include "files/FileTranscriptionService.h"
#include "files/TranscriptionFileManager.h"
#include "home/HomeScreens.h"
#include "intake/FileIntake.h"
#include "intake/LinkSummaryScreens.h"
#include "meetings/MeetingPages.h"
#include "meetings/MeetingsViewModel.h"
#include "modes/ModeEditors.h"
#include "routing/LLMRoutingService.h"
#include "shell/AppConfig.h"
#include "shell/ShellServices.h"
#include "store/ModelContainer.h"
#include "transcription/TranscriptionService.h"
#include "transcripts/TranscriptsLibraryModel.h"

#include <QCoreApplication>

namespace orvix {

// Members are built in the header's declaration order, whatever the order written here: errors
// comes first because saver is handed it, and feedbackSession precedes feedback likewise. settings
// is built before localModelInstaller, yet its startDownload callback uses that installer, so the
// callback may run only once construction has finished. fileTranscription and llmRouting are
// called through without a null check and have to be set before a file or link is processed.
LibraryServices::LibraryServices(const Platform& platform, ShellServices& shell, const Configuration& configuration)
    : errors([&panels = shell.panelNotifications](
                 const QString& title, const QString& message) { panels.showError(title, message); })
    , saver(platform.modelContainer.get().mainContext(), errors)
    , feedback(feedbackSession, configuration.feedback)
    , fileTranscription(FileTranscriptionViewModel::Dependencies{.settings = platform.settings.get(),
          .context = platform.modelContainer.get().mainContext(),
          .transcribe
          = [service = configuration.fileTranscription, &context = platform.modelContainer.get().mainContext()](
                QString path, std::shared_ptr<TranscriptionMode> mode,
                FileTranscriptionQueue::ProgressHandler progress) -> QCoro::Task<std::shared_ptr<Transcript>> {
              // This lambda is no coroutine: it returns the service's own task, which therefore
              // does not depend on the closure staying alive. Queued files have no transcription
              // context, hence nullopt.
              return service->transcribeFile(
                  std::move(path), std::move(mode), context, std::nullopt, std::move(progress));
          },
          .chooseFiles = [&dialogs = platform.fileDialogs.get()]() -> QCoro::Task<QStringList> {
              return dialogs.chooseFiles({.title = QObject::tr("Transcribe Files"),
                  .nameFilter = FileIntake::nameFilter(),
                  .purpose = FileDialogs::Purpose::openFiles});
          },
          .chooseFolder = platform.chooseFolder,
          .openTranscript =
              [&shell](const QUuid& id) {
                  // The id is set before the screen opens, so whatever the navigation sets off
                  // already finds the transcript selected.
                  shell.appState.setSelectedTranscriptId(id);
                  shell.navigator.open(NavigationItem::transcripts);
              }})
    , summaries(URLSummarizationService::Dependencies{.settings = platform.settings.get(),
          .processTextStream =
              [router = configuration.llmRouting](
                  QString text, URLSummarizationService::Tool tool, std::optional<LLMProcessingContext> context) {
                  return router->processTextStream(std::move(text), std::move(tool), std::move(context));
              },
          .processText =
              [router = configuration.llmRouting](
                  QString text, URLSummarizationService::Tool tool, std::optional<LLMProcessingContext> context) {
                  return router->processText(std::move(text), std::move(tool), std::move(context));
              },
          .transcribeAudio =
              [service = configuration.fileTranscription](QString path, URLSummarizationService::Mode mode,
                  store::ModelContext& context, TranscriptionContext transcriptionContext,
                  Transcriber::ProgressHandler progress) {
                  // Unlike the files queue's call, this one uses the model context passed with
                  // each call, hands on a transcription context and sets the last argument
                  // explicitly.
                  return service->transcribeFile(std::move(path), std::move(mode), context,
                      std::move(transcriptionContext), std::move(progress), false);
              },
          .saveTranscriptionFiles =
              [files = configuration.transcriptFiles](std::shared_ptr<Transcript> transcript) {
                  return files->saveTranscriptionFiles(std::move(transcript), false);
              }})
    , meetingSettings(platform.settings.get(), platform.installedApplications.get())
    , settings({.settings = platform.settings,
          .input = platform.globalInput,
          .grabber = platform.keyboardGrabber,
          .toasts = shell.toasts,
          .launchAtLogin = platform.launchAtLogin,
          .updater = platform.updater,
          .feedback = feedback,
          .urlOpener = platform.urlOpener,
          .inputDevices = shell.inputDevices,
          .appVersion = QCoreApplication::applicationVersion(),
          .documentationHost = AppConfig::documentationHost(),
          .desktopSupport = platform.desktopSupport,
          .keyboardConsent = platform.keys.get().consent(),
          .shortcutsConsent = platform.globalInput.get().shortcutsConsent(),
          .focusedWindow = platform.applications.get().focusedWindowSource(),
          .onDeviceModel =
              [service = configuration.transcription] {
                  // An unset transcription service gives an empty optional, so the settings can be
                  // built without one.
                  return service ? service->chosenOnDeviceModel() : std::optional<LocalTranscriptionModelId>();
              },
          .languageStandIn =
              [service = configuration.transcription](const QString& language) {
                  return service ? service->multilingualStandIn(language) : std::optional<LocalTranscriptionModelId>();
              },
          .startDownload = [this](LocalTranscriptionModelId id) { localModelInstaller.download(id.rawValue()); }})
    , summaryRegeneration({.context = platform.modelContainer.get().mainContext(),
          .resummarize =
              [this](std::shared_ptr<Transcript> transcript, store::ModelContext& context,
                  URLSummarizationService::UpdateHandler onUpdate) {
                  // Runs on the same summarizer that serves new links; it is declared earlier, so
                  // it is destroyed after this callback's owner.
                  return summaries.resummarize(std::move(transcript), context, std::move(onUpdate));
              }})
    , localModelInstaller(
          platform.localModels.get(),
          [&dialogs = platform.fileDialogs.get()](QString title) -> QCoro::Task<std::optional<QString>> {
              return dialogs.chooseFolder({.title = std::move(title), .purpose = FileDialogs::Purpose::modelFolder});
          },
          [this](QString title, QString message) { errors.report(title, message); })
{
}

// Defined here because the header only forward-declares types it holds by unique_ptr, such as
// HomeScreens and ModeEditors; deleting them needs the full types, so their includes above have to
// stay.
LibraryServices::~LibraryServices() = default;

} // namespace orvix

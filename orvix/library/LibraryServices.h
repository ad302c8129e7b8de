#pragma once

#include "dictation/DelayScheduler.h"
#include "intake/FileTranscriptionViewModel.h"
#include "intake/URLSummarizationService.h"
#include "library/ErrorChannel.h"
#include "library/RecordSaver.h"
#include "logging/TelegramFeedbackService.h"
#include "meetings/MeetingSettingsTemplatesHost.h"
#include "settings/LocalModelInstaller.h"
#include "settings/SettingsWindowModel.h"
#include "shell/Platform.h"

#include "assistant/AssistantScreens.h"

#include "writing/SummaryRegeneration.h"
#include "writing/WritingTools.h"

#include <QNetworkAccessManager>

#include <memory>

namespace orvix {

class FileTranscriptionService;
class TranscriptionService;
class LLMRoutingService;
class TranscriptionFileManager;
struct ShellServices;
class TranscriptsLibraryModel;
class MeetingPages;
class MeetingsViewModel;
struct HomeScreens;
struct LinkSummaryScreens;
class ModeEditors;

// The screens' assembly, the sixth: what the library's screens share, made from the platform and the shell's
// assembly in this order and gone in the reverse order. Screens report failures on `errors` and save the
// store's records through `saver`; the feedback page sends through `feedback`. Each screen's view model joins as
// one member below them, and reaches QML through one property of the `App` singleton.
struct LibraryServices {
    struct Configuration {
        // The bot and channel feedback goes to; the launch takes them from its environment, never from the build.
        TelegramFeedbackService::Configuration feedback{};
        // File and link intake: the application's file import, which the files screen's queue feeds.
        FileTranscriptionService* fileTranscription = nullptr;
        // Link summaries: the language-model router and the transcript files.
        LLMRoutingService* llmRouting = nullptr;
        TranscriptionFileManager* transcriptFiles = nullptr;
        // The transcription service: which on-device model speech reaches, for the language picker.
        TranscriptionService* transcription = nullptr;
    };

    LibraryServices(const Platform& platform, ShellServices& shell, const Configuration& configuration);
    LibraryServices(const LibraryServices&) = delete;
    LibraryServices& operator=(const LibraryServices&) = delete;

    // A panel notification for now.
    ErrorChannel errors;
    RecordSaver saver;
    QNetworkAccessManager feedbackSession;
    TelegramFeedbackService feedback;
    // The Transcribe Files screen's model (`App.fileTranscription`): its queue, intake and automatic folders.
    FileTranscriptionViewModel fileTranscription;
    // Saves a link's content as a summarizer transcript and streams its summary.
    URLSummarizationService summaries;

    // The assistant's workspace and transcript chats; made by the composition root, which holds what they ask.
    std::unique_ptr<AssistantScreens> assistant;
    // The transcripts library and the page it opens (App.transcripts); made by the composition root once the
    // search and the transcript files exist. Its waits (the editor's prewarm, the sidebar's collapse) go
    // through the scheduler.
    TimerDelayScheduler transcriptsScheduler;
    std::unique_ptr<TranscriptsLibraryModel> transcripts;
    // The meeting pages the meetings screen pushes (App.meetingPages); made with the transcripts library, whose
    // page's pieces they show.
    std::unique_ptr<MeetingPages> meetingPages;
    // The meetings screen (App.meetings): its list, search and type filter, the Start/Stop button over the
    // dictation orchestrator and the rows' notes regeneration; made by the composition root once dictation, the
    // search and the meeting notes exist.
    std::unique_ptr<MeetingsViewModel> meetings;

    // Home, Vocabulary and the retranscribe sheet: made by the composition root once dictation, transcription
    // and the files exist.
    std::unique_ptr<HomeScreens> home;

    ~LibraryServices();
    // The meeting types and meeting detection of the meeting settings page (App.meetingSettings).
    MeetingSettingsTemplatesHost meetingSettings;

    // The settings screen's view models (App.settings).
    SettingsWindowModel settings;

    // The summary panel's "Summarize": a stored link transcript summarized again (App.summaryRegeneration).
    SummaryRegeneration summaryRegeneration;
    // The writing tools (App.writingTools); made by the composition root with the dictation's context and paste.
    std::unique_ptr<WritingTools> writingTools;
    // Starts and removes the on-device models for every download button (App.localModelInstaller).
    LocalModelInstaller localModelInstaller;
    // Link summaries: the sheet, the summarizer settings, the result panels and the entry from outside; made by
    // the composition root once the summary panel's content can be made.
    std::unique_ptr<LinkSummaryScreens> linkSummaries;

    // The create-mode form and the mode editor (App.modeEditors): made by the composition root once the
    // shortcuts, the files and the model catalogue exist.
    std::unique_ptr<ModeEditors> modeEditors;
};

} // namespace orvix

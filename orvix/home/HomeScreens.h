#pragma once

#include "home/HomeViewModel.h"
#include "home/Retranscription.h"
#include "home/VocabularyViewModel.h"
#include "transcripts/RetranscribeSheetModel.h"

namespace orvix {

class AppState;
class Navigator;
class RecordSaver;
namespace store {
class ModelContext;
}

// Home's and Vocabulary's view models and the retranscription they share, made by the composition root once
// the dictation, transcription and files exist, from the main context and the screens' save function.
struct HomeScreens {
    struct Dependencies {
        store::ModelContext& context;
        RecordSaver& saver;
        AppState& appState;
        Navigator& navigator;
        Retranscriber::Perform retranscribe;
        Retranscriber::CompletionCommand runCompletionCommand;
        Settings& settings;
        ToastManager& toasts;
        Pasteboard& pasteboard;
        UnifiedPermissionsManager* permissions;
        std::function<std::shared_ptr<TranscriptionMode>()> activeMode;
        std::function<void(std::shared_ptr<TranscriptionMode>)> activateMode;
        std::function<void(QString path)> removeTranscriptFile;
        std::function<std::optional<QString>(const QString& title, const QString& message)> chooseFolder;
        std::function<QString(const QUuid& transcriptId)> processingActivity = {};
    };

    explicit HomeScreens(Dependencies dependencies);
    HomeScreens(const HomeScreens&) = delete;
    HomeScreens& operator=(const HomeScreens&) = delete;

    Retranscriber retranscriber;
    RetranscriptionLauncher retranscription;
    VocabularyViewModel vocabulary;
    HomeViewModel home;
};

} // namespace orvix

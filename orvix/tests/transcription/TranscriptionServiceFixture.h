/*
 * Builds a complete transcription service for a test from real settings, store and provider code,
 * with fakes at the edges: the recogniser, the language model, the HTTP server, the clock and the
 * warm-ups. A test scripts the fakes, stores a mode and a recording through the helpers, runs the
 * service and then reads what the fakes noted. The members are declared in the order they depend
 * on one another, and the service comes last, so it is built after its collaborators and destroyed
 * before them.
 */
#pragma once

#include "local/LocalModelDownloads.h"
#include "modes/TranscriptionMode.h"
#include "providers/OpenAIService.h"
#include "routing/ScriptedPostProcessingLLM.h"
#include "routing/TranscriptPostProcessingService.h"
#include "schema/AppSchema6.h"
#include "settings/Settings.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "speechtotext/DirectTranscriptionService.h"
#include "store/ModelContainer.h"
#include "tests/FakeProviderKeys.h"
#include "transcription/TranscriptionService.h"
#include "transcription/VocabularyService.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"

#include "LoopbackHttpServer.h"
#include "TestSupport.h"

#include <QFile>
#include <QNetworkAccessManager>

#include <memory>

namespace orvix::test {

// An on-device recogniser that answers at once with the text it is given, or fails.
class TranscriptionFakeLocalEngine : public LocalBatchTranscribing {
public:
    // Audio paths in call order. A call is listed before it can fail, so failed calls count too.
    QStringList calls;
    QList<OnDeviceRecognitionOptions> options; // what each call was told
    QList<OnDeviceRecognitionOptions> earlyOptions;
    DirectTranscriptionResult result = DirectTranscriptionResult::make(QStringLiteral("local words"), std::nullopt,
        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    // When set, recognition throws this instead of returning the result; null means success.
    std::exception_ptr failure;

    QCoro::Task<DirectTranscriptionResult> transcribe(
        QString audioPath, LocalTranscriptionModelId, bool, OnDeviceRecognitionOptions told = {}) override
    {
        calls.append(audioPath);
        options.append(told);
        // Thrown inside the coroutine, so the caller meets it on awaiting the task, not at the
        // call itself.
        if (failure)
            std::rethrow_exception(failure);
        co_return result;
    }
    // Records what an early recognition would be told; begins none.
    std::shared_ptr<EarlyOnDeviceRecognition> beginEarlyRecognition(
        LocalTranscriptionModelId, OnDeviceRecognitionOptions told = {}) override
    {
        earlyOptions.append(std::move(told));
        return nullptr;
    }
    QCoro::Task<DirectTranscriptionResult> transcribeMeetingRecording(QString microphoneAudioPath, QString,
        LocalTranscriptionModelId modelId, bool diarize, OnDeviceRecognitionOptions told = {}) override
    {
        // The second path is dropped: a meeting is listed in calls by its microphone file alone,
        // and gets the same result or failure as any other call.
        return transcribe(microphoneAudioPath, modelId, diarize, std::move(told));
    }
};

// A transcription service over a real store file, a loopback OpenAI, a scripted recogniser, the
// post-processing service over a scripted language model, an injected clock and counted warm-ups.
struct TranscriptionServiceFixture {
    // Declared first because the store file and the recordings live in it, so it is also destroyed
    // last.
    TempDir dir;
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloudStore;
    Settings settings{defaults, cloudStore};
    store::ModelContainer container{
        AppSchema6::versioned(), store::ModelConfiguration::file(dir.filePath(QStringLiteral("store.sqlite")))};
    store::ModelContext& context = container.mainContext();
    VocabularyService vocabulary{context};
    FakeProviderKeys keys;
    QNetworkAccessManager network;
    LoopbackHttpServer provider;
    // Asks the loopback server for its address while being constructed, so the server has to be
    // declared above it.
    OpenAIService openAI{provider.url().toString(), AIProvider::Configurable::openai, keys, network};
    DirectTranscriptionService direct{keys, {.openai = &openAI}};
    ScriptedPostProcessingLLM postProcessingModel;
    TranscriptPostProcessingService postProcessing{postProcessingModel, settings};
    TranscriptionFakeLocalEngine engine;
    StaticOnDeviceSpeechModelManager localModels;
    QList<LocalTranscriptionModelId> batchWarmups;
    QList<LocalTranscriptionModelId> streamingWarmups;
    QList<QPair<QString, QString>> panels;
    // Stands still until a test changes it; the service's clock reads it anew at each call.
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    // Its callbacks capture this fixture and write to the members above, which must therefore
    // outlive it.
    std::unique_ptr<TranscriptionService> service;

    // With no base URL the service has no backend. The second hardware flag stands for on-device
    // diarization, which is off unless a test asks for it.
    explicit TranscriptionServiceFixture(QString apiBaseURL = QString(), OnDeviceHardware hardware = {true, false})
    {
        keys.keys.insert(AIProvider::Configurable::openai, QStringLiteral("sk-test"));
        makeService(std::move(apiBaseURL), hardware);
    }

    // The service over this fixture's collaborators, with the backend's when given, and another on-device
    // recogniser in place of the scripted one when given.
    void makeService(QString apiBaseURL, OnDeviceHardware hardware, TranscriptionService::ServerAccess server = {},
        LocalBatchTranscribing* localEngine = nullptr)
    {
        // Replaces any earlier service, so signal connections made to that one do not carry over.
        // The callbacks hold this fixture's address, so the fixture must stay where it was built.
        service = std::make_unique<TranscriptionService>(TranscriptionService::Collaborators{
            .settings = settings,
            .context = context,
            .vocabulary = vocabulary,
            .directTranscription = direct,
            .postProcessing = postProcessing,
            .localEngine = localEngine ? *localEngine : engine,
            .localModels = localModels,
            .batchPrewarm = [this](LocalTranscriptionModelId model) { return countWarmUp(batchWarmups, model); },
            .streamingPrewarm
            = [this](LocalTranscriptionModelId model) { return countWarmUp(streamingWarmups, model); },
            .showError =
                [this](const QString& title, const QString& text) {
                    panels.append({title, text});
                },
            .apiBaseURL = std::move(apiBaseURL),
            .clock = [this] { return now; },
            .hardware = hardware,
            .server = std::move(server),
        });
    }

    // A QCoro task starts running at the call, so a warm-up is counted even if its task is never
    // awaited.
    static QCoro::Task<void> countWarmUp(QList<LocalTranscriptionModelId>& list, LocalTranscriptionModelId model)
    {
        list.append(model);
        co_return;
    }

    void installEnglishModel()
    {
        localModels.update({LocalTranscriptionModelId::pocketSphinxEnglish, QStringLiteral("Parakeet v2"),
            LocalModelInstallState::installed(), std::nullopt, now});
    }

    // A mode whose speech model has this access type (raw, as stored), in the store.
    std::shared_ptr<TranscriptionMode> mode(const QString& accessTypeRaw, QString modelId = QStringLiteral("whisper-1"),
        QString providerId = QStringLiteral("openai"), bool identifySpeakers = false)
    {
        ModelConfig speech;
        speech.modelId = std::move(modelId);
        speech.providerId = std::move(providerId);
        speech.accessTypeRaw = accessTypeRaw;
        auto made = TranscriptionMode::make({.name = QStringLiteral("Custom"),
            .identifySpeakers = identifySpeakers,
            .sttModelConfig = speech,
            .language = QStringLiteral("en")});
        // Inserted without a save of its own; a test that needs a saved store has to save the
        // context.
        context.insert(made);
        return made;
    }
    std::shared_ptr<TranscriptionMode> localMode(bool identifySpeakers = false)
    {
        return mode(QStringLiteral("local"),
            LocalTranscriptionModelId(LocalTranscriptionModelId::pocketSphinxEnglish).rawValue(),
            QStringLiteral("local"), identifySpeakers);
    }

    // A recording in the store over a file of these bytes; no bytes: no file.
    std::shared_ptr<AudioRecording> recording(const std::optional<QByteArray>& bytes, const QString& name = "a.wav")
    {
        // The same name gives the same path: a second a.wav overwrites the first one's file, yet
        // is a separate recording in the store.
        const QString path = dir.filePath(name);
        if (bytes) {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            // The file closes at the end of this block, so the bytes are flushed before the
            // recording is handed out.
            file.write(*bytes);
        }
        auto made = AudioRecording::make({.filename = name, .filePath = path, .audioFormat = QStringLiteral("wav")});
        context.insert(made);
        return made;
    }
    std::shared_ptr<AudioRecording> secondOfAudio(const QString& name = "a.wav")
    {
        // 16000 frames make one second, which the remote routes accept; 15984 are refused as too
        // short.
        return recording(generatedWav(16000), name);
    }
};

} // namespace orvix::test

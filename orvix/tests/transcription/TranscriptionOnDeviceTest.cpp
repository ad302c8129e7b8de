/*
 * Builds the whole OrvixApp on a fake platform and checks what becomes of speech when it has to be
 * recognised on this computer. In all but the last test, the fake's store container, speech
 * engines and model manager are replaced before the app is constructed from the platform. Data
 * then runs from a wav file through an AudioRecording and a TranscriptionMode, both inserted in
 * the store's context, into the TranscriptionService, and comes back as a Transcript whose text is
 * compared with the sentence spoken. Those tests point XDG_DATA_HOME into a temporary folder
 * first, since the models directory is looked up under it. Where the chosen language does not fit
 * the model, the DictationOrchestrator is started as well and the panel notification it leaves is
 * read.
 */
#include "shell/OrvixApp.h"

#include "AwaitWithin.h"
#include "FakePlatform.h"
#include "HubTestModels.h"
#include "SpeechFixtures.h"
#include "SpokenAudio.h"
#include "TestSupport.h"
#include "audio/AudioFileReader.h"
#include "capture/RecordingStemFiles.h"
#include "dictation/DictationOrchestrator.h"
#include "dictation/DictationServices.h"
#include "local/LocalSpeechModelManager.h"
#include "local/PocketSphinxToolkit.h"
#include "localbenchmark/TranscriptAccuracy.h"
#include "modes/TranscriptionMode.h"
#include "notifications/MeetingDetectionPromptView.h"
#include "notifications/PanelNotificationManager.h"
#include "providers/LocalModelPaths.h"
#include "schema/AppSchema6.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsWindowModel.h"
#include "store/ModelContext.h"
#include "transcription/TranscriptionServices.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"
#include "whisper/WhisperSpeechModels.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace orvix;

// A dictation with no backend and no provider key is transcribed on this computer by the application's own
// assembly, whether its mode names the on-device model or leaves the choice to a backend that is not there.
TEST(TranscriptionOnDeviceTest, SpokenDictationsBecomeSavedTranscriptsWithoutABackend)
{
    // Declared first and so destroyed last: the store, the manager and the app below are gone
    // before the folder that holds their files.
    test::TempDir dir;
    const QByteArray previousData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
    const QString sentence = QStringLiteral("the weather is nice today and we will go for a walk in the park");
    const QString audio = test::spokenRecording(dir, sentence);
    // An empty path means the speech tools could not make the recording, so there would be nothing
    // to transcribe.
    ASSERT_FALSE(audio.isEmpty());

    test::FakePlatform fakes;
    // A store in a file rather than the fake platform's, so the transcript goes through real
    // saving and fetching with the current schema.
    store::ModelContainer storeFile(
        AppSchema6::versioned(), store::ModelConfiguration::file(dir.filePath(QStringLiteral("store.sqlite"))));
    PocketSphinxToolkit speechEngines;
    // The folder is handed over as a function returning its path, and the coroutine beside it
    // finishes at once without doing anything for the model id it gets.
    LocalSpeechModelManager localModels(
        speechEngines, [models = dir.filePath("models")] { return models; },
        [](LocalTranscriptionModelId) -> QCoro::Task<void> { co_return; }, OnDeviceHardware{true, false});
    // Nothing was put into the models folder, so the built-in engine has to count as installed
    // without a file there.
    ASSERT_TRUE(localModels.isInstalled(LocalTranscriptionModelId::pocketSphinxEnglish));
    // These replacements have to come before OrvixApp is built from the platform. The objects
    // themselves are declared earlier than the app, so they outlive it.
    Platform platform = fakes.platform();
    platform.modelContainer = storeFile;
    platform.speechEngines = speechEngines;
    platform.localModels = localModels;
    OrvixApp app(platform);
    TranscriptionService& service = app.transcription().service;
    store::ModelContext& context = storeFile.mainContext();

    // The two configurations reach the same engine by different ways: this one names the built-in
    // model outright, the next names a server-mediated model that nothing here can serve.
    ModelConfig onDevice;
    onDevice.modelId = LocalTranscriptionModelId(LocalTranscriptionModelId::pocketSphinxEnglish).rawValue();
    onDevice.providerId = QStringLiteral("local");
    onDevice.accessTypeRaw = QStringLiteral("local");
    ModelConfig backend;
    backend.modelId = QStringLiteral("nova-3");
    backend.providerId = QStringLiteral("deepgram");
    backend.accessTypeRaw = QStringLiteral("server_mediated");
    for (const ModelConfig& speechModel : {onDevice, backend}) {
        SCOPED_TRACE(speechModel.accessTypeRaw.toStdString());
        auto mode = TranscriptionMode::make({.name = QStringLiteral("Plain"), .sttModelConfig = speechModel});
        auto recording = AudioRecording::make(
            {.filename = QStringLiteral("dictation.wav"), .filePath = audio, .audioFormat = QStringLiteral("wav")});
        // Mode and recording go into the same context that is saved and fetched from below.
        context.insert(mode);
        context.insert(recording);

        // Declared inside the loop, so the second configuration does not see the states of the
        // first.
        QList<TranscriberState> states;
        const std::shared_ptr<Transcript> transcript
            = test::awaitWithin(service.transcribeDictationAudio(recording, mode, std::nullopt,
                                    [&states](const TranscriberState& state) { states.append(state); }),
                std::chrono::minutes(2));
        // Saved before the fetch, so that the search below looks at what the store has accepted.
        context.save();

        // Progress of a dictation is reported through the callback passed with the call, whose
        // last report has to be ready. The service's own state is checked apart from it.
        EXPECT_EQ(states.last(), TranscriberState::ready());
        EXPECT_EQ(service.state(), TranscriberState::ready()) << "a dictation never moves the service's state";
        bool found = false;
        // Both configurations share one store, so in the second round the fetch also returns the
        // first round's transcript. The id picks out the one just made.
        for (const std::shared_ptr<Transcript>& stored : context.fetch<Transcript>()) {
            if (stored->id() != transcript->id())
                continue;
            found = true;
            EXPECT_TRUE(stored->isCompleted());
            // The sentence has fifteen words. Counting errors over those words, five wrong ones
            // give 0.33 and pass, six give 0.4 and fail; the built-in engine on synthetic speech
            // is not expected to be perfect.
            EXPECT_LT(TranscriptAccuracy::wordErrorRate(stored->text(), sentence), 0.4) << stored->text().toStdString();
            EXPECT_GT(stored->transcriptionDurationMs(), 0);
            EXPECT_TRUE(stored->words() && !stored->words()->isEmpty());
        }
        // Without this check a transcript that was never stored would pass, since the expectations
        // in the loop would simply not run.
        EXPECT_TRUE(found) << "the transcript is in the store";
    }
    qputenv("XDG_DATA_HOME", previousData);
}

// Once a Whisper model is in the models folder, a dictation whose mode leaves the choice to a backend that is not
// there is recognised by it and not by the built-in engine: a sentence with its capital, hyphen and full stop.
TEST(TranscriptionOnDeviceTest, ADownloadedWhisperModelServesTheDefaultModeWithoutABackend)
{
    test::TempDir dir;
    const QByteArray previousData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
    // Where the application's recogniser looks, under this test's data folder.
    const QString models = LocalModelPaths::ensureModelsDirectory();
    // The model has to be in the folder before the manager is asked about it below, and in this
    // folder, because the manager's function returns the same path.
    ASSERT_TRUE(test::installWhisperTiny(models));

    test::FakePlatform fakes;
    store::ModelContainer storeFile(
        AppSchema6::versioned(), store::ModelConfiguration::file(dir.filePath(QStringLiteral("store.sqlite"))));
    // The toolkit gets the Whisper engine beside the folder of the packaged PocketSphinx model, so
    // one object can run both kinds of model.
    PocketSphinxToolkit speechEngines(PocketSphinxToolkit::defaultPackageModelDirectory(), whisperToolkitEngine());
    LocalSpeechModelManager localModels(
        speechEngines, [models] { return models; }, [](LocalTranscriptionModelId) -> QCoro::Task<void> { co_return; },
        OnDeviceHardware{true, false});
    // The manager was told nothing about the model; it has to find it from the folder's contents.
    ASSERT_TRUE(localModels.isInstalled(LocalTranscriptionModelId::whisperTiny));
    Platform platform = fakes.platform();
    platform.modelContainer = storeFile;
    platform.speechEngines = speechEngines;
    platform.localModels = localModels;
    OrvixApp app(platform);
    store::ModelContext& context = storeFile.mainContext();

    ModelConfig backend;
    backend.modelId = QStringLiteral("nova-3");
    backend.providerId = QStringLiteral("deepgram");
    backend.accessTypeRaw = QStringLiteral("server_mediated");
    auto mode = TranscriptionMode::make({.name = QStringLiteral("Plain"), .sttModelConfig = backend});
    context.insert(mode);
    // Three seconds of silence and five of a room's hum give nothing, never a word the model makes up.
    const QString silence = dir.filePath("silence.wav");
    const QString room = dir.filePath("room.wav");
    // sox has no input file here (-n), so trim is what ends the silence, after three seconds. The
    // format is 16 kHz, mono, 16 bits.
    ASSERT_TRUE(
        test::runSpeechTool("sox", {"-R", "-n", "-r", "16000", "-c", "1", "-b", "16", silence, "trim", "0", "3"}));
    // The -R option makes sox use the same random numbers on each run, so the noise, and with it
    // the result, does not change between runs. The volume of 0.05 leaves a twentieth of the
    // amplitude.
    ASSERT_TRUE(test::runSpeechTool(
        "sox", {"-R", "-n", "-r", "16000", "-c", "1", "-b", "16", room, "synth", "5", "brownnoise", "vol", "0.05"}));
    const struct {
        QString file;
        // An empty expected text also means that no timed words are expected. Qt treats a null and
        // an empty QString as equal, so either one satisfies the comparison.
        QString expected;
    } cases[] = {
        {test::libriVoxFolder() + QStringLiteral("/sense_and_sensibility_01_austen_64kb-0880.wav"),
            QStringLiteral("He was not an ill-disposed young man.")},
        {silence, QString()},
        {room, QString()},
    };
    // The three recordings go through one app and one mode in turn, so silence after real speech
    // also shows that nothing of the earlier sentence is carried over.
    for (const auto& c : cases) {
        auto recording = AudioRecording::make(
            {.filename = QFileInfo(c.file).fileName(), .filePath = c.file, .audioFormat = QStringLiteral("wav")});
        context.insert(recording);
        const std::shared_ptr<Transcript> transcript
            = test::awaitWithin(app.transcription().service.transcribeDictationAudio(recording, mode, std::nullopt, {}),
                std::chrono::minutes(2));
        EXPECT_EQ(transcript->text(), c.expected) << c.file.toStdString();
        // Its words carry times inside the recording, for the transcript's view and the speaker labels.
        const qsizetype wordCount = c.expected.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
        // A transcript without a word list counts as having zero words, so silence may leave the
        // list out or empty. The assertion also protects first() and last() below, which need a
        // list with something in it.
        ASSERT_EQ(transcript->words() ? transcript->words()->size() : 0, wordCount) << c.file.toStdString();
        if (wordCount > 0) {
            const AudioFileReader reader(c.file);
            EXPECT_GE(transcript->words()->first().startTime, 0.0);
            // The last word has to start after the first has ended, which rules out words that all
            // carry the same time or the whole span of the recording.
            EXPECT_GT(transcript->words()->last().startTime, transcript->words()->first().endTime);
            // Length over sample rate is the duration in seconds. Computing it as double keeps the
            // fraction: 40000 samples at 16000 a second are 2.5 seconds, not 2.
            EXPECT_LE(transcript->words()->last().endTime, double(reader.length()) / reader.sampleRate());
        }
    }
    qputenv("XDG_DATA_HOME", previousData);
}

// An English-only model chosen with Spanish as the language: the settings say so, a dictation does not start
// but says why and offers the multilingual model with its size, and once a multilingual model is installed,
// Spanish speech is transcribed by it in Spanish rather than by the English model as English words.
TEST(TranscriptionOnDeviceTest, SpanishChosenWithAnEnglishOnlyModelIsToldAndGoesToAMultilingualModel)
{
    test::TempDir dir;
    const QByteArray previousData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
    // The directory is made but left empty for now. The first half of the test depends on the
    // built-in English engine being the only model installed; a Whisper model is added halfway.
    const QString models = LocalModelPaths::ensureModelsDirectory();

    test::FakePlatform fakes;
    store::ModelContainer storeFile(
        AppSchema6::versioned(), store::ModelConfiguration::file(dir.filePath(QStringLiteral("store.sqlite"))));
    PocketSphinxToolkit speechEngines(PocketSphinxToolkit::defaultPackageModelDirectory(), whisperToolkitEngine());
    LocalSpeechModelManager localModels(
        speechEngines, [models] { return models; }, [](LocalTranscriptionModelId) -> QCoro::Task<void> { co_return; },
        OnDeviceHardware{true, false});
    ASSERT_TRUE(localModels.isInstalled(LocalTranscriptionModelId::pocketSphinxEnglish))
        << "the pocketsphinx-en-us package";
    Platform platform = fakes.platform();
    platform.modelContainer = storeFile;
    platform.speechEngines = speechEngines;
    platform.localModels = localModels;
    OrvixApp app(platform);
    // The settings the app itself was given, so a value written here is what the settings window
    // and the dictation read.
    Settings& settings = platform.settings.get();
    ModelConfig english;
    english.modelId = LocalTranscriptionModelId(LocalTranscriptionModelId::pocketSphinxEnglish).rawValue();
    english.providerId = QStringLiteral("local");
    english.accessTypeRaw = QStringLiteral("local");
    // The English model is made the default before the language is chosen, because the note below
    // is about the two together.
    settings.setValue(SettingsKeys::defaultSTTModelConfig, std::optional<ModelConfig>(english));
    GeneralSettingsModel& general = *app.settingsWindow()->general();
    general.chooseLanguage(QStringLiteral("es"));
    // With no multilingual model in the folder, the note names the one to download and its size.
    // The same check after the installation below expects another text.
    EXPECT_EQ(general.languageNote(),
        "PocketSphinx (English, built in) recognises English only; Spanish needs Whisper Base (Multilingual), a "
        "293 MB download.");
    QStringList offered;
    for (const QVariant& row : general.languages())
        offered << row.toMap().value("id").toString();
    // The order counts in this comparison. Spanish is not among what the model recognises, yet it
    // stays in the list because it is the current choice; otherwise the settings could not show
    // what is selected.
    EXPECT_EQ(offered, (QStringList{"auto", "en", "en-GB", "es"})) << "what the model recognises, and the choice";

    // A dictation stops before it records, says why and offers the model.
    DictationOrchestrator& orchestrator = app.dictation().orchestrator;
    orchestrator.startDictation(DictationInitiator::app);
    // Checked right after the call, without waiting: the refusal has to be decided before
    // startDictation returns.
    EXPECT_EQ(orchestrator.state(), DictationState::idle);
    // The capture unit was not even prepared, so the refusal comes before the microphone is
    // touched.
    EXPECT_EQ(fakes.captureUnit.prepareCount, 0) << "nothing is recorded";
    const QList<PanelNotificationData> shown = app.panelNotifications().activeNotifications();
    // Exactly one panel, and an assertion rather than an expectation because the lines below index
    // into the list.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].title, "Spanish Needs Another Speech Model");
    EXPECT_EQ(shown[0].message,
        "PocketSphinx (English, built in) recognises English only, so Spanish would come out as wrong words. "
        "Download Whisper Base (Multilingual) (293 MB) to dictate in Spanish, or choose another language in "
        "Settings › General.");
    ASSERT_TRUE(shown[0].customContent);
    // The offer reuses the prompt view of the meeting detection, so its "start recording" title is
    // the label of the download button here. The cast gives null for another kind of view, which
    // the next assertion catches.
    auto* offer = qobject_cast<MeetingDetectionPromptView*>(shown[0].customContent->view.get());
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(offer->startRecordingTitle(), "Download Whisper Base (Multilingual) (293 MB)");

    // The model arrives while the app is running. The calls that follow have to notice it without
    // a new manager or a restart.
    ASSERT_TRUE(test::installWhisperTiny(models));
    // Stands for the settings page being shown again, after which the note is read afresh. It now
    // names the installed Whisper Tiny, although Whisper Base was the one offered for download.
    general.appear();
    EXPECT_EQ(general.languageNote(),
        "PocketSphinx (English, built in) recognises English only; Spanish is transcribed with Whisper Tiny "
        "(Multilingual), which is installed.");
    // Before the installation the same list had four entries.
    EXPECT_GT(general.languages().size(), 50) << "the installed multilingual model offers its languages";
    // This asks about the mode the orchestrator would dictate with. An empty answer means that
    // there is no language left that would hold the dictation back, whereas the start above was
    // refused.
    EXPECT_EQ(app.transcription().service.unrecognisedLanguage(orchestrator.currentDictationMode()), std::nullopt)
        << "the dictation starts";

    const QString sentence = QStringLiteral("Buenos días, me llamo Juan y vivo en Madrid.");
    const QString spoken = test::spokenRecording(dir, sentence, QStringLiteral("es"));
    ASSERT_FALSE(spoken.isEmpty()) << "espeak-ng or sox failed";
    store::ModelContext& context = storeFile.mainContext();
    // The mode names neither a model nor a language, so both come from the settings made above:
    // the English-only default model and Spanish. Getting Spanish text therefore needs the
    // multilingual model to step in.
    auto mode = TranscriptionMode::make({.name = QStringLiteral("Plain")});
    context.insert(mode);
    auto recording = AudioRecording::make(
        {.filename = QFileInfo(spoken).fileName(), .filePath = spoken, .audioFormat = QStringLiteral("wav")});
    context.insert(recording);
    const std::shared_ptr<Transcript> transcript
        = test::awaitWithin(app.transcription().service.transcribeDictationAudio(recording, mode, std::nullopt, {}),
            std::chrono::minutes(2));
    // The sentence has nine words, so counting errors over them, four wrong ones (0.44) pass the
    // limit below and five (0.56) do not. Spanish written down as English words would miss far
    // more.
    const QString heard = transcript->text();
    // Synthetic speech through the smallest model: most words right, and in Spanish.
    EXPECT_LE(TranscriptAccuracy::wordErrorRate(heard, sentence), 0.5) << heard.toStdString();
    qputenv("XDG_DATA_HOME", previousData);
}

// A transcript made on this computer names the model that ran, which is not always the mode's (a stand-in for the
// backend that is not there, or for a language the mode's model does not know), under the provider every on-device
// model is stored with, and the language the model used or heard: as the store file keeps them, for a dictation, a
// file, a meeting's two stems and a retranscription.
TEST(TranscriptionOnDeviceTest, TranscriptRecordsNameTheModelThatRanAndItsLanguage)
{
    test::TempDir dir;
    const QByteArray previousData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
    const QString models = LocalModelPaths::ensureModelsDirectory();
    // Both engines are available from the start here, so which one runs depends on the mode and
    // the language of each case and not on what is installed.
    ASSERT_TRUE(test::installWhisperTiny(models));
    const QString englishSentence = QStringLiteral("He was not an ill-disposed young man.");
    const QString english = test::libriVoxFolder() + QStringLiteral("/sense_and_sensibility_01_austen_64kb-0880.wav");
    const QString frenchSentence = QStringLiteral("Bonjour, je m'appelle Marie et j'habite à Paris.");
    test::TempDir speech;
    const QString french = test::spokenRecording(speech, frenchSentence, QStringLiteral("fr"));
    ASSERT_FALSE(french.isEmpty()) << "espeak-ng or sox failed";
    // A meeting recorded as stems beside the mixed file: the user speaking French, the other side quiet.
    const QString meeting = dir.filePath(QStringLiteral("meeting.wav"));
    // The meeting gets its own copy of the speech, because the stems are found from the path of
    // the mixed file. The plain French recording must not have any beside it.
    ASSERT_TRUE(QFile::copy(french, meeting));
    // QFile::copy does not create folders, so the stems' directory has to exist before the
    // microphone stem is copied into it.
    ASSERT_TRUE(QDir().mkpath(RecordingStemFiles::directoryPath(meeting)));
    ASSERT_TRUE(QFile::copy(french, RecordingStemFiles::path(meeting, RecordingStemKind::microphone)));
    // Six seconds of silence for the other side. Only the microphone stem has speech, so the
    // meeting's transcript is compared with the one French sentence.
    ASSERT_TRUE(test::runSpeechTool("sox",
        {"-R", "-n", "-r", "16000", "-c", "1", "-b", "16", RecordingStemFiles::path(meeting, RecordingStemKind::system),
            "trim", "0", "6"}));

    // Kept in a variable because the file is opened a second time at the end.
    const QString storePath = dir.filePath(QStringLiteral("store.sqlite"));
    test::FakePlatform fakes;
    store::ModelContainer storeFile(AppSchema6::versioned(), store::ModelConfiguration::file(storePath));
    PocketSphinxToolkit speechEngines(PocketSphinxToolkit::defaultPackageModelDirectory(), whisperToolkitEngine());
    LocalSpeechModelManager localModels(
        speechEngines, [models] { return models; }, [](LocalTranscriptionModelId) -> QCoro::Task<void> { co_return; },
        OnDeviceHardware{true, true});
    Platform platform = fakes.platform();
    platform.modelContainer = storeFile;
    platform.speechEngines = speechEngines;
    platform.localModels = localModels;
    OrvixApp app(platform);
    TranscriptionService& service = app.transcription().service;
    store::ModelContext& context = storeFile.mainContext();

    using Id = LocalTranscriptionModelId;
    const ModelConfig backend(QStringLiteral("nova-3"), QStringLiteral("deepgram"), ModelAccessType::serverMediated);
    // As the model picker stores the built-in model.
    const ModelConfig sphinx(Id(Id::pocketSphinxEnglish).rawValue(), QStringLiteral("nvidia"), ModelAccessType::local);
    // Makes a mode and inserts it in the context. An empty model or language leaves the choice to
    // the defaults, as in the first case, where Whisper Tiny is still expected to run and to
    // record English.
    const auto modeWith
        = [&context](std::optional<ModelConfig> speechModel, std::optional<QString> language, bool identifySpeakers) {
              auto mode = TranscriptionMode::make({.name = QStringLiteral("Plain"),
                  .identifySpeakers = identifySpeakers,
                  .sttModelConfig = speechModel,
                  .language = std::move(language)});
              context.insert(mode);
              return mode;
          };
    const auto recordingOf = [&context](const QString& path) {
        auto recording = AudioRecording::make(
            {.filename = QFileInfo(path).fileName(), .filePath = path, .audioFormat = QStringLiteral("wav")});
        context.insert(recording);
        return recording;
    };
    // One recording shared by the dictation and by the retranscription, so the latter really works
    // on audio that already has a transcript. The order of the cases below matters for this: the
    // retranscription comes last.
    const std::shared_ptr<AudioRecording> frenchDictation = recordingOf(french);
    enum class Flow { dictation, file, retranscription };
    const struct {
        const char* name;
        Flow flow;
        std::shared_ptr<TranscriptionMode> mode;
        std::shared_ptr<AudioRecording> recording;
        QString sentence;
        // The model expected to have run, which is compared with the stored record. The mode may
        // name another: the French dictation is set to the built-in engine, but Whisper Tiny is
        // expected because that engine knows only English.
        Id model;
        // The language expected in the record. Two of the cases set none in their mode and still
        // have to be stored as English.
        QString language;
    } cases[] = {
        {"a dictation on the default model, the backend's, with no backend", Flow::dictation,
            modeWith(std::nullopt, std::nullopt, false), recordingOf(english), englishSentence, Id::whisperTiny,
            QStringLiteral("en")},
        {"a French dictation with the English-only model chosen", Flow::dictation,
            modeWith(sphinx, QStringLiteral("fr"), false), frenchDictation, frenchSentence, Id::whisperTiny,
            QStringLiteral("fr")},
        {"a file with the built-in model", Flow::file, modeWith(sphinx, std::nullopt, false), recordingOf(english),
            englishSentence, Id::pocketSphinxEnglish, QStringLiteral("en")},
        {"a French meeting's two stems", Flow::file, modeWith(backend, QStringLiteral("fr"), true),
            recordingOf(meeting), frenchSentence, Id::whisperTiny, QStringLiteral("fr")},
        {"the French dictation transcribed again", Flow::retranscription,
            modeWith(backend, QStringLiteral("fr"), false), frenchDictation, frenchSentence, Id::whisperTiny,
            QStringLiteral("fr")},
    };
    // Remembers which case made which transcript. The ids have to differ: if the retranscription
    // gave back the dictation's id, its name would replace the dictation's here and the first of
    // the two could not be found later.
    QHash<QUuid, const char*> made;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each flow has its own entry point in the service, but all of them give a task of the
        // same type, so one wait serves them all. The task is moved into that wait because a QCoro
        // task cannot be copied.
        QCoro::Task<std::shared_ptr<Transcript>> transcribing = c.flow == Flow::dictation
            ? service.transcribeDictationAudio(c.recording, c.mode, std::nullopt, {})
            : c.flow == Flow::file ? service.transcribeBackgroundAudio(c.recording, c.mode, std::nullopt, {})
                                   : service.retranscribeBackgroundAudio(c.recording, c.mode, {});
        const std::shared_ptr<Transcript> transcript
            = test::awaitWithin(std::move(transcribing), std::chrono::minutes(2));
        ASSERT_TRUE(transcript);
        made.insert(transcript->id(), c.name);
    }
    // One save for all the cases, needed before the second container opens the file, since that
    // container sees only what has been written.
    context.save();

    // Read back from the file by a second container, as the next launch would.
    store::ModelContainer reopened(AppSchema6::versioned(), store::ModelConfiguration::file(storePath));
    QHash<QUuid, std::shared_ptr<Transcript>> stored;
    for (const std::shared_ptr<Transcript>& transcript : reopened.mainContext().fetch<Transcript>())
        stored.insert(transcript->id(), transcript);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Looks up the id by its value. The values are pointers, and the comparison works because
        // the names were taken from this same array. A name that is missing gives a null id, which
        // the next line reports.
        const QUuid id = made.key(c.name);
        ASSERT_TRUE(stored.contains(id)) << "the transcript is in the store file";
        const Transcript& transcript = *stored.value(id);
        EXPECT_TRUE(transcript.isCompleted());
        // The provider is the same for the PocketSphinx and the Whisper rows, and also where the
        // mode named a backend. The strings are converted so that a failure prints readable text.
        EXPECT_EQ(transcript.sttProviderId().toStdString(), "nvidia");
        // Compared with the case's own model and not with the mode's, since three of these modes
        // name a model that did not run and one names none.
        EXPECT_EQ(transcript.sttModelId().toStdString(), Id(c.model).rawValue().toStdString());
        EXPECT_EQ(transcript.language().toStdString(), c.language.toStdString());
        // Synthetic and read speech through the smallest models: most words right, in the language named.
        EXPECT_LE(TranscriptAccuracy::wordErrorRate(transcript.text(), c.sentence), 0.5)
            << transcript.text().toStdString();
    }
    qputenv("XDG_DATA_HOME", previousData);
}

// The offer of a dictation that cannot start downloads the multilingual model; where this computer cannot run
// it, the panel says so without an offer.
TEST(TranscriptionOnDeviceTest, TheOfferOfADictationThatCannotStartDownloadsTheMultilingualModel)
{
    // Each round builds its own fakes and app, so the panel and the requests of the first round
    // cannot be mistaken for those of the second.
    for (const bool runnable : {true, false}) {
        test::FakePlatform fakes;
        // Whisper Base is the multilingual model that would be offered; marking it as one this
        // computer cannot run takes away the only way out except another language.
        if (!runnable)
            fakes.localModels.unrunnable = {LocalTranscriptionModelId::whisperBase};
        // Nothing of the fake platform is replaced here, so a download is merely noted in the fake
        // model manager and no file is fetched.
        OrvixApp app(fakes.platform());
        Settings& settings = app.settings();
        ModelConfig english;
        english.modelId = LocalTranscriptionModelId(LocalTranscriptionModelId::whisperBaseEnglish).rawValue();
        english.providerId = QStringLiteral("local");
        english.accessTypeRaw = QStringLiteral("local");
        settings.setValue(SettingsKeys::defaultSTTModelConfig, std::optional<ModelConfig>(english));
        // Model and language are written straight to the settings, so the refusal does not depend
        // on the settings window having been used.
        settings.setValue(SettingsKeys::transcriptionLanguage, std::optional<QString>(QStringLiteral("de")));
        app.dictation().orchestrator.startDictation(DictationInitiator::app);
        EXPECT_EQ(fakes.captureUnit.prepareCount, 0);
        const QList<PanelNotificationData> shown = app.panelNotifications().activeNotifications();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].title, "German Needs Another Speech Model");
        if (!runnable) {
            // Without custom content the panel has no button, and its message leaves out the
            // download and keeps only the advice to choose another language.
            EXPECT_FALSE(shown[0].customContent);
            EXPECT_EQ(shown[0].message,
                "Whisper Base (English) recognises English only, so German would come out as wrong words. Choose "
                "another language in Settings › General.");
            continue;
        }
        ASSERT_TRUE(shown[0].customContent);
        auto* offer = qobject_cast<MeetingDetectionPromptView*>(shown[0].customContent->view.get());
        ASSERT_NE(offer, nullptr);
        // Does what a press of the offer's button does. In this panel that means the download, not
        // a recording.
        offer->startRecording();
        // The request may come only after the event loop has run, so the test waits for it instead
        // of looking at once.
        ASSERT_TRUE(test::waitUntil([&] { return !fakes.localModels.downloadRequests.isEmpty(); }));
        // One request, and for the multilingual Whisper Base; the English variant chosen above
        // would not help with German.
        EXPECT_EQ(fakes.localModels.downloadRequests,
            (QList<LocalTranscriptionModelId>{LocalTranscriptionModelId::whisperBase}));
    }
}

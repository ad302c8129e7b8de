/*
 * Decides where a recording is recognised, starts that route and keeps the published job state in
 * step with it. The public entries differ in progress handler and state scope, and all lead into
 * performTranscription or performRetranscription, which pack a RouteRequest for
 * routeTranscriptionRequest. That one checks the audio, attaches a waiting early recognition, asks
 * routeChoice for the route and lets startRoute launch it. Language warnings, the on-device model
 * lookups and early recognition ask the same routeChoice, so they agree with what a transcription
 * would do. An early recognition must be attached under the recording's file path before that
 * recording is routed, and each job announced in the service scope must end in finishJob, or it
 * stays in the job table.
 */
#include "transcription/TranscriptionService.h"

#include "audio/AudioFileReader.h"
#include "links/AppURLSchemes.h"
#include "local/LocalModelDownloads.h"
#include "local/LocalSpeechModelManager.h"
#include "modes/TranscriptionMode.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "store/ModelContext.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"
#include "transcripts/TranscriptionLanguage.h"

#include <QFileInfo>

#include <cmath>
#include <span>

namespace orvix {

// The initialisers read m_collaborators, not the parameter, which has been moved from by then.
// Members are built in declaration order, so m_collaborators and m_limiter must stay declared
// ahead of m_localRoute in the class.
TranscriptionService::TranscriptionService(Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_collaborators(std::move(collaborators))
    , m_localRoute(m_collaborators.localEngine, m_limiter, m_collaborators.showError, m_collaborators.hardware,
          m_collaborators.clock)
{
    setupAPIConfiguration();
}

// The explicit reset matters because members are destroyed in reverse order of declaration and
// m_lifetime is declared ahead of the others. Left to itself it would expire last, and stopIfGone
// would let a coroutine carry on among members already destroyed.
TranscriptionService::~TranscriptionService()
{
    // Before any member goes: a coroutine resuming from here on finds the service gone.
    m_lifetime.reset();
}

// Static, and given the coroutine's own copy of the weak pointer, so that it can run after the
// service is destroyed without reading any member.
void TranscriptionService::stopIfGone(const Lifetime& lifetime)
{
    if (lifetime.expired())
        throw CancellationError();
}

void TranscriptionService::setupAPIConfiguration()
{
    // The application sets the backend client's base path from the same build setting; the service only
    // needs to know whether there is a backend at all.
    m_logger.info(QStringLiteral("API configured with base URL: ") + m_collaborators.apiBaseURL);
}

// Equal states are dropped, so stateChanged means a real change. The new value is stored before
// the signal, so a slot that calls state() reads it.
void TranscriptionService::setState(TranscriberState state)
{
    if (m_state == state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

// MARK: - Transcriber

Transcriber::Result TranscriptionService::transcribeAudio(
    Recording recording, Mode mode, std::optional<TranscriptionContext> context)
{
    // The empty braces are an empty progress handler; announceJobState and finishJob test the
    // handler before calling it. The service scope makes the job visible through state() and
    // activeJobs().
    return performTranscription(
        std::move(recording), std::move(mode), std::move(context), {}, TranscriptionStateScope::service);
}

Transcriber::Result TranscriptionService::retranscribeAudio(Recording recording, Mode mode)
{
    return performRetranscription(std::move(recording), std::move(mode), {}, TranscriptionStateScope::service);
}

// The one entry here with the caller scope: the states go to the progress handler alone, and
// state() and the job table stay as they were. Passing an empty handler would leave the job's
// states unheard.
Transcriber::Result TranscriptionService::transcribeDictationAudio(
    Recording recording, Mode mode, std::optional<TranscriptionContext> context, ProgressHandler progressHandler)
{
    return performTranscription(std::move(recording), std::move(mode), std::move(context), std::move(progressHandler),
        TranscriptionStateScope::caller);
}

// Takes the same path as the transcribeAudio overload with a progress handler: the job is
// published by the service and also reported to the handler.
Transcriber::Result TranscriptionService::transcribeBackgroundAudio(
    Recording recording, Mode mode, std::optional<TranscriptionContext> context, ProgressHandler progressHandler)
{
    return performTranscription(std::move(recording), std::move(mode), std::move(context), std::move(progressHandler),
        TranscriptionStateScope::service);
}

Transcriber::Result TranscriptionService::retranscribeBackgroundAudio(
    Recording recording, Mode mode, ProgressHandler progressHandler)
{
    return performRetranscription(
        std::move(recording), std::move(mode), std::move(progressHandler), TranscriptionStateScope::service);
}

Transcriber::Result TranscriptionService::transcribeAudio(
    Recording recording, Mode mode, std::optional<TranscriptionContext> context, ProgressHandler progressHandler)
{
    return performTranscription(std::move(recording), std::move(mode), std::move(context), std::move(progressHandler),
        TranscriptionStateScope::service);
}

Transcriber::Result TranscriptionService::retranscribeAudio(
    Recording recording, Mode mode, ProgressHandler progressHandler)
{
    return performRetranscription(
        std::move(recording), std::move(mode), std::move(progressHandler), TranscriptionStateScope::service);
}

// MARK: - Entries and routing

QCoro::Task<std::shared_ptr<Transcript>> TranscriptionService::performTranscription(Recording recording, Mode mode,
    std::optional<TranscriptionContext> context, ProgressHandler progressHandler, TranscriptionStateScope scope)
{
    // Only a completed active transcript diverts the request. With no active transcript, or one in
    // another status, the recording goes on as a first transcription.
    const std::shared_ptr<Transcript> active = recording->activeTranscription();
    if (active && active->status() == TranscriptionStatus::completed) {
        // A finished transcript is never overwritten: the recording gets a new version.
        m_logger.debug(QStringLiteral("Recording has existing transcription, routing to retranscription"));
        // The context is dropped on this path: performRetranscription takes none and sends its
        // request with an empty one.
        QCoro::Task<std::shared_ptr<Transcript>> retranscribing
            = performRetranscription(recording, mode, std::move(progressHandler), scope);
        // Nothing of the service is touched after this wait, so no lifetime check follows it. Code
        // added below that uses a member would need a Lifetime copied before the wait and
        // stopIfGone after it.
        std::shared_ptr<Transcript> transcript = co_await std::move(retranscribing);
        co_return transcript;
    }
    m_logger.info(QStringLiteral("Starting transcription for: ") + recording->filename()
        + QStringLiteral(" with mode: ") + mode->name());
    // Resolved before the request is built, so the route receives the context with the
    // application's name rather than the one the caller passed.
    context = contextResolvingApplicationName(std::move(context));
    if (context) {
        // Lengths only: the texts are the user's.
        if (context->selectedText)
            m_logger.debug(QStringLiteral("Context selected text: %1 characters").arg(context->selectedText->size()));
        if (context->focusedInputAreaText)
            m_logger.debug(QStringLiteral("Context focused input area text: %1 characters")
                               .arg(context->focusedInputAreaText->size()));
        if (context->clipboardText)
            m_logger.debug(QStringLiteral("Context clipboard text: %1 characters").arg(context->clipboardText->size()));
        if (context->applicationName)
            m_logger.debug(QStringLiteral("Context application: ") + *context->applicationName);
    }
    // Recording, mode, context and handler are moved away here, so whatever reads them, such as
    // the log lines above, has to come earlier. The null existingTranscription makes transcriptFor
    // create a transcript.
    RouteRequest request{.recording = std::move(recording),
        .mode = std::move(mode),
        .isRetranscription = false,
        .existingTranscription = nullptr,
        .context = std::move(context),
        .progressHandler = std::move(progressHandler),
        .scope = scope,
        .localModelOverride = std::nullopt};
    QCoro::Task<std::shared_ptr<Transcript>> routing = routeTranscriptionRequest(std::move(request));
    std::shared_ptr<Transcript> transcript = co_await std::move(routing);
    co_return transcript;
}

QCoro::Task<std::shared_ptr<Transcript>> TranscriptionService::performRetranscription(
    Recording recording, Mode mode, ProgressHandler progressHandler, TranscriptionStateScope scope)
{
    m_logger.info(QStringLiteral("Starting retranscription for: ") + recording->filename()
        + QStringLiteral(" with mode: ") + mode->name());
    // The new version is made before the route is chosen, so it already exists if the audio check
    // or the route then throws. It travels as existingTranscription, which transcriptFor hands
    // back instead of making another.
    std::shared_ptr<Transcript> version = recording->retranscribe(mode, QString(), m_collaborators.settings);
    m_logger.info(QStringLiteral("Created transcription version %1 with parent: ").arg(version->version())
        + (version->parentTranscriptionId() ? version->parentTranscriptionId()->toString(QUuid::WithoutBraces)
                                            : QStringLiteral("none")));
    RouteRequest request{.recording = std::move(recording),
        .mode = std::move(mode),
        .isRetranscription = true,
        .existingTranscription = std::move(version),
        .context = std::nullopt,
        .progressHandler = std::move(progressHandler),
        .scope = scope,
        .localModelOverride = std::nullopt};
    QCoro::Task<std::shared_ptr<Transcript>> routing = routeTranscriptionRequest(std::move(request));
    std::shared_ptr<Transcript> transcript = co_await std::move(routing);
    co_return transcript;
}

TranscriptionRouteChoice TranscriptionService::routeChoice(
    const ModelConfig& speechModel, const std::optional<QString>& language) const
{
    using Route = TranscriptionRouteChoice::Route;
    // An absent language means the settings' language, which may be "auto"; that string is then
    // put to recognises like any language code.
    const QString spoken = language.value_or(settingsLanguage());
    // Exact and case-sensitive: anything else is the backend's.
    const ModelAccessType accessType
        = ModelAccessType::fromRawValue(speechModel.accessTypeRaw).value_or(ModelAccessType::serverMediated);
    switch (accessType.value()) {
    case ModelAccessType::local: {
        const std::optional<LocalTranscriptionModelId> chosen
            = LocalTranscriptionModelId::fromRawValue(speechModel.modelId);
        // An English-only model would write English words for Spanish speech: a model that knows the language
        // serves it when one is here.
        if (chosen && !chosen->recognises(spoken)) {
            if (const std::optional<LocalTranscriptionModelId> standIn = multilingualStandIn(spoken))
                return {.route = Route::onDevice, .localModel = *standIn, .languageStandIn = true};
        }
        return {.route = Route::onDevice, .localModel = chosen};
    }
    case ModelAccessType::direct:
        return {.route = Route::direct};
    case ModelAccessType::serverMediated:
        break;
    }
    // Tested before the on-device fallback, so a configured backend wins even when a suitable
    // model is installed here.
    if (!m_collaborators.apiBaseURL.isEmpty())
        return {.route = Route::server};
    // Without a backend, a server-mediated model is served by the best on-device model that is here.
    if (const std::optional<LocalTranscriptionModelId> fallback = backendStandInModel(spoken))
        return {.route = Route::onDevice, .localModel = *fallback, .backendFallback = true};
    return {.route = Route::unavailable};
}

QString TranscriptionService::settingsLanguage() const
{
    // Detection wins over a stored language. With detection off and no language stored, the result
    // is "en".
    if (m_collaborators.settings.value(SettingsKeys::autoDetectLanguage))
        return QStringLiteral("auto");
    return m_collaborators.settings.value(SettingsKeys::transcriptionLanguage).value_or(QStringLiteral("en"));
}

// Returns the first candidate that passes all three tests: it recognises the language, can run on
// this computer and is installed. The order of the list is the preference, so multilingualDefault
// wins when several qualify.
std::optional<LocalTranscriptionModelId> TranscriptionService::multilingualStandIn(const QString& language) const
{
    using Id = LocalTranscriptionModelId;
    for (const Id candidate : {Id::multilingualDefault, Id::whisperSmall, Id::whisperTiny}) {
        if (Id(candidate).recognises(language) && m_collaborators.localModels.canRun(candidate)
            && m_collaborators.localModels.isInstalled(candidate))
            return candidate;
    }
    return std::nullopt;
}

namespace {

std::optional<UnrecognisedLanguage> unrecognisedLanguageOf(
    const TranscriptionRouteChoice& choice, const QString& language, OnDeviceSpeechModelManager& localModels)
{
    // A refusal needs a known on-device model that does not recognise the language. The direct and
    // server routes, and an on-device choice without a model, give none.
    if (choice.route != TranscriptionRouteChoice::Route::onDevice || !choice.localModel
        || choice.localModel->recognises(language))
        return std::nullopt;
    const std::optional<TranscriptionLanguage> entry = TranscriptionLanguage::language(language);
    // A code with no entry in the language list is shown as the raw code.
    const QString name = entry ? entry->displayName : language;
    UnrecognisedLanguage refusal{.language = language, .model = *choice.localModel};
    const LocalTranscriptionModelId offered = LocalTranscriptionModelId::multilingualDefault;
    // A model with exactly one supported language is worded as English-only. Any other model gets
    // the sentence that names the language.
    const QString recognised = choice.localModel->supportedLanguages().size() == 1
        ? TranscriptionService::tr("%1 recognises English only").arg(choice.localModel->shortName())
        : TranscriptionService::tr("%1 does not recognise %2").arg(choice.localModel->shortName(), name);
    refusal.title = TranscriptionService::tr("%1 Needs Another Speech Model").arg(name);
    // The offer depends on whether this computer can run the model. Otherwise offeredModel and
    // offerTitle stay unset, and the message suggests only another language.
    if (localModels.canRun(offered)) {
        refusal.offeredModel = offered;
        // The three-argument call fills %1, both uses of %2, and %3 in one pass; the single call
        // after it fills the lowest marker left, which is %4, the size. The order of the two calls
        // therefore matters.
        refusal.message = TranscriptionService::tr("%1, so %2 would come out as wrong words. Download %3 (%4 MB) to "
                                                   "dictate in %2, or choose another language in Settings › General.")
                              .arg(recognised, name, offered.shortName())
                              .arg(LocalSpeechModelManager::expectedDownloadSizeMegabytes(offered));
        refusal.offerTitle = TranscriptionService::tr("Download %1 (%2 MB)")
                                 .arg(offered.shortName())
                                 .arg(LocalSpeechModelManager::expectedDownloadSizeMegabytes(offered));
    } else {
        refusal.message = TranscriptionService::tr(
            "%1, so %2 would come out as wrong words. Choose another language in Settings › General.")
                              .arg(recognised, name);
    }
    return refusal;
}

} // namespace

// Also covers a missing backend: backendStandInModel prefers by language but does not require that
// the model recognises it, so its pick can be refused here too. A null mode gives no refusal.
std::optional<UnrecognisedLanguage> TranscriptionService::unrecognisedLanguage(const Mode& mode) const
{
    if (!mode)
        return std::nullopt;
    const QString language = mode->effectiveLanguage(m_collaborators.settings);
    return unrecognisedLanguageOf(routeChoice(mode->effectiveSTTModelConfig(m_collaborators.settings), language),
        language, m_collaborators.localModels);
}

// Language only sets the order of preference here; both lists hold the same six models, so an
// installed one is found whatever is spoken. "en", "en-US" and "en_GB" take the English order.
// "auto" takes the multilingual one, and so does a code that merely begins with the letters "en",
// because a separator is required.
std::optional<LocalTranscriptionModelId> TranscriptionService::backendStandInModel(const QString& language) const
{
    // The defaults first (they are what onboarding offers), the one for the user's language ahead; then any
    // other Whisper model the user fetched; the built-in engine last, as it makes the most mistakes.
    const bool english = language == QStringLiteral("en") || language.startsWith(QStringLiteral("en-"))
        || language.startsWith(QStringLiteral("en_"));
    using Id = LocalTranscriptionModelId;
    const Id englishFirst[] = {Id::englishDefault, Id::multilingualDefault, Id::whisperSmall, Id::whisperTinyEnglish,
        Id::whisperTiny, Id::pocketSphinxEnglish};
    const Id multilingualFirst[] = {Id::multilingualDefault, Id::whisperSmall, Id::whisperTiny, Id::englishDefault,
        Id::whisperTinyEnglish, Id::pocketSphinxEnglish};
    // The casts to span give both branches one type, so a single loop can walk either list.
    for (const Id candidate : english ? std::span<const Id>(englishFirst) : std::span<const Id>(multilingualFirst)) {
        if (m_collaborators.localModels.canRun(candidate) && m_collaborators.localModels.isInstalled(candidate))
            return candidate;
    }
    return std::nullopt;
}

// With no default model stored in the settings, the answer is for ModelConfig's own default.
std::optional<LocalTranscriptionModelId> TranscriptionService::chosenOnDeviceModel() const
{
    return onDeviceModelFor(
        m_collaborators.settings.value(SettingsKeys::defaultSTTModelConfig).value_or(ModelConfig::defaultSTTModel()));
}

std::optional<LocalTranscriptionModelId> TranscriptionService::onDeviceModelFor(const ModelConfig& config) const
{
    if (ModelAccessType::fromRawValue(config.accessTypeRaw) == ModelAccessType::local)
        return LocalTranscriptionModelId::fromRawValue(config.modelId);
    // A server-mediated model with no backend: the stand-in is what the user gets, before any language choice.
    const TranscriptionRouteChoice choice = routeChoice(config, QStringLiteral("en"));
    // A direct model, a server-mediated one with a backend and an unavailable route all give
    // nothing, since none of them runs a model on this computer.
    return choice.route == TranscriptionRouteChoice::Route::onDevice ? choice.localModel : std::nullopt;
}

std::shared_ptr<EarlyOnDeviceRecognition> TranscriptionService::beginEarlyLocalRecognition(
    const std::shared_ptr<TranscriptionMode>& mode)
{
    // Speakers are told apart on the whole file, and system audio reaches the file but not the microphone's
    // frames.
    if (!mode || mode->identifySpeakers() || mode->recordDeviceOutput())
        return nullptr;
    const TranscriptionRouteChoice choice = routeChoice(
        mode->effectiveSTTModelConfig(m_collaborators.settings), mode->effectiveLanguage(m_collaborators.settings));
    if (choice.route != TranscriptionRouteChoice::Route::onDevice || !choice.localModel)
        return nullptr;
    return m_collaborators.localEngine.beginEarlyRecognition(*choice.localModel, onDeviceRecognitionOptions(*mode));
}

// The path is the key and is matched as an exact string against the recording's filePath() in
// routeTranscriptionRequest, so a different spelling of the same file would not be found. A null
// recognition is ignored, and a second one for a path replaces the first.
void TranscriptionService::attachEarlyLocalRecognition(
    const QString& audioPath, std::shared_ptr<EarlyOnDeviceRecognition> recognition)
{
    if (recognition)
        m_earlyRecognitions.insert(audioPath, std::move(recognition));
}

QCoro::Task<std::shared_ptr<Transcript>> TranscriptionService::routeTranscriptionRequest(RouteRequest request)
{
    const ModelConfig speechModel = request.mode->effectiveSTTModelConfig(m_collaborators.settings);
    // Falls back to serverMediated for an unknown raw value, as routeChoice does. The two must
    // stay alike, or a recording could take a remote route without its audio check.
    const ModelAccessType accessType
        = ModelAccessType::fromRawValue(speechModel.accessTypeRaw).value_or(ModelAccessType::serverMediated);
    m_logger.debug(QStringLiteral("Routing transcription request with access type: ") + accessTypeCaseName(accessType));
    // Looks at the model's access type, not at the final route. A server-mediated model that ends
    // up on this computer for want of a backend is therefore checked too, and a recording of 0.5
    // seconds is refused there as well.
    if (accessType != ModelAccessType::local)
        validateFinalizedAudioForRemoteUpload(*request.recording);

    // Any other route drops it, which gives its decoder back.
    request.early = m_earlyRecognitions.take(request.recording->filePath());
    // Set before the route is chosen and started, so time spent inside the route counts from here.
    request.startedAt = m_collaborators.clock();
    // Must come before the request is moved into startRoute, since it still reads the request's
    // mode.
    const TranscriptionRouteChoice choice
        = routeChoice(speechModel, request.mode->effectiveLanguage(m_collaborators.settings));
    QCoro::Task<std::shared_ptr<Transcript>> route = startRoute(choice, std::move(request));
    std::shared_ptr<Transcript> transcript = co_await std::move(route);
    co_return transcript;
}

// Not a coroutine: it passes on the task of the route it picks, and the unavailable case throws at
// the call itself. routeTranscriptionRequest calls it from within its own coroutine, so that
// exception reaches whoever awaits the request.
QCoro::Task<std::shared_ptr<Transcript>> TranscriptionService::startRoute(
    TranscriptionRouteChoice choice, RouteRequest request)
{
    switch (choice.route) {
    case TranscriptionRouteChoice::Route::onDevice:
        // Both flags come from routeChoice, which sets localModel whenever it sets one of them, so
        // the dereferences below rely on that. With neither flag the override stays empty, as the
        // mode's own model is the one wanted.
        if (choice.backendFallback) {
            m_logger.info(QStringLiteral("No backend is configured; transcribing on this computer with ")
                + choice.localModel->displayName());
            request.localModelOverride = choice.localModel;
        } else if (choice.languageStandIn) {
            m_logger.info(
                QStringLiteral("The chosen on-device model does not recognise the language; transcribing with ")
                + choice.localModel->displayName());
            request.localModelOverride = choice.localModel;
        }
        return transcribeLocally(std::move(request));
    case TranscriptionRouteChoice::Route::direct:
        return transcribeDirectly(std::move(request));
    case TranscriptionRouteChoice::Route::server:
        return transcribeViaServer(std::move(request));
    case TranscriptionRouteChoice::Route::unavailable:
        break;
    }
    throw TranscriptionError::invalidConfiguration(
        QStringLiteral("No transcription service is set up on this computer. Add a provider API key in "
                       "Settings, or choose the on-device model."));
}

// MARK: - Audio check and persistence

FinalizedAudioValidation TranscriptionService::finalizedAudioValidation(const AudioRecording& recording) const
{
    const QString path = recording.filePath();
    // A directory at that path counts as missing too, since isFile is false for it.
    if (!QFileInfo(path).isFile()) {
        m_logger.warning(QStringLiteral("Finalized audio file is missing for ") + recording.filename()
            + QStringLiteral(" at ") + path);
        return {FinalizedAudioValidation::Kind::missing};
    }
    try {
        AudioFileReader reader(path);
        // Guards the division below, and the negated form also rejects a NaN rate.
        if (!(reader.sampleRate() > 0))
            return {FinalizedAudioValidation::Kind::unreadable};
        // Frames over frames per second: 48000 frames at 16000 Hz are 3 seconds. A readable file
        // with no frames is valid with a duration of 0, and the caller has to judge that length.
        const double duration = double(reader.length()) / reader.sampleRate();
        m_logger.debug(QStringLiteral("Validated finalized audio duration for %1: %2s (%3 frames at %4 Hz)")
                           .arg(recording.filename())
                           .arg(duration)
                           .arg(reader.length())
                           .arg(reader.sampleRate()));
        return {FinalizedAudioValidation::Kind::valid, duration};
    } catch (const Error& error) {
        m_logger.warning(QStringLiteral("Failed to read finalized audio duration for ") + recording.filename()
            + QStringLiteral(": ") + error.errorDescription());
        return {FinalizedAudioValidation::Kind::unreadable};
    }
}

double TranscriptionService::validateFinalizedAudioForRemoteUpload(const AudioRecording& recording) const
{
    const FinalizedAudioValidation validation = finalizedAudioValidation(recording);
    const QString unreadable = QStringLiteral("Audio file is empty or unreadable. Please record again.");
    switch (validation.kind) {
    case FinalizedAudioValidation::Kind::missing:
        throw TranscriptionError::invalidConfiguration(
            QStringLiteral("Audio file could not be found. Please record again."));
    case FinalizedAudioValidation::Kind::unreadable:
        throw TranscriptionError::invalidConfiguration(unreadable);
    case FinalizedAudioValidation::Kind::valid:
        break;
    }
    // NaN fails here too.
    if (!(validation.duration > 0))
        throw TranscriptionError::invalidConfiguration(unreadable);
    if (validation.duration < minimumRemoteUploadDuration)
        throw TranscriptionError::invalidConfiguration(
            QStringLiteral("Recording was too short to transcribe. Try again and speak a little longer."));
    return validation.duration;
}

void TranscriptionService::persistTranscriptStateIfNeeded(Transcript& transcript, const QString& logContext) const
{
    // No context means the transcript is not in a store yet, so there is nothing to save through.
    // That is an ordinary case, logged at debug level.
    store::ModelContext* context = transcript.modelContext();
    if (!context) {
        m_logger.debug(QStringLiteral("Skipping transcript persistence (") + logContext
            + QStringLiteral("); transcript is not inserted yet"));
        return;
    }
    if (!context->hasChanges())
        return;
    // Saving covers the whole context, so other pending changes in it are written along with this
    // transcript. The catch takes Error and its subclasses; an exception of another type would
    // still leave this method.
    try {
        context->save();
        m_logger.debug(QStringLiteral("Persisted transcript state for ") + logContext);
    } catch (const Error& error) {
        m_logger.error(QStringLiteral("Failed to persist transcript state for ") + logContext + QStringLiteral(": ")
                + error.errorDescription(),
            std::current_exception());
    }
}

// MARK: - Jobs

std::shared_ptr<Transcript> TranscriptionService::transcriptFor(const RouteRequest& request) const
{
    // A retranscription works on the version that performRetranscription already made; creating
    // another here would leave that one unfilled.
    if (request.existingTranscription)
        return request.existingTranscription;
    // Provider, model and flags come from the mode, as the transcript's own defaults say.
    return Transcript::make(
        {.audioRecording = request.recording,
            .transcriptionMode = request.mode,
            .text = QString(),
            .status = TranscriptionStatus::pending,
            .isActive = true,
            .version = 1,
            // Dated when the recording began, not when its recognition did: a meeting's row
            // and the library show its start.
            .createdAt = request.recording ? request.recording->dateCreated() : m_collaborators.clock()},
        m_collaborators.settings);
}

TranscriberStatus TranscriptionService::statusFor(const Transcript& transcript, bool isRetranscription) const
{
    std::optional<QString> filePath;
    // filePath stays empty for a transcript without a recording.
    if (const std::shared_ptr<AudioRecording> recording = transcript.audioRecording())
        filePath = recording->filePath();
    return TranscriberStatus{
        .progress = 0, .filePath = filePath, .isRetranscription = isRetranscription, .version = transcript.version()};
}

TranscriberState TranscriptionService::firstState(const Transcript& transcript, bool isRetranscription) const
{
    const TranscriberStatus status = statusFor(transcript, isRetranscription);
    return isRetranscription ? TranscriberState::retranscribing(status) : TranscriberState::transcribing(status);
}

// In the service scope the job table is updated first, then the published state, then the handler
// is called, so a handler that looks at the service finds this state in place. In the caller scope
// only the handler is told.
void TranscriptionService::announceJobState(const TranscriberState& state, const Transcript& transcript,
    const ProgressHandler& progressHandler, TranscriptionStateScope scope)
{
    if (scope == TranscriptionStateScope::service) {
        const QUuid id = transcript.id();
        // An id is appended once, at its first announcement, so m_jobOrder keeps the order in
        // which jobs began however often they report.
        if (!m_activeJobs.contains(id))
            m_jobOrder.append(id);
        // value() gives a default state for an unknown id, so a first state equal to that default
        // would look unchanged. The contains test makes sure such a job is still inserted.
        if (m_activeJobs.value(id) != state || !m_activeJobs.contains(id)) {
            m_activeJobs.insert(id, state);
            emit activeJobsChanged();
        }
        m_lastUpdatedJobId = id;
        setState(state);
    }
    if (progressHandler)
        progressHandler(state);
}

void TranscriptionService::setProcessingActivity(const QUuid& transcriptId, const QString& activity)
{
    // A missing entry reads as a null string, which equals an empty one in Qt. Clearing an
    // activity that was never set therefore ends here without a signal.
    if (m_processingActivities.value(transcriptId) == activity)
        return;
    if (activity.isEmpty())
        m_processingActivities.remove(transcriptId);
    else
        m_processingActivities.insert(transcriptId, activity);
    emit processingActivityChanged();
}

// Ends a job begun with announceJobState and must get the same scope. A service job finished in
// the caller scope would stay in the table and keep its state published.
void TranscriptionService::finishJob(const Transcript& transcript, const TranscriberState& finalState,
    const ProgressHandler& progressHandler, TranscriptionStateScope scope)
{
    // Done before the scopes part, because jobs of the caller scope can have an activity although
    // they are not in the job table.
    setProcessingActivity(transcript.id(), QString());
    if (scope == TranscriptionStateScope::caller) {
        if (progressHandler)
            progressHandler(finalState);
        return;
    }
    const QUuid id = transcript.id();
    if (m_activeJobs.remove(id) > 0)
        emit activeJobsChanged();
    m_jobOrder.removeAll(id);
    // The handler hears the final state even when other jobs are running, while the published
    // state below may move on to one of those instead.
    if (progressHandler)
        progressHandler(finalState);
    // The final state is published only when no job is left. Otherwise the last updated job is
    // shown if it still runs, else the oldest. With A and B running and B updated last, B's end
    // puts A's state back. first() relies on the table and the order list holding the same ids, so
    // they must be changed together.
    if (m_activeJobs.isEmpty())
        setState(finalState);
    else if (m_lastUpdatedJobId && m_activeJobs.contains(*m_lastUpdatedJobId))
        setState(m_activeJobs.value(*m_lastUpdatedJobId));
    else
        setState(m_activeJobs.value(m_jobOrder.first()));
}

// MARK: - Diagnostics of the direct route

QMap<QString, QString> TranscriptionService::takeDirectFailureDiagnostics(const QUuid& recordingId)
{
    // Tested before taking, so that asking for a recording without diagnostics emits no signal. A
    // second call for the same recording gets an empty map.
    if (!m_directDiagnostics.contains(recordingId))
        return {};
    QMap<QString, QString> diagnostics = m_directDiagnostics.take(recordingId);
    emit directFailureDiagnosticsChanged();
    return diagnostics;
}

void TranscriptionService::storeDirectFailureDiagnostics(
    const QMap<QString, QString>& diagnostics, const QUuid& recordingId)
{
    // The contains test tells a stored empty map from no entry at all: a first empty map is stored
    // and signalled, while the same map stored again is dropped.
    if (m_directDiagnostics.contains(recordingId) && m_directDiagnostics.value(recordingId) == diagnostics)
        return;
    m_directDiagnostics.insert(recordingId, diagnostics);
    emit directFailureDiagnosticsChanged();
}

void TranscriptionService::clearDirectFailureDiagnostics(const QUuid& recordingId)
{
    // remove returns how many entries went, so clearing a recording that has none stays silent.
    if (m_directDiagnostics.remove(recordingId) > 0)
        emit directFailureDiagnosticsChanged();
}

} // namespace orvix

/*
 * Runs two streaming transcription services side by side, one for the microphone and one for all
 * other audio, and merges what they report into a single transcript. Public calls are handed to a
 * thread owned by the service, and the events of both sources are routed to that same thread. Each
 * partial snapshot replaces the stored one of its source, gets its place in the arrival order, and
 * is merged with the other source's latest before the caller's handler sees it. Chunks and events
 * count only between start and stop; stopping merges the final results and clears the session's
 * state.
 */
#include "localstreaming/SourceSeparatedLocalStreamingTranscriptionService.h"

#include "localstreaming/LocalStreamingTextRules.h"
#include "localstreaming/OnDeviceStreamingSpeakerLabeler.h"
#include "routing/StableSort.h"

#include <QObject>

#include <cmath>
#include <exception>
#include <limits>

namespace orvix {

using namespace LocalStreamingText;

// The object whose thread is the service's: queued calls and resumptions run there.
class SourceSeparatedLocalStreamingTranscriptionService::Actor : public QObject { };

// What the source services' callbacks hold: the service while it exists, nothing once it is gone.
struct SourceSeparatedLocalStreamingTranscriptionService::Lifetime {
    // Set to null by the destructor. Handlers hold the struct weakly, but one that has just locked
    // it keeps it allocated for a moment, so a successful lock alone does not prove that the
    // service exists; the pointer has to be tested too.
    SourceSeparatedLocalStreamingTranscriptionService* service = nullptr;
};

namespace {

// Blank text counts as absent, so a segment whose speaker name is "  " and one with no name at all
// give the same signature.
std::optional<QString> normalizedOrAbsent(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QString normalized = normalizedWhitespace(*text);
    return normalized.isEmpty() ? std::nullopt : std::optional<QString>(normalized);
}

// Milliseconds of a start time; times that cannot be counted in milliseconds get fixed values at the ends of
// the range, so that equal input still gives equal keys.
qint64 startMilliseconds(double seconds)
{
    // NaN has to be caught before the conversion at the end, because turning a double that qint64
    // cannot hold into an integer is undefined behaviour.
    if (std::isnan(seconds))
        return std::numeric_limits<qint64>::min();
    const double ms = std::round(seconds * 1000.0);
    // The bound lies a little below the qint64 maximum of about 9.223e18, so whatever passes both
    // tests converts without overflow. Infinities are caught here as well. An ordinary time such
    // as 1.25 s becomes 1250.
    if (ms >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    // One above the minimum, which keeps hugely negative times apart from NaN.
    if (ms <= -9.2e18)
        return std::numeric_limits<qint64>::min() + 1;
    return qint64(ms);
}

// A total order over times: NaN after every number, equal to another NaN.
int compareTimes(double a, double b)
{
    // With plain < a NaN would seem equal to every number while those numbers differ among
    // themselves, and a sort needs a consistent order. Here 3.0 comes before NaN, and two NaNs tie
    // so that the next criterion decides.
    const bool aNaN = std::isnan(a);
    const bool bNaN = std::isnan(b);
    if (aNaN || bNaN)
        return aNaN == bNaN ? 0 : (aNaN ? 1 : -1);
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

// Lets signatures serve as QHash keys. Signatures that compare equal must hash equally, so a field
// added here must also take part in the comparison. The has_value flags are hashed beside the
// values to tell an absent speaker from an empty string.
size_t qHash(const SourceSeparatedLocalStreamingTranscriptionService::SpeakerSegmentSignature& signature, size_t seed)
{
    return qHashMulti(seed, int(signature.source), signature.speakerId.has_value(),
        signature.speakerId.value_or(QString()), signature.speakerName.has_value(),
        signature.speakerName.value_or(QString()), signature.text, signature.startTimeMs);
}

SourceSeparatedLocalStreamingTranscriptionService::SourceSeparatedLocalStreamingTranscriptionService(
    std::shared_ptr<LocalStreamingTranscriptionServicing> microphoneService,
    std::shared_ptr<LocalStreamingTranscriptionServicing> systemService, std::function<QDateTime()> now)
    : m_microphoneService(std::move(microphoneService))
    , m_systemService(std::move(systemService))
    , m_now(std::move(now))
    , m_actor(new Actor)
    , m_toService(m_actor)
    , m_lifetime(std::make_shared<Lifetime>(Lifetime{this}))
{
    m_thread.setObjectName(QStringLiteral("SourceSeparatedLocalStreamingTranscriptionService"));
    // The actor is moved before the thread starts, while it still belongs to the constructing
    // thread; Qt lets an object be pushed to another thread only from the one it lives in. It has
    // no parent, which moveToThread also requires.
    m_actor->moveToThread(&m_thread);
    // The actor lives on the service thread and is deleted there: Qt still carries out deferred
    // deletions when a thread finishes.
    QObject::connect(&m_thread, &QThread::finished, m_actor, &QObject::deleteLater);
    m_thread.start();
}

SourceSeparatedLocalStreamingTranscriptionService::~SourceSeparatedLocalStreamingTranscriptionService()
{
    // Cleared first, so that source events arriving from now on are dropped instead of being
    // queued to a thread that is about to end.
    m_lifetime->service = nullptr;
    m_lifetime.reset();
    m_thread.quit();
    // Waits for the thread to end, since destroying a QThread that is still running aborts the
    // program.
    m_thread.wait();
}

// Every microphone segment gets the same fixed speaker, so no diarization engine is involved. The
// configuration is taken by value, so these overrides do not reach the caller's copy.
std::shared_ptr<OnDeviceStreamingTranscriptionService>
SourceSeparatedLocalStreamingTranscriptionService::makeMicrophoneService(
    OnDeviceStreamingTranscriptionService::Configuration base)
{
    base.speakerLabeler = std::make_shared<FixedLocalStreamingSpeakerLabeler>(
        localStreamingMicrophoneSpeakerId.toString(), QStringLiteral("Me"));
    base.useFastSpeakerLabelingPath = true;
    base.trimSpeakerLabelAudioForDiarization = false;
    base.mergeAdjacentSpeakerBlocks = false;
    base.fullBatchDiarization = false; // the microphone is the user's, whatever a batch diarizer would say
    // Observers set in the base configuration are removed, here and for the system service, so
    // neither source reports its half of the conversation through them.
    base.committedSegmentObserver = {};
    base.batchRefinementObserver = {};
    return std::make_shared<OnDeviceStreamingTranscriptionService>(std::move(base));
}

// The counterpart for the other speakers, who have to be told apart by the diarization engine.
// Unlike the microphone variant it leaves fullBatchDiarization as the base configuration has it.
std::shared_ptr<OnDeviceStreamingTranscriptionService>
SourceSeparatedLocalStreamingTranscriptionService::makeSystemService(
    OnDeviceStreamingTranscriptionService::Configuration base, std::shared_ptr<SpeakerDiarizationEngine> engine,
    std::function<QString()> modelsDirectory)
{
    base.speakerLabeler
        = std::make_shared<OnDeviceStreamingSpeakerLabeler>(std::move(engine), std::move(modelsDirectory));
    base.useFastSpeakerLabelingPath = false;
    base.trimSpeakerLabelAudioForDiarization = true;
    base.mergeAdjacentSpeakerBlocks = true;
    base.committedSegmentObserver = {};
    base.batchRefinementObserver = {};
    return std::make_shared<OnDeviceStreamingTranscriptionService>(std::move(base));
}

// Common path by which public calls and source events reach the service thread. The body is a
// std::function, so the lambdas passed in must be copyable, and they should capture arguments by
// value because the caller may have moved on by the time they run.
template <class T>
QCoro::Task<T> SourceSeparatedLocalStreamingTranscriptionService::onServiceThread(std::function<QCoro::Task<T>()> body)
{
    return callOnThreadOf<T>(m_toService, std::move(body));
}

// Builds the callback given to one source service. It binds the source, because the merge needs to
// know which side an event came from, and holds the service only weakly, so a source service that
// outlives this object can still call it.
LocalStreamingTranscriptionServicing::EventHandler SourceSeparatedLocalStreamingTranscriptionService::sourceHandler(
    Source source)
{
    const std::weak_ptr<Lifetime> lifetime = m_lifetime;
    return [lifetime, source](LocalStreamingTranscriptionEvent event) -> QCoro::Task<void> {
        const std::shared_ptr<Lifetime> alive = lifetime.lock();
        if (!alive || !alive->service)
            co_return; // the service is gone: the event is dropped
        SourceSeparatedLocalStreamingTranscriptionService* service = alive->service;
        // The captures belong to the closure and not to the coroutine's frame, so they are read
        // before the first suspension and copied into the inner lambda.
        QCoro::Task<void> handling = service->onServiceThread<void>(
            [service, event = std::move(event), source] { return service->handleSourceEvent(event, source); });
        co_await std::move(handling);
    };
}

// The unnamed flag is ignored; both source services are given false in its place.
QCoro::Task<void> SourceSeparatedLocalStreamingTranscriptionService::start(LocalTranscriptionModelId modelId,
    std::optional<QString> language, bool enableSpeakerLabels, bool, EventHandler eventHandler)
{
    return onServiceThread<void>(
        [this, modelId, language = std::move(language), enableSpeakerLabels, eventHandler = std::move(eventHandler)] {
            return startSession(modelId, language, enableSpeakerLabels, eventHandler);
        });
}

QCoro::Task<void> SourceSeparatedLocalStreamingTranscriptionService::startSession(LocalTranscriptionModelId modelId,
    std::optional<QString> language, bool enableSpeakerLabels, EventHandler eventHandler)
{
    // A session still running is ended first and its result discarded. Without one, stopSession
    // returns at once.
    QCoro::Task<std::optional<LocalStreamingFinalizationResult>> stopping = stopSession();
    co_await std::move(stopping);
    m_eventHandler = std::move(eventHandler);
    clearSession();
    // Must be set before the sources start, because handleSourceEvent drops whatever arrives while
    // no session is active. It stays set if a source fails to start, so a later stop() still stops
    // both.
    m_isSessionActive = true;

    // Both start at once.
    QCoro::Task<void> microphone
        = m_microphoneService->start(modelId, language, true, false, sourceHandler(Source::microphone));
    // Only the system side follows enableSpeakerLabels. The microphone is always labelled, as its
    // speaker is fixed.
    QCoro::Task<void> system
        = m_systemService->start(modelId, language, enableSpeakerLabels, false, sourceHandler(Source::system));
    QCoro::Task<void> both = awaitBoth(std::move(microphone), std::move(system));
    co_await std::move(both);
}

QCoro::Task<void> SourceSeparatedLocalStreamingTranscriptionService::awaitBoth(
    QCoro::Task<void> microphone, QCoro::Task<void> system)
{
    // Both run to their end; the microphone's failure is the one reported when both fail.
    std::exception_ptr microphoneFailure;
    std::exception_ptr systemFailure;
    // The tasks are already running when they get here, so awaiting them in turn does not
    // serialise the work. A failure is stored and not thrown on the spot, as that would leave the
    // system task without anyone waiting for it.
    try {
        co_await std::move(microphone);
    } catch (...) {
        microphoneFailure = std::current_exception();
    }
    try {
        co_await std::move(system);
    } catch (...) {
        systemFailure = std::current_exception();
    }
    // A source's task may resume this coroutine on another thread, so it returns to the service
    // thread before ending or throwing; callers go on to use session state.
    co_await m_toService;
    if (microphoneFailure)
        std::rethrow_exception(microphoneFailure);
    if (systemFailure)
        std::rethrow_exception(systemFailure);
}

QCoro::Task<void> SourceSeparatedLocalStreamingTranscriptionService::prewarm(LocalTranscriptionModelId modelId)
{
    // Needs no active session. Both calls are arguments of awaitBoth, so both are made before
    // either is awaited, though C++ does not fix which comes first. The same holds for pause and
    // resume.
    return onServiceThread<void>([this, modelId] {
        return awaitBoth(m_microphoneService->prewarm(modelId), m_systemService->prewarm(modelId));
    });
}

QCoro::Task<void> SourceSeparatedLocalStreamingTranscriptionService::appendPCM16AudioChunk(
    QByteArray chunk, int sampleRate, LocalStreamingAudioSource source)
{
    return onServiceThread<void>([this, chunk = std::move(chunk), sampleRate, source]() -> QCoro::Task<void> {
        // Audio arriving before start or after stop is dropped without an error.
        if (!m_isSessionActive)
            co_return;
        // System and mixed audio go to the system service, which hears the other speakers.
        LocalStreamingTranscriptionServicing& target
            = source == Source::microphone ? *m_microphoneService : *m_systemService;
        // The source tag is passed on unchanged, but events resulting from mixed audio come back
        // as Source::system, since the handler was bound to that.
        QCoro::Task<void> appending = target.appendPCM16AudioChunk(chunk, sampleRate, source);
        co_await std::move(appending);
        co_await m_toService;
    });
}

QCoro::Task<void> SourceSeparatedLocalStreamingTranscriptionService::pause()
{
    return onServiceThread<void>([this] { return awaitBoth(m_microphoneService->pause(), m_systemService->pause()); });
}

QCoro::Task<void> SourceSeparatedLocalStreamingTranscriptionService::resume()
{
    return onServiceThread<void>(
        [this] { return awaitBoth(m_microphoneService->resume(), m_systemService->resume()); });
}

// Gives nothing when no session is active or when no text was ever produced.
QCoro::Task<std::optional<LocalStreamingFinalizationResult>> SourceSeparatedLocalStreamingTranscriptionService::stop()
{
    return onServiceThread<std::optional<LocalStreamingFinalizationResult>>([this] { return stopSession(); });
}

// Resets these together: the order numbers are drawn from m_updateSequence, so keeping some while
// the counter restarts at 0 would mix the order of two sessions. The active flag and the event
// handler are left to the callers.
void SourceSeparatedLocalStreamingTranscriptionService::clearSession()
{
    m_latestSnapshots.clear();
    m_sourceUpdateOrder.clear();
    m_speakerSegmentOrder.clear();
    m_speakerSegmentSignatureOrder.clear();
    m_sourceSnapshotSignatures.clear();
    m_updateSequence = 0;
    m_lastMergedSnapshot.reset();
}

QCoro::Task<void> SourceSeparatedLocalStreamingTranscriptionService::handleSourceEvent(
    LocalStreamingTranscriptionEvent event, Source source)
{
    if (!m_isSessionActive)
        co_return;
    const auto* partial = std::get_if<LocalStreamingTranscriptionEvent::Partial>(&event.value);
    // Events other than partials are passed on as they came, unmerged, so the caller may receive
    // one from each source.
    if (!partial) {
        if (m_eventHandler) {
            // The handler is copied because stopSession may clear m_eventHandler while this
            // coroutine is suspended; the copy keeps the closure alive until its task has
            // finished.
            const EventHandler handler = m_eventHandler;
            QCoro::Task<void> passing = handler(event);
            co_await std::move(passing);
        }
        co_return;
    }
    const LocalStreamingTranscriptSnapshot snapshot = partial->snapshot;
    m_latestSnapshots[source] = snapshot;
    // Only changed content moves a source to the newest position. If the microphone gets number 1,
    // the system 2, and the microphone then repeats itself, it stays at 1. This has to precede
    // assignSpeakerSegmentOrder, which gives new segments the number set here.
    if (updateSourceSignature(source, snapshot)) {
        m_updateSequence += 1;
        m_sourceUpdateOrder[source] = m_updateSequence;
    }
    assignSpeakerSegmentOrder(snapshot, source);
    const std::optional<LocalStreamingTranscriptSnapshot> merged
        = mergedSnapshot(latestSnapshot(Source::microphone), latestSnapshot(Source::system));
    // With no text at all nothing is forwarded, and m_lastMergedSnapshot keeps the last merge that
    // had some.
    if (!merged)
        co_return;
    m_lastMergedSnapshot = merged;
    if (m_eventHandler) {
        const EventHandler handler = m_eventHandler;
        QCoro::Task<void> forwarding = handler(LocalStreamingTranscriptionEvent::partial(*merged));
        co_await std::move(forwarding);
    }
}

QCoro::Task<std::optional<LocalStreamingFinalizationResult>>
SourceSeparatedLocalStreamingTranscriptionService::stopSession()
{
    if (!m_isSessionActive)
        co_return std::nullopt;
    // Cleared before the first suspension: a second stop during the wait then returns nothing, and
    // partials that arrive late are ignored.
    m_isSessionActive = false;
    // Both stops are requested before either is awaited, so the two sources finish side by side.
    QCoro::Task<std::optional<LocalStreamingFinalizationResult>> microphoneStop = m_microphoneService->stop();
    QCoro::Task<std::optional<LocalStreamingFinalizationResult>> systemStop = m_systemService->stop();
    const std::optional<LocalStreamingFinalizationResult> microphone = co_await std::move(microphoneStop);
    const std::optional<LocalStreamingFinalizationResult> system = co_await std::move(systemStop);
    co_await m_toService;

    // A source's final result is preferred; its last partial stands in when stop returned none.
    const std::optional<LocalStreamingTranscriptSnapshot> microphoneSnapshot
        = microphone ? std::optional(microphone->snapshot) : latestSnapshot(Source::microphone);
    const std::optional<LocalStreamingTranscriptSnapshot> systemSnapshot
        = system ? std::optional(system->snapshot) : latestSnapshot(Source::system);
    // Final snapshots do not pass through assignSpeakerSegmentOrder. A segment whose id first
    // appears here is sorted behind all those already known.
    const std::optional<LocalStreamingTranscriptSnapshot> merged = mergedSnapshot(microphoneSnapshot, systemSnapshot);
    if (merged)
        m_lastMergedSnapshot = merged;
    // Copied before clearSession resets it. If the final merge came out empty, this is the last
    // partial merge that had text.
    const std::optional<LocalStreamingTranscriptSnapshot> finalSnapshot = m_lastMergedSnapshot;
    m_eventHandler = {};
    clearSession();
    if (!finalSnapshot)
        co_return std::nullopt;

    LocalStreamingFinalizationResult result;
    result.snapshot = *finalSnapshot;
    // With neither source's result the session ends now, not at the start of the calendar.
    if (microphone && system)
        result.completedAt = std::max(microphone->completedAt, system->completedAt);
    else if (microphone || system)
        result.completedAt = microphone ? microphone->completedAt : system->completedAt;
    else
        result.completedAt = m_now();
    result.authoritativeSource = LocalStreamingFinalizationAuthoritativeSource::live;
    co_return result;
}

// Empty until the source has delivered its first partial of the session.
std::optional<LocalStreamingTranscriptSnapshot> SourceSeparatedLocalStreamingTranscriptionService::latestSnapshot(
    Source source) const
{
    const auto found = m_latestSnapshots.find(source);
    if (found == m_latestSnapshots.end())
        return std::nullopt;
    return found->second;
}

// Describes a segment by content and leaves out its id, so that the same words sent again under a
// new id are recognised. Starts of 1.2499 s and 1.2501 s both round to 1250 ms and match.
SourceSeparatedLocalStreamingTranscriptionService::SpeakerSegmentSignature
SourceSeparatedLocalStreamingTranscriptionService::speakerSegmentSignature(
    LocalStreamingAudioSource source, const LocalStreamingSpeakerSegment& segment)
{
    return {source, normalizedOrAbsent(segment.speakerId), normalizedOrAbsent(segment.speakerName),
        normalizedWhitespace(segment.text), startMilliseconds(segment.startTime)};
}

// Holds what counts as a change of a source. Segment ids, end times, confidence and isStable are
// left out, so a snapshot differing only in those does not move the source in the order. A missing
// segment list and an empty one are alike.
SourceSeparatedLocalStreamingTranscriptionService::SnapshotSignature
SourceSeparatedLocalStreamingTranscriptionService::snapshotSignature(
    LocalStreamingAudioSource source, const LocalStreamingTranscriptSnapshot& snapshot)
{
    SnapshotSignature signature{
        source, normalizedWhitespace(snapshot.confirmedText), normalizedWhitespace(snapshot.pendingText), {}};
    for (const LocalStreamingSpeakerSegment& segment :
        snapshot.speakerSegments.value_or(QList<LocalStreamingSpeakerSegment>()))
        signature.speakerSegments.append(speakerSegmentSignature(source, segment));
    return signature;
}

// Returns true for a source's first snapshot and for each one whose signature differs from the
// stored one, which it then replaces.
bool SourceSeparatedLocalStreamingTranscriptionService::updateSourceSignature(
    Source source, const LocalStreamingTranscriptSnapshot& snapshot)
{
    SnapshotSignature signature = snapshotSignature(source, snapshot);
    const auto stored = m_sourceSnapshotSignatures.find(source);
    if (stored != m_sourceSnapshotSignatures.end() && stored->second == signature)
        return false;
    m_sourceSnapshotSignatures[source] = std::move(signature);
    return true;
}

void SourceSeparatedLocalStreamingTranscriptionService::assignSpeakerSegmentOrder(
    const LocalStreamingTranscriptSnapshot& snapshot, Source source)
{
    for (const LocalStreamingSpeakerSegment& segment :
        snapshot.speakerSegments.value_or(QList<LocalStreamingSpeakerSegment>())) {
        // A segment keeps the number it got when its id was first seen, even if its text changes
        // later, so it does not jump about in the transcript.
        if (m_speakerSegmentOrder.contains(segment.id))
            continue;
        const SpeakerSegmentSignature key = speakerSegmentSignature(source, segment);
        const auto known = m_speakerSegmentSignatureOrder.constFind(key);
        if (known != m_speakerSegmentSignatureOrder.constEnd()) {
            // A new id with known content inherits the old number. If a segment first came with
            // update 3 and returns in update 5 under another id, it stays at 3, while a really new
            // one gets 5.
            m_speakerSegmentOrder.insert(segment.id, *known);
            continue;
        }
        const auto sourceOrder = m_sourceUpdateOrder.find(source);
        const qint64 order = sourceOrder != m_sourceUpdateOrder.end() ? sourceOrder->second : m_updateSequence;
        m_speakerSegmentOrder.insert(segment.id, order);
        m_speakerSegmentSignatureOrder.insert(key, order);
    }
}

bool SourceSeparatedLocalStreamingTranscriptionService::speakerSegmentPrecedes(
    const LocalStreamingSpeakerSegment& a, const LocalStreamingSpeakerSegment& b) const
{
    const auto aOrder = m_speakerSegmentOrder.constFind(a.id);
    const auto bOrder = m_speakerSegmentOrder.constFind(b.id);
    const bool aKnown = aOrder != m_speakerSegmentOrder.constEnd();
    const bool bKnown = bOrder != m_speakerSegmentOrder.constEnd();
    // Arrival outranks start time: a segment from update 2 starting at 9.0 s precedes one from
    // update 3 starting at 4.0 s.
    if (aKnown && bKnown && *aOrder != *bOrder)
        return *aOrder < *bOrder;
    // Known segments come before unknown ones whatever their times. Comparing such pairs by time
    // could form a cycle: A (update 1, 10 s) before B (update 2, 0 s), B before an unknown at 5 s,
    // and that one before A.
    if (aKnown != bKnown)
        return aKnown;
    if (const int starts = compareTimes(a.startTime, b.startTime); starts != 0)
        return starts < 0;
    if (const int ends = compareTimes(a.endTime, b.endTime); ends != 0)
        return ends < 0;
    const QString aKey = a.speakerName.value_or(a.speakerId.value_or(QString()));
    const QString bKey = b.speakerName.value_or(b.speakerId.value_or(QString()));
    return aKey < bKey;
}

QList<LocalStreamingSpeakerSegment> SourceSeparatedLocalStreamingTranscriptionService::mergedSpeakerSegments(
    const std::optional<LocalStreamingTranscriptSnapshot>& microphone,
    const std::optional<LocalStreamingTranscriptSnapshot>& system) const
{
    // System segments go in first, and the stable sort keeps them ahead of microphone segments
    // that tie on every criterion.
    QList<LocalStreamingSpeakerSegment> all;
    if (system && system->speakerSegments)
        all.append(*system->speakerSegments);
    if (microphone && microphone->speakerSegments)
        all.append(*microphone->speakerSegments);
    stableSortIndirect(all, [this](const LocalStreamingSpeakerSegment& a, const LocalStreamingSpeakerSegment& b) {
        return speakerSegmentPrecedes(a, b);
    });
    return joinAdjacentSameSpeakerSegments(all);
}

// Joins only neighbours, so the input must already be in its final order: speakers A, A, B, A
// become A, B, A. A joined segment keeps the id of its first part.
QList<LocalStreamingSpeakerSegment> SourceSeparatedLocalStreamingTranscriptionService::joinAdjacentSameSpeakerSegments(
    const QList<LocalStreamingSpeakerSegment>& segments)
{
    if (segments.isEmpty())
        return {};
    QList<LocalStreamingSpeakerSegment> joined;
    LocalStreamingSpeakerSegment current = segments.first();
    for (qsizetype i = 1; i < segments.size(); ++i) {
        const LocalStreamingSpeakerSegment& next = segments[i];
        if (trimmedSpeakerId(current.speakerId) != trimmedSpeakerId(next.speakerId)) {
            joined.append(current);
            current = next;
            continue;
        }
        // The first name found in a run is kept; a later part only fills the gap.
        if (!current.speakerName)
            current.speakerName = next.speakerName;
        current.text = joinedTrimmedTexts({current.text, next.text});
        // The span covers both parts even if they overlap or arrived out of time order: 2.0 to 3.0
        // s joined with 1.0 to 2.5 s gives 1.0 to 3.0 s. Confidence is combined pair by pair, not
        // over the whole run at once.
        current.startTime = std::min(current.startTime, next.startTime);
        current.endTime = std::max(current.endTime, next.endTime);
        current.confidence = meanConfidence(current.confidence, next.confidence);
    }
    // The last run has no following speaker change to close it, so it is added here.
    joined.append(current);
    return joined;
}

QString SourceSeparatedLocalStreamingTranscriptionService::mergedPendingText(
    const std::optional<LocalStreamingTranscriptSnapshot>& microphone,
    const std::optional<LocalStreamingTranscriptSnapshot>& system) const
{
    QList<std::pair<Source, QString>> kept;
    if (microphone && !microphone->pendingText.trimmed().isEmpty())
        kept.append({Source::microphone, microphone->pendingText});
    if (system && !system->pendingText.trimmed().isEmpty())
        kept.append({Source::system, system->pendingText});
    // The source that changed most recently comes last: with the system at 5 and the microphone at
    // 7, the system's text is first. A source without a recorded update counts as 0, and if both
    // do, the microphone stays first.
    const auto order = [this](Source source) {
        const auto found = m_sourceUpdateOrder.find(source);
        return found == m_sourceUpdateOrder.end() ? qint64(0) : found->second;
    };
    stableSortIndirect(kept, [&order](const std::pair<Source, QString>& a, const std::pair<Source, QString>& b) {
        return order(a.first) < order(b.first);
    });
    QStringList texts;
    for (const auto& [source, text] : kept)
        texts.append(text);
    return joinedTrimmedTexts(texts);
}

std::optional<LocalStreamingTranscriptSnapshot> SourceSeparatedLocalStreamingTranscriptionService::mergedSnapshot(
    const std::optional<LocalStreamingTranscriptSnapshot>& microphone,
    const std::optional<LocalStreamingTranscriptSnapshot>& system) const
{
    const QList<LocalStreamingSpeakerSegment> segments = mergedSpeakerSegments(microphone, system);
    QString confirmed;
    // Segments, when there are any, supply the confirmed text in their merged order, so the text
    // reads the same as the segment list. The sources' own confirmedText is used only when neither
    // has a segment.
    if (!segments.isEmpty()) {
        QStringList texts;
        for (const LocalStreamingSpeakerSegment& segment : segments)
            texts.append(segment.text);
        confirmed = joinedTrimmedTexts(texts);
    } else {
        confirmed = joinedTrimmedTexts(
            {system ? system->confirmedText : QString(), microphone ? microphone->confirmedText : QString()});
    }
    const QString pending = mergedPendingText(microphone, system);
    const QString full = joinedTrimmedTexts({confirmed, pending});
    if (full.isEmpty())
        return std::nullopt;
    LocalStreamingTranscriptSnapshot merged;
    merged.fullText = full;
    merged.confirmedText = confirmed;
    merged.pendingText = pending;
    // A source without a snapshot does not stand in the way of stability; one that is present must
    // be stable itself, and no text may be pending.
    merged.isStable = pending.isEmpty() && (!microphone || microphone->isStable) && (!system || system->isStable);
    if (!segments.isEmpty())
        merged.speakerSegments = segments;
    return merged;
}

// Blank pieces are dropped so that they leave no double spaces: " hi ", "" and "there" give "hi
// there". Whitespace inside a piece is kept.
QString SourceSeparatedLocalStreamingTranscriptionService::joinedTrimmedTexts(const QStringList& texts)
{
    QStringList kept;
    for (const QString& text : texts) {
        const QString trimmed = text.trimmed();
        if (!trimmed.isEmpty())
            kept.append(trimmed);
    }
    return kept.join(u' ').trimmed();
}

} // namespace orvix

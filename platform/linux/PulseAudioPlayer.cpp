#include "PulseAudioPlayer.h"

#include "PulseAudioLoop.h"
#include "WakeUp.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QThreadPool>

#include <pulse/pulseaudio.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

namespace orvix {

namespace {

constexpr const char* pulsePlayerClientName = "Orvix playback";
// What the stream keeps queued at the server, less what the output holds: what a pause or a move drops is never
// heard, and a change of volume (applied as the sound is written) is heard after it. A machine so busy that
// neither this player's writes nor the server's relay of them come for about that long lets the output run dry
// (outputUnderflows); a loaded test machine has done so.
constexpr pa_usec_t pulsePlayerQueueUsec = 250 * PA_USEC_PER_MSEC;
// The server sets the output of a stream that adjusts the latency to half the queue the stream asks for, less its
// smallest request (20 ms unless asked) twice over; a stream that means to leave an output at a latency asks for
// twice that latency and twice this, which is more than that request.
constexpr pa_usec_t pulsePlayerRequestSlackUsec = 50 * PA_USEC_PER_MSEC;
// Silence each stream begins with. A stream that joins a running output makes the server rewrite what the output
// has mixed ahead already (up to its latency, tens of milliseconds where a listener asks for short latency);
// what its monitor has passed on by then cannot be taken back, so that much of the stream's start would be
// missing from a recording of the output. The silence is what gets lost instead, and the clock leaves it out.
constexpr pa_usec_t pulsePlayerLeadInUsec = 50 * PA_USEC_PER_MSEC;
// How long a wait on the sound server lasts at most. No call of the player's waits for the server: a pause or a
// change of rate asks it to hold the stream and say where it was, and goes on at once; the position is settled
// when it answers (milliseconds on a server that answers), or, on one that has stopped answering, from this
// machine's clock once this has passed.
constexpr int pulsePlayerTimeoutMs = 5000;

// An open libsndfile handle with what its header said.
struct PulsePlayerSoundFile {
    SNDFILE* handle = nullptr;
    SF_INFO info{};
    PulsePlayerSoundFile() = default;
    PulsePlayerSoundFile(const PulsePlayerSoundFile&) = delete;
    PulsePlayerSoundFile& operator=(const PulsePlayerSoundFile&) = delete;
    ~PulsePlayerSoundFile()
    {
        if (handle)
            sf_close(handle);
    }
    // A file that holds sound the stream can carry, or none.
    static std::unique_ptr<PulsePlayerSoundFile> open(const QString& path)
    {
        auto file = std::make_unique<PulsePlayerSoundFile>();
        file->handle = sf_open(QFile::encodeName(path).constData(), SFM_READ, &file->info);
        if (!file->handle || file->info.frames <= 0 || file->info.samplerate <= 0 || file->info.channels <= 0
            || file->info.channels > int(PA_CHANNELS_MAX))
            return nullptr;
        return file;
    }
};

// A header being read off the main thread (a file on a slow disk must not hold the window).
struct PulsePlayerReading {
    WakeUp wake;
    std::unique_ptr<PulsePlayerSoundFile> file;
};

// Starts the read on the thread pool; the wake-up fires on the main thread once it is done.
std::shared_ptr<PulsePlayerReading> startReadingSoundFile(const QString& path)
{
    auto reading = std::make_shared<PulsePlayerReading>();
    QThreadPool::globalInstance()->start([reading, path] {
        reading->file = PulsePlayerSoundFile::open(path);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [reading] { reading->wake.fire(); }, Qt::QueuedConnection);
    });
    return reading;
}

QCoro::Task<std::unique_ptr<PulsePlayerSoundFile>> readSoundFile(QString path)
{
    const std::shared_ptr<PulsePlayerReading> reading = startReadingSoundFile(path);
    const WakeUp read = reading->wake;
    co_await read;
    co_return std::move(reading->file);
}

} // namespace

struct PulseAudioPlayer::Playback {
    PulseAudioLoop loop;
    PulseAudioPlayer* owner;
    std::unique_ptr<PulsePlayerSoundFile> file;
    pa_stream* stream = nullptr;
    pa_operation* drain = nullptr;
    // Asks how far ahead the default output renders, before a stream is made for it.
    pa_operation* outputQuery = nullptr;
    pa_usec_t outputLatency = 0;
    // Names the current stream in what the loop's thread reports, so that a report about one let go is dropped.
    quint64 streamId = 0;
    // The file frame the current stream began at (the position while there is none), and the next one to write.
    sf_count_t startFrame = 0;
    sf_count_t nextFrame = 0;
    sf_count_t endFrame = 0;
    // The current stream's silence at its start: all of it, and what is still to be written.
    sf_count_t leadInFrames = 0;
    sf_count_t leadInToWrite = 0;
    // Where the listener was when the stream last said; a stream that failed says nothing more.
    mutable sf_count_t heardFrame = 0;
    // The stream is being held (a pause or a change of rate) and the server has not yet said where: the operation
    // under way, and once it has said, the file frame it stopped at.
    bool holding = false;
    pa_operation* holdOperation = nullptr;
    std::optional<sf_count_t> heldAt;
    // Counts the server's outputs for the stream `outputCountFor` (outputCountAgain: asked again meanwhile).
    pa_operation* outputCount = nullptr;
    quint64 outputCountFor = 0;
    int outputsCounted = 0;
    bool outputCountAgain = false;
    bool wantPlaying = false;
    bool draining = false;
    double speed = 1;
    float volume = 1;
    // Read on the player's thread without the lock.
    std::atomic<quint64> underflows = 0;

    Playback(PulseAudioPlayer* player, QByteArray server)
        : loop(std::move(server), pulsePlayerTimeoutMs, "orvix-playback")
        , owner(player)
    {
    }
    ~Playback()
    {
        PulseAudioLoop::Lock lock(loop);
        releaseStream();
        loop.disconnectContext();
    }

    int channels() const { return file->info.channels; }
    size_t frameBytes() const { return sizeof(float) * size_t(channels()); }

    // With the lock held, as are all below: where the listener is in the file, in frames.
    sf_count_t playedFrame() const
    {
        pa_usec_t played = 0;
        if (stream && !holding && pa_stream_get_state(stream) == PA_STREAM_READY
            && pa_stream_get_time(stream, &played) == 0) {
            // A stream frame is a file frame: the speed is the stream's sample rate.
            const auto frames = sf_count_t(pa_usec_to_bytes(played, pa_stream_get_sample_spec(stream)) / frameBytes());
            heardFrame = std::clamp(startFrame + frames - leadInFrames, startFrame, std::max(startFrame, nextFrame));
        }
        return heardFrame;
    }

    // With the lock held: holds (corks) the stream where the listener is and asks the server where that is,
    // without waiting: the player settles there when it has said (streamHeld), or from the interpolated clock if it
    // does not say in time. The interpolated clock runs on this machine's time and gets ahead of an output that a
    // busy machine holds back; a corked stream is taken from no more, so what the server has read of it is what
    // the output plays, all of it (the output either takes back what it mixed ahead of it, or still plays it out).
    // False, and nothing asked, when there is no stream that the server plays (the position is then known).
    bool beginHold()
    {
        if (holding)
            return true;
        if (!stream || pa_stream_get_state(stream) != PA_STREAM_READY)
            return false;
        // The clock stands from here on, at what it counted, until the server says where the stream stopped.
        playedFrame();
        holdOperation = pa_stream_cork(stream, 1, &Playback::onCorked, this);
        if (!holdOperation)
            return false;
        holding = true;
        return true;
    }

    // With the lock held, as the hold's answers come on the loop's thread.
    void holdAnswered(pa_operation* next)
    {
        if (holdOperation)
            pa_operation_unref(holdOperation);
        holdOperation = next;
    }
    void settleHold(std::optional<sf_count_t> frame)
    {
        holdAnswered(nullptr);
        heldAt = frame.value_or(playedFrame());
        PulseAudioPlayer* player = owner;
        const quint64 id = streamId;
        QMetaObject::invokeMethod(
            player, [player, id] { player->streamHeld(id); }, Qt::QueuedConnection);
    }
    static void onCorked(pa_stream* stream, int success, void* userdata)
    {
        auto* self = static_cast<Playback*>(userdata);
        if (stream != self->stream || !self->holding)
            return;
        pa_operation* timing = success ? pa_stream_update_timing_info(stream, &Playback::onHeldTiming, self) : nullptr;
        if (timing)
            self->holdAnswered(timing);
        else
            self->settleHold(std::nullopt);
    }
    static void onHeldTiming(pa_stream* stream, int success, void* userdata)
    {
        auto* self = static_cast<Playback*>(userdata);
        if (stream != self->stream || !self->holding)
            return;
        const pa_timing_info* timing = success ? pa_stream_get_timing_info(stream) : nullptr;
        if (!timing || timing->read_index < 0) {
            self->settleHold(std::nullopt);
            return;
        }
        const auto frames = sf_count_t(uint64_t(timing->read_index) / self->frameBytes());
        self->heardFrame = std::clamp(self->startFrame + frames - self->leadInFrames, self->startFrame,
            std::max(self->startFrame, self->nextFrame));
        self->settleHold(self->heardFrame);
    }

    void releaseStream()
    {
        if (holdOperation) {
            pa_operation_cancel(holdOperation);
            pa_operation_unref(holdOperation);
            holdOperation = nullptr;
        }
        holding = false;
        heldAt.reset();
        if (outputQuery) {
            pa_operation_cancel(outputQuery);
            pa_operation_unref(outputQuery);
            outputQuery = nullptr;
        }
        if (drain) {
            pa_operation_cancel(drain);
            pa_operation_unref(drain);
            drain = nullptr;
        }
        if (outputCount) {
            pa_operation_cancel(outputCount);
            pa_operation_unref(outputCount);
            outputCount = nullptr;
        }
        outputCountAgain = false;
        if (stream)
            pa_stream_set_write_callback(stream, nullptr, nullptr);
        PulseAudioLoop::releaseStream(stream);
        draining = false;
    }

    // Lets the stream go and stands at `frame`; a new stream starts there when playing.
    void restartAt(sf_count_t frame)
    {
        releaseStream();
        if (!file)
            return;
        frame = std::clamp<sf_count_t>(frame, 0, file->info.frames);
        startFrame = nextFrame = heardFrame = frame;
        endFrame = file->info.frames;
        if (sf_seek(file->handle, frame, SEEK_SET) < 0)
            nextFrame = endFrame;
        if (wantPlaying)
            startStream();
    }

    // Plays from `startFrame`: at once when the context is ready, else once it is.
    void startStream()
    {
        pa_context* context = loop.context();
        const pa_context_state_t state = context ? pa_context_get_state(context) : PA_CONTEXT_UNCONNECTED;
        if (state == PA_CONTEXT_READY) {
            askForTheOutput();
            return;
        }
        if (context && PA_CONTEXT_IS_GOOD(state))
            return;
        if (const int status = loop.startConnecting(pulsePlayerClientName, &Playback::onContextState, this);
            status != 0)
            reportFailure(0, QString::fromUtf8(pa_strerror(status)));
    }

    // An output that renders ahead (a null sink, which nothing asked for a short latency, renders two seconds at
    // a time) keeps what it has rendered beyond a latency it is asked to lower to: a stream asking for less than
    // the output has would be heard only once the output has played that out, up to two seconds late. So the stream
    // asks for no less than the output's latency while it runs; a suspended output has rendered nothing.
    void askForTheOutput()
    {
        if (!file || stream || outputQuery)
            return;
        outputLatency = 0;
        outputQuery = pa_context_get_sink_info_by_name(loop.context(), "@DEFAULT_SINK@", &Playback::onOutput, this);
        if (!outputQuery)
            createStream();
    }

    void createStream()
    {
        if (!file || stream)
            return;
        pa_sample_spec spec{};
        spec.format = PA_SAMPLE_FLOAT32NE;
        spec.channels = uint8_t(channels());
        spec.rate = uint32_t(std::clamp<double>(std::lround(file->info.samplerate * speed), 1, double(PA_RATE_MAX)));
        pa_channel_map map;
        pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
        ++streamId;
        leadInFrames = leadInToWrite = sf_count_t(pa_usec_to_bytes(pulsePlayerLeadInUsec, &spec) / frameBytes());
        stream = pa_stream_new(loop.context(), "Recording", &spec, &map);
        if (!stream) {
            reportFailure(streamId, QString::fromUtf8(pa_strerror(pa_context_errno(loop.context()))));
            return;
        }
        pa_stream_set_state_callback(stream, &Playback::onStreamState, this);
        pa_stream_set_write_callback(stream, &Playback::onStreamWrite, this);
        pa_stream_set_underflow_callback(stream, &Playback::onUnderflow, this);
        pa_buffer_attr attributes;
        attributes.maxlength = uint32_t(-1);
        attributes.tlength = uint32_t(
            pa_usec_to_bytes(std::max(pulsePlayerQueueUsec, 2 * (outputLatency + pulsePlayerRequestSlackUsec)), &spec));
        attributes.prebuf = uint32_t(-1);
        attributes.minreq = uint32_t(-1);
        attributes.fragsize = uint32_t(-1);
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING
            | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_NOT_MONOTONIC);
        if (pa_stream_connect_playback(stream, nullptr, &attributes, flags, nullptr, nullptr) < 0)
            reportFailure(streamId, QString::fromUtf8(pa_strerror(pa_context_errno(loop.context()))));
    }

    // Decodes as much as the server asks for; at the file's end, asks for the rest to be played out.
    void write(size_t requested)
    {
        while (requested >= frameBytes() && leadInToWrite > 0) {
            void* data = nullptr;
            size_t bytes = requested;
            if (pa_stream_begin_write(stream, &data, &bytes) < 0 || !data)
                return;
            const sf_count_t frames = std::min(sf_count_t(bytes / frameBytes()), leadInToWrite);
            std::fill_n(static_cast<float*>(data), frames * channels(), 0.0f);
            pa_stream_write(stream, data, size_t(frames) * frameBytes(), nullptr, 0, PA_SEEK_RELATIVE);
            leadInToWrite -= frames;
            requested -= std::min(requested, size_t(frames) * frameBytes());
        }
        while (requested >= frameBytes() && nextFrame < endFrame) {
            void* data = nullptr;
            size_t bytes = requested;
            if (pa_stream_begin_write(stream, &data, &bytes) < 0 || !data)
                return;
            const sf_count_t frames = std::min(sf_count_t(bytes / frameBytes()), endFrame - nextFrame);
            auto* samples = static_cast<float*>(data);
            const sf_count_t read = sf_readf_float(file->handle, samples, frames);
            if (read <= 0) {
                // The header promised more than the file holds (a recording cut short): its end is here.
                pa_stream_cancel_write(stream);
                endFrame = nextFrame;
                break;
            }
            if (volume < 1)
                for (sf_count_t i = 0; i < read * channels(); ++i)
                    samples[i] *= volume;
            pa_stream_write(stream, data, size_t(read) * frameBytes(), nullptr, 0, PA_SEEK_RELATIVE);
            nextFrame += read;
            requested -= std::min(requested, size_t(read) * frameBytes());
        }
        if (nextFrame >= endFrame)
            startDrain();
    }

    void startDrain()
    {
        if (draining)
            return;
        draining = true;
        drain = pa_stream_drain(stream, &Playback::onDrained, this);
    }

    // PipeWire's pulse server keeps a stream whose output went away, when no other output is left to take it,
    // corked and linked to nothing, where PulseAudio ends it: the player would stand there playing into nothing,
    // its clock still, without a word (and a stream started with no output at all would do the same). So when an
    // output goes away, and when a stream is ready, the server's outputs are counted: none left ends the stream as
    // a failure, as PulseAudio's end of it does. An output left is the server's to move the stream to.
    void countOutputs()
    {
        if (!stream)
            return;
        if (outputCount) {
            outputCountAgain = true;
            return;
        }
        outputCountFor = streamId;
        outputsCounted = 0;
        outputCount = pa_context_get_sink_info_list(loop.context(), &Playback::onOutputCounted, this);
    }
    static void onOutputCounted(pa_context*, const pa_sink_info* output, int last, void* userdata)
    {
        auto* self = static_cast<Playback*>(userdata);
        if (output)
            ++self->outputsCounted;
        if (!last || !self->outputCount)
            return;
        pa_operation_unref(std::exchange(self->outputCount, nullptr));
        if (last > 0 && self->outputsCounted == 0 && self->stream && self->outputCountFor == self->streamId)
            self->reportFailure(self->streamId, QString::fromUtf8(pa_strerror(PA_ERR_NOENTITY)));
        else if (std::exchange(self->outputCountAgain, false))
            self->countOutputs();
    }
    static void onServerEvent(pa_context*, pa_subscription_event_type_t event, uint32_t, void* userdata)
    {
        if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SINK
            && (event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE)
            static_cast<Playback*>(userdata)->countOutputs();
    }

    // With the lock held on the loop's thread: hands the report to the player's thread. The player's
    // destructor lets the stream and the context go under the lock before anything else, so `owner` is alive.
    void reportFailure(quint64 id, QString message)
    {
        PulseAudioPlayer* player = owner;
        QMetaObject::invokeMethod(
            player, [player, id, message] { player->streamFailed(id, message); }, Qt::QueuedConnection);
    }

    static void onContextState(pa_context* context, void* userdata)
    {
        auto* self = static_cast<Playback*>(userdata);
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY) {
            pa_context_set_subscribe_callback(context, &Playback::onServerEvent, self);
            if (pa_operation* subscribed = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr))
                pa_operation_unref(subscribed);
            if (self->wantPlaying)
                self->askForTheOutput();
        } else if (!PA_CONTEXT_IS_GOOD(state)) {
            self->reportFailure(0, QString::fromUtf8(pa_strerror(pa_context_errno(context))));
        }
    }
    static void onStreamState(pa_stream* stream, void* userdata)
    {
        auto* self = static_cast<Playback*>(userdata);
        if (stream != self->stream)
            return;
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY:
            self->countOutputs();
            if (self->nextFrame >= self->endFrame)
                self->startDrain();
            return;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            self->reportFailure(self->streamId, QString::fromUtf8(pa_strerror(pa_context_errno(self->loop.context()))));
            return;
        default:
            return;
        }
    }
    static void onUnderflow(pa_stream* stream, void* userdata)
    {
        auto* self = static_cast<Playback*>(userdata);
        if (stream == self->stream)
            self->underflows.fetch_add(1, std::memory_order_relaxed);
    }
    static void onStreamWrite(pa_stream* stream, size_t bytes, void* userdata)
    {
        auto* self = static_cast<Playback*>(userdata);
        if (stream == self->stream && !self->draining)
            self->write(bytes);
    }
    static void onOutput(pa_context*, const pa_sink_info* output, int last, void* userdata)
    {
        auto* self = static_cast<Playback*>(userdata);
        if (output && output->state != PA_SINK_SUSPENDED)
            self->outputLatency = output->configured_latency;
        if (!last)
            return;
        // The answer (or none: an output the server cannot name) comes for the stream still wanted.
        if (self->outputQuery)
            pa_operation_unref(std::exchange(self->outputQuery, nullptr));
        if (self->wantPlaying)
            self->createStream();
    }
    static void onDrained(pa_stream* stream, int success, void* userdata)
    {
        auto* self = static_cast<Playback*>(userdata);
        if (stream != self->stream || !self->drain)
            return;
        pa_operation_unref(std::exchange(self->drain, nullptr));
        if (!success)
            return;
        PulseAudioPlayer* player = self->owner;
        const quint64 id = self->streamId;
        QMetaObject::invokeMethod(
            player, [player, id] { player->streamDrained(id); }, Qt::QueuedConnection);
    }
};

PulseAudioPlayer::PulseAudioPlayer() : PulseAudioPlayer(Options{}) { }

PulseAudioPlayer::PulseAudioPlayer(Options options)
    : m_options(std::move(options))
    , m_playback(std::make_unique<Playback>(this, m_options.server))
{
    m_ticker.setInterval(positionUpdateIntervalMs);
    m_ticker.setTimerType(Qt::PreciseTimer);
    connect(&m_ticker, &QTimer::timeout, this, [this] { emit positionChanged(currentTime()); });
    m_holdGuard.setSingleShot(true);
    m_holdGuard.setInterval(pulsePlayerTimeoutMs);
    connect(&m_holdGuard, &QTimer::timeout, this, &PulseAudioPlayer::holdTimedOut);
}

PulseAudioPlayer::~PulseAudioPlayer() = default;

QCoro::Task<std::optional<AudioPlayerError>> PulseAudioPlayer::open(QString path)
{
    close();
    const quint64 generation = m_openGeneration;
    const QFileInfo info(path);
    const QString name = info.fileName();
    m_fileName = name;
    if (!info.exists())
        co_return AudioPlayerError{.kind = AudioPlayerError::Kind::fileNotFound, .fileName = name};
    if (info.isDir())
        co_return AudioPlayerError{.kind = AudioPlayerError::Kind::notAudio, .fileName = name};
    if (!info.isReadable())
        co_return AudioPlayerError{.kind = AudioPlayerError::Kind::notReadable, .fileName = name};
    const QPointer<PulseAudioPlayer> self(this);
    const AudioPlayerError cancelled{.kind = AudioPlayerError::Kind::cancelled, .fileName = name};

    QCoro::Task<std::unique_ptr<PulsePlayerSoundFile>> reading = readSoundFile(info.absoluteFilePath());
    std::unique_ptr<PulsePlayerSoundFile> file = co_await std::move(reading);
    if (overtaken(self, generation))
        co_return cancelled;
    if (!file && m_options.convert) {
        const QString converted = conversionPathFor(info);
        if (converted.isEmpty())
            co_return AudioPlayerError{.kind = AudioPlayerError::Kind::playbackFailed,
                .fileName = name,
                .detail = QStringLiteral("No temporary folder could be made to convert it in.")};
        if (!QFileInfo::exists(converted)) {
            QCoro::Task<std::optional<QString>> converting = m_options.convert(info.absoluteFilePath(), converted);
            const std::optional<QString> failure = co_await std::move(converting);
            if (failure || overtaken(self, generation)) {
                // Nothing half-written is played later.
                QFile::remove(converted);
                if (overtaken(self, generation))
                    co_return cancelled;
                co_return AudioPlayerError{
                    .kind = AudioPlayerError::Kind::notAudio, .fileName = name, .detail = *failure};
            }
        }
        QCoro::Task<std::unique_ptr<PulsePlayerSoundFile>> again = readSoundFile(converted);
        file = co_await std::move(again);
        if (overtaken(self, generation))
            co_return cancelled;
    }
    if (!file)
        co_return AudioPlayerError{.kind = AudioPlayerError::Kind::notAudio, .fileName = name};

    m_duration = double(file->info.frames) / file->info.samplerate;
    {
        PulseAudioLoop::Lock lock(m_playback->loop);
        m_playback->file = std::move(file);
        m_playback->wantPlaying = false;
        m_playback->speed = effectiveRate();
        m_playback->restartAt(0);
    }
    m_open = true;
    co_return std::nullopt;
}

bool PulseAudioPlayer::overtaken(const QPointer<PulseAudioPlayer>& player, quint64 generation)
{
    return !player || player->m_openGeneration != generation;
}

QString PulseAudioPlayer::conversionPathFor(const QFileInfo& file)
{
    if (!m_conversions) {
        m_conversions = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("orvix-playback-XXXXXX")));
        if (!m_conversions->isValid()) {
            m_conversions.reset();
            return {};
        }
    }
    // The same file as it was then converts once; a changed one again.
    const QByteArray key = QFile::encodeName(file.absoluteFilePath()) + '\n' + QByteArray::number(file.size()) + '\n'
        + QByteArray::number(file.lastModified().toMSecsSinceEpoch());
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex());
    return m_conversions->filePath(hash + QStringLiteral(".wav"));
}

void PulseAudioPlayer::close()
{
    ++m_openGeneration;
    m_ticker.stop();
    setPlaying(false);
    m_open = false;
    m_atEnd = false;
    m_duration = 0;
    PulseAudioLoop::Lock lock(m_playback->loop);
    m_playback->wantPlaying = false;
    m_playback->releaseStream();
    m_playback->file.reset();
}

void PulseAudioPlayer::play()
{
    if (!m_open || m_playing)
        return;
    bool settling = false;
    {
        PulseAudioLoop::Lock lock(m_playback->loop);
        m_playback->wantPlaying = true;
        // A pause the server has not answered yet: the new stream starts where it says the last one stopped.
        settling = m_playback->holding;
        if (!settling)
            m_playback->restartAt(m_atEnd ? 0 : m_playback->startFrame);
    }
    m_atEnd = false;
    setPlaying(true);
    if (!settling)
        m_ticker.start();
}

void PulseAudioPlayer::pause()
{
    if (!m_playing)
        return;
    // The stream is held, then goes, and what it had queued with it: the sound stops at once, and play starts a
    // new one where the listener was.
    m_ticker.stop();
    hold(false);
    setPlaying(false);
}

void PulseAudioPlayer::stop()
{
    if (!m_open)
        return;
    m_ticker.stop();
    {
        PulseAudioLoop::Lock lock(m_playback->loop);
        m_playback->wantPlaying = false;
        m_playback->restartAt(0);
    }
    setPlaying(false);
    m_atEnd = false;
    emit positionChanged(0);
}

double PulseAudioPlayer::currentTime() const
{
    if (!m_open)
        return 0;
    if (m_atEnd)
        return m_duration;
    PulseAudioLoop::Lock lock(m_playback->loop);
    if (!m_playback->file)
        return 0;
    return std::clamp(double(m_playback->playedFrame()) / m_playback->file->info.samplerate, 0.0, m_duration);
}

void PulseAudioPlayer::setCurrentTime(double seconds)
{
    if (!m_open || !std::isfinite(seconds))
        return;
    const double position = std::clamp(seconds, 0.0, m_duration);
    {
        PulseAudioLoop::Lock lock(m_playback->loop);
        m_playback->restartAt(sf_count_t(std::llround(position * m_playback->file->info.samplerate)));
    }
    m_atEnd = false;
    // A move overtakes a hold the server had not answered, which stopped the ticks.
    if (m_playing && !m_ticker.isActive())
        m_ticker.start();
    emit positionChanged(position);
}

void PulseAudioPlayer::setRateEnabled(bool enabled)
{
    const double before = effectiveRate();
    m_rateEnabled = enabled;
    if (effectiveRate() == before || !m_open)
        return;
    {
        PulseAudioLoop::Lock lock(m_playback->loop);
        m_playback->speed = effectiveRate();
    }
    if (!m_atEnd)
        hold(m_playing);
}

void PulseAudioPlayer::setRate(float rate)
{
    if (!(rate > 0) || !std::isfinite(rate))
        return;
    const double before = effectiveRate();
    m_rate = rate;
    if (effectiveRate() == before || !m_open)
        return;
    {
        PulseAudioLoop::Lock lock(m_playback->loop);
        m_playback->speed = effectiveRate();
    }
    if (!m_atEnd)
        hold(m_playing);
}

void PulseAudioPlayer::setVolume(float volume)
{
    m_volume = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : m_volume;
    PulseAudioLoop::Lock lock(m_playback->loop);
    m_playback->volume = m_volume;
}

quint64 PulseAudioPlayer::outputUnderflows() const
{
    return m_playback->underflows.load(std::memory_order_relaxed);
}

void PulseAudioPlayer::hold(bool playOn)
{
    {
        PulseAudioLoop::Lock lock(m_playback->loop);
        m_playback->wantPlaying = playOn;
        if (!m_playback->beginHold()) {
            // Nothing the server plays: the position is known, and a new stream (if playing) starts there.
            m_playback->restartAt(m_playback->playedFrame());
            return;
        }
    }
    // Until the server says where the stream stopped, the clock stands and nothing ticks.
    m_ticker.stop();
    m_holdGuard.start();
}

void PulseAudioPlayer::streamHeld(quint64 stream)
{
    {
        PulseAudioLoop::Lock lock(m_playback->loop);
        if (stream != m_playback->streamId || !m_playback->holding || !m_playback->heldAt)
            return;
        m_playback->restartAt(*m_playback->heldAt);
    }
    settled();
}

void PulseAudioPlayer::holdTimedOut()
{
    {
        PulseAudioLoop::Lock lock(m_playback->loop);
        if (!m_playback->holding)
            return;
        // The server has stopped answering: the clock of this machine, standing since the hold began, says where
        // the stream was.
        m_playback->restartAt(m_playback->playedFrame());
    }
    settled();
}

void PulseAudioPlayer::settled()
{
    m_holdGuard.stop();
    if (m_playing)
        m_ticker.start();
    emit positionChanged(currentTime());
}

void PulseAudioPlayer::setPlaying(bool playing)
{
    if (m_playing == playing)
        return;
    m_playing = playing;
    emit playingChanged(playing);
}

void PulseAudioPlayer::streamDrained(quint64 stream)
{
    pa_usec_t latency = 0;
    {
        PulseAudioLoop::Lock lock(m_playback->loop);
        if (stream != m_playback->streamId || !m_playback->stream)
            return;
        int negative = 0;
        if (pa_stream_get_latency(m_playback->stream, &latency, &negative) < 0 || negative)
            latency = 0;
    }
    // The server has taken the last sample from the stream; the output plays what it holds of it yet.
    QTimer::singleShot(
        int(latency / PA_USEC_PER_MSEC), Qt::PreciseTimer, this, [this, stream] { reachedTheEnd(stream); });
}

void PulseAudioPlayer::reachedTheEnd(quint64 stream)
{
    {
        PulseAudioLoop::Lock lock(m_playback->loop);
        if (stream != m_playback->streamId || !m_playback->stream || !m_playing)
            return;
        m_playback->wantPlaying = false;
    }
    m_atEnd = true;
    m_ticker.stop();
    setPlaying(false);
    emit positionChanged(m_duration);
    emit finished();
}

void PulseAudioPlayer::streamFailed(quint64 stream, const QString& message)
{
    {
        PulseAudioLoop::Lock lock(m_playback->loop);
        // A stream let go since, or (for the context) a player that was not waiting for one.
        if ((stream != 0 && stream != m_playback->streamId) || !m_playback->file)
            return;
        const sf_count_t at = m_playback->playedFrame();
        m_playback->wantPlaying = false;
        m_playback->restartAt(at);
    }
    if (!m_playing)
        return;
    m_ticker.stop();
    setPlaying(false);
    emit failed(AudioPlayerError{.kind = AudioPlayerError::Kind::playbackFailed,
        .fileName = m_fileName,
        .detail = QStringLiteral("The sound output stopped: %1.").arg(message)});
}

} // namespace orvix

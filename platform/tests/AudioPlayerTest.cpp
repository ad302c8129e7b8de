#include "AudioPlayer.h"
#include "PulseAudioPlayer.h"

#include "PulseAudioTestServer.h"
#include "SinkMonitorRecording.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace orvix;
using namespace std::chrono_literals;

namespace {

using test::SinkMonitorRecording;

constexpr int playerTestRate = SinkMonitorRecording::rate;

// A 16-bit mono WAV at 48 kHz, the sink's own rate, so that nothing between the file and the sink resamples it.
bool writePlayerTestWav(const QString& path, const std::vector<float>& samples)
{
    QByteArray data;
    const auto put32 = [&data](quint32 value) {
        for (int i = 0; i < 4; ++i)
            data.append(char((value >> (8 * i)) & 0xff));
    };
    const auto put16 = [&data](quint16 value) {
        data.append(char(value & 0xff));
        data.append(char(value >> 8));
    };
    const quint32 bytes = quint32(samples.size() * 2);
    data.append("RIFF");
    put32(36 + bytes);
    data.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(playerTestRate);
    put32(playerTestRate * 2);
    put16(2);
    put16(16);
    data.append("data");
    put32(bytes);
    for (const float sample : samples)
        put16(quint16(qint16(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f))));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// A sine at amplitude 0.5 whose frequency follows `pitchAt(seconds)`; the phase runs on without a break.
template <class Pitch>
std::vector<float> playerTestSound(double seconds, Pitch pitchAt)
{
    std::vector<float> samples(size_t(std::lround(seconds * playerTestRate)));
    double phase = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = float(0.5 * std::sin(phase));
        phase += 2 * std::numbers::pi * pitchAt(double(i) / playerTestRate) / playerTestRate;
    }
    return samples;
}

// The sound whose pitch tells where in the file it is: 300 Hz for two seconds, then rising by 150 Hz a second.
double markedPitchAt(double seconds)
{
    return seconds < 2 ? 300 : 300 + 150 * (seconds - 2);
}
// The position in the file (at least 2 s) where the marked sound has this pitch.
double markedPositionOf(double pitch)
{
    return 2 + (pitch - 300) / 150;
}

// The zero crossings of a recording, interpolated between samples, from `from` on.
std::vector<double> playerTestCrossings(const std::vector<qint16>& samples, size_t from, size_t to)
{
    std::vector<double> crossings;
    for (size_t i = std::max<size_t>(from, 1); i < std::min(to, samples.size()); ++i) {
        if ((samples[i - 1] < 0) == (samples[i] < 0))
            continue;
        crossings.push_back(double(i - 1) + double(samples[i - 1]) / (double(samples[i - 1]) - samples[i]));
    }
    return crossings;
}

// The mean pitch between the first and the last crossing of [from, from + seconds).
double playerTestPitch(const std::vector<qint16>& samples, size_t from, double seconds)
{
    const std::vector<double> crossings
        = playerTestCrossings(samples, from, from + size_t(std::lround(seconds * playerTestRate)));
    if (crossings.size() < 3)
        return 0;
    return double(crossings.size() - 1) / 2 / ((crossings.back() - crossings.front()) / playerTestRate);
}

double playerTestLevel(const std::vector<qint16>& samples, size_t from, size_t count)
{
    double sum = 0;
    for (size_t i = from; i < from + count && i < samples.size(); ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(count)) / 32767.0;
}

// What was heard: the first and one past the last loud sample.
struct HeardSpan {
    size_t begin = 0;
    size_t end = 0;
    double seconds() const { return double(end - begin) / playerTestRate; }
};
std::optional<HeardSpan> playerTestHeard(const std::vector<qint16>& samples)
{
    const auto loud = [](qint16 sample) { return std::abs(int(sample)) > SinkMonitorRecording::soundLevel; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    if (first == samples.end())
        return std::nullopt;
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    return HeardSpan{size_t(first - samples.begin()), size_t(last - samples.begin())};
}

// The quiet stretches longer than `seconds` between the first and the last loud sample: where the sound broke off.
std::vector<HeardSpan> playerTestGaps(const std::vector<qint16>& samples, double seconds)
{
    std::vector<HeardSpan> gaps;
    const std::optional<HeardSpan> heard = playerTestHeard(samples);
    if (!heard)
        return gaps;
    size_t quietFrom = heard->begin;
    for (size_t i = heard->begin; i < heard->end; ++i) {
        if (std::abs(int(samples[i])) <= SinkMonitorRecording::soundLevel)
            continue;
        if (double(i - quietFrom) / playerTestRate > seconds)
            gaps.push_back({quietFrom, i});
        quietFrom = i + 1;
    }
    return gaps;
}

// The breaks of a recording's sound besides the one a test is about: each must be a time the server said the
// output ran dry of the player's sound (a machine too busy to write on in time), as many as it said, or it is the
// player's. Empty when they are; else what the breaks were.
std::string playerTestBreaksBeyondUnderflows(
    const std::vector<HeardSpan>& gaps, std::optional<size_t> expected, quint64 underflows)
{
    const size_t others = gaps.size() - (expected ? 1 : 0);
    if (others <= underflows)
        return {};
    std::string said = std::to_string(gaps.size()) + " breaks where " + (expected ? "one" : "none")
        + " was expected, and the server said the output ran dry " + std::to_string(underflows) + " times:";
    for (size_t i = 0; i < gaps.size(); ++i)
        said += " " + std::to_string(double(gaps[i].begin) / playerTestRate).substr(0, 5) + " s for "
            + std::to_string(std::lround(gaps[i].seconds() * 1000)) + " ms" + (expected == i ? " (the one)" : "") + ";";
    return said;
}

// Noise whose every sample is loud (0.25 to 0.45 of the range, either sign) and none like its neighbours: any few
// samples of it say where in the file they are, and a quiet sample in what was heard is a break in the sound.
std::vector<float> playerTestNoise(double seconds)
{
    std::vector<float> samples(size_t(std::lround(seconds * playerTestRate)));
    std::minstd_rand random(20270101);
    std::uniform_real_distribution<float> level(0.25f, 0.45f);
    for (float& sample : samples)
        sample = level(random) * (random() % 2 ? 1.0f : -1.0f);
    return samples;
}

// The 16-bit values the WAV holds of `samples` (what the monitor gives back, to a unit of the last place).
std::vector<qint16> playerTestQuantised(const std::vector<float>& samples)
{
    std::vector<qint16> values(samples.size());
    std::transform(samples.begin(), samples.end(), values.begin(),
        [](float sample) { return qint16(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f)); });
    return values;
}

// One stretch of sound heard without a break, and where in the file it came from: `fileBegin` is the file frame of
// its first sample, and `matching` how many of its samples, from there on, are the file's next ones.
struct HeardStretch {
    size_t begin = 0;
    size_t end = 0;
    std::optional<size_t> fileBegin;
    size_t matching = 0;
    size_t length() const { return end - begin; }
};

// The stretches of `heard` (split where it is quiet), each found in `file`.
std::vector<HeardStretch> playerTestStretches(const std::vector<qint16>& heard, const std::vector<qint16>& file)
{
    const auto loud = [](qint16 sample) { return std::abs(int(sample)) > SinkMonitorRecording::soundLevel; };
    const auto same = [](qint16 a, qint16 b) { return std::abs(int(a) - int(b)) <= 1; };
    constexpr size_t probe = 16;
    std::vector<HeardStretch> stretches;
    size_t i = 0;
    while (i < heard.size()) {
        if (!loud(heard[i])) {
            ++i;
            continue;
        }
        HeardStretch stretch;
        stretch.begin = i;
        stretch.end = i;
        while (stretch.end < heard.size() && loud(heard[stretch.end]))
            ++stretch.end;
        for (size_t at = 0; at + probe <= file.size() && stretch.length() >= probe && !stretch.fileBegin; ++at) {
            if (std::equal(heard.begin() + std::ptrdiff_t(i), heard.begin() + std::ptrdiff_t(i + probe),
                    file.begin() + std::ptrdiff_t(at), same))
                stretch.fileBegin = at;
        }
        if (stretch.fileBegin) {
            while (stretch.matching < stretch.length() && *stretch.fileBegin + stretch.matching < file.size()
                && same(heard[i + stretch.matching], file[*stretch.fileBegin + stretch.matching]))
                ++stretch.matching;
        }
        stretches.push_back(stretch);
        i = stretch.end;
    }
    return stretches;
}

// A private sound server, whose default sink the players of the test play into.
struct PulsePlayerFixture {
    test::TempDir dir;
    test::PulseAudioTestServer server{QStringLiteral("usbmic")};

    bool ready()
    {
        if (!test::PulseAudioTestServer::missingPrograms().isEmpty())
            return false;
        return server.ready();
    }
    std::unique_ptr<PulseAudioPlayer> player(PulseAudioPlayer::ConvertMedia convert = {}) const
    {
        return std::make_unique<PulseAudioPlayer>(
            PulseAudioPlayer::Options{.server = server.address().toUtf8(), .convert = std::move(convert)});
    }
    QString wav(const QString& name, const std::vector<float>& samples)
    {
        const QString path = dir.filePath(name);
        return writePlayerTestWav(path, samples) ? path : QString();
    }
};

// The player's own account of a run: its position ticks, in order, and whether and when it finished.
struct PlayerRun {
    std::vector<double> ticks;
    int finishedCount = 0;
    size_t ticksBeforeFinished = 0;
    explicit PlayerRun(AudioPlayer& player)
    {
        QObject::connect(&player, &AudioPlayer::positionChanged, [this](double seconds) { ticks.push_back(seconds); });
        QObject::connect(&player, &AudioPlayer::finished, [this] {
            ++finishedCount;
            ticksBeforeFinished = ticks.size();
        });
    }
};

// A player over the fixture's server whose output the sink's monitor records, and its run.
struct MonitoredPlayer {
    SinkMonitorRecording monitor;
    std::unique_ptr<PulseAudioPlayer> player;
    std::optional<PlayerRun> run;

    // The monitor recording first, then the player made: the set-up of the tests that listen to what it plays.
    void listen(const PulsePlayerFixture& f)
    {
        ASSERT_TRUE(monitor.start(f.server));
        player = f.player();
        run.emplace(*player);
    }
    // The same, with the sound written to a file of that name and the file open.
    void open(PulsePlayerFixture& f, const QString& name, const std::vector<float>& sound)
    {
        ASSERT_TRUE(f.ready()) << "pulseaudio is missing or did not start: run scripts/setup";
        const QString file = f.wav(name, sound);
        ASSERT_NO_FATAL_FAILURE(listen(f));
        ASSERT_FALSE(test::await(player->open(file)));
    }
};

// An output whose device is this test: a pipe sink of the fixture's server, made its default sink, that plays
// only as fast as the test takes its samples (48 kHz mono 16-bit, at the pace of this machine's clock). Held, it
// takes none, and the server can read nothing more from its streams, however long it is let run: what the server
// has read of a stream is in the pipe (one page of it, 43 ms) and then in `samples()`, all of it.
class HeldPipeOutput {
public:
    static constexpr int bytesPerSecond = playerTestRate * 2;

    ~HeldPipeOutput()
    {
        m_ending = true;
        if (m_reader.joinable())
            m_reader.join();
        if (m_fd >= 0)
            close(m_fd);
    }
    bool start(test::PulseAudioTestServer& server, const QString& fifo)
    {
        // The pipe is made here and made small before the sink writes into it: the sink writes whenever it may,
        // so what the pipe holds is what the sink has played and the device not yet taken.
        const QByteArray path = QFile::encodeName(fifo);
        if (mkfifo(path.constData(), 0600) != 0)
            return false;
        m_fd = open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0 || fcntl(m_fd, F_SETPIPE_SZ, 4096) < 0)
            return false;
        if (server.run(QStringLiteral("pactl"),
                {QStringLiteral("load-module"), QStringLiteral("module-pipe-sink"), QStringLiteral("sink_name=device"),
                    QStringLiteral("file=") + fifo, QStringLiteral("format=s16le"), QStringLiteral("rate=48000"),
                    QStringLiteral("channels=1")})
                != 0
            || server.run(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), QStringLiteral("device")}) != 0)
            return false;
        m_reader = std::thread([this] { takeSamples(); });
        return true;
    }
    void hold(bool held) { m_held = held; }
    std::vector<qint16> samples() const
    {
        const std::lock_guard lock(m_mutex);
        return m_samples;
    }

private:
    void takeSamples()
    {
        using Clock = std::chrono::steady_clock;
        Clock::time_point since = Clock::now();
        qint64 takenSince = 0;
        char block[4096];
        while (!m_ending) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (m_held) {
                since = Clock::now();
                takenSince = 0;
                continue;
            }
            const double seconds = std::chrono::duration<double>(Clock::now() - since).count();
            qint64 due = qint64(seconds * bytesPerSecond) / 2 * 2 - takenSince;
            while (due > 0) {
                const ssize_t got = read(m_fd, block, size_t(std::min<qint64>(due, sizeof block)));
                if (got <= 0) {
                    // The sink had nothing more yet: a device never plays ahead to make up for it.
                    since = Clock::now();
                    takenSince = 0;
                    break;
                }
                append(block, got);
                takenSince += got;
                due -= got;
            }
        }
    }
    void append(const char* data, ssize_t bytes)
    {
        const std::lock_guard lock(m_mutex);
        m_pending.append(data, qsizetype(bytes));
        const qsizetype whole = m_pending.size() / 2;
        const size_t at = m_samples.size();
        m_samples.resize(at + size_t(whole));
        std::memcpy(m_samples.data() + at, m_pending.constData(), size_t(whole) * 2);
        m_pending.remove(0, whole * 2);
    }

    int m_fd = -1;
    std::thread m_reader;
    std::atomic<bool> m_held = false;
    std::atomic<bool> m_ending = false;
    mutable std::mutex m_mutex;
    QByteArray m_pending;
    std::vector<qint16> m_samples;
};

// The fixture's sound server stopped (SIGSTOP) until it goes on, at the latest when this goes. A stopped server
// answers nothing, so a player's interpolated clock runs on this machine's time alone meanwhile.
class StoppedServer {
public:
    explicit StoppedServer(qint64 pid) : m_pid(pid_t(pid)) { m_stopped = m_pid > 0 && kill(m_pid, SIGSTOP) == 0; }
    ~StoppedServer()
    {
        goOnNow();
        if (m_goingOn.joinable())
            m_goingOn.join();
        if (m_stopped)
            kill(m_pid, SIGCONT);
    }
    StoppedServer(const StoppedServer&) = delete;
    StoppedServer& operator=(const StoppedServer&) = delete;
    bool stopped() const { return m_stopped; }
    // From another thread after `delay`, unless goOnNow() comes first: a call on this thread that waited for the
    // server would return only after that.
    void goOnAfter(std::chrono::milliseconds delay)
    {
        m_goingOn = std::thread([this, delay] {
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, delay, [this] { return m_goOnNow; });
            m_wentOn = true;
            kill(m_pid, SIGCONT);
        });
    }
    void goOnNow()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_goOnNow = true;
        }
        m_wake.notify_all();
    }
    // Whether the server has been let go.
    bool wentOn() const
    {
        const std::lock_guard lock(m_mutex);
        return m_wentOn;
    }

private:
    pid_t m_pid;
    bool m_stopped = false;
    std::thread m_goingOn;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_goOnNow = false;
    bool m_wentOn = false;
};

// The same contract, played by the real player and by the fake that view-model tests use.
struct FakePlayerMaker {
    static constexpr bool needsSound = false;
    const PulsePlayerFixture* fixture = nullptr;
    std::shared_ptr<FakeAudioFiles> files = std::make_shared<FakeAudioFiles>();
    std::unique_ptr<AudioPlayer> make(const QString& path, double seconds)
    {
        files->durations.insert(path, seconds);
        return std::make_unique<FakeAudioPlayer>(files);
    }
};
struct PulsePlayerMaker {
    static constexpr bool needsSound = true;
    const PulsePlayerFixture* fixture = nullptr;
    std::unique_ptr<AudioPlayer> make(const QString&, double) { return fixture->player(); }
};

template <class Maker>
class AudioPlayerContractTest : public ::testing::Test {
protected:
    PulsePlayerFixture f;
    Maker maker{.fixture = &f};
};
using AudioPlayerMakers = ::testing::Types<FakePlayerMaker, PulsePlayerMaker>;
TYPED_TEST_SUITE(AudioPlayerContractTest, AudioPlayerMakers);

} // namespace

TYPED_TEST(AudioPlayerContractTest, OpensPlaysAndMovesWithinTheFile)
{
    ASSERT_TRUE(this->f.ready()) << "pulseaudio is missing or did not start: run scripts/setup";
    const QString path
        = this->f.wav(QStringLiteral("two-seconds.wav"), playerTestSound(2.0, [](double) { return 440; }));
    ASSERT_FALSE(path.isEmpty());
    std::unique_ptr<AudioPlayer> player = this->maker.make(path, 2.0);
    PlayerRun run(*player);

    // Nothing to play yet: the position and the controls do nothing.
    EXPECT_FALSE(player->isOpen());
    player->play();
    player->setCurrentTime(1);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->currentTime(), 0);
    EXPECT_EQ(player->duration(), 0);

    const QString missing = this->f.dir.filePath(QStringLiteral("gone.wav"));
    const std::optional<AudioPlayerError> notThere = test::await(player->open(missing));
    ASSERT_TRUE(notThere);
    EXPECT_EQ(notThere->kind, AudioPlayerError::Kind::fileNotFound);
    EXPECT_TRUE(notThere->errorDescription().contains(QStringLiteral("gone.wav")))
        << notThere->errorDescription().toStdString();
    EXPECT_FALSE(player->isOpen());

    const std::optional<AudioPlayerError> opened = test::await(player->open(path));
    ASSERT_FALSE(opened) << opened->errorDescription().toStdString();
    EXPECT_TRUE(player->isOpen());
    EXPECT_NEAR(player->duration(), 2.0, 0.01);
    EXPECT_EQ(player->currentTime(), 0);
    EXPECT_FALSE(player->isPlaying());

    // Moves land where asked, kept within the file, and each is reported.
    const struct {
        double asked;
        double lands;
    } moves[] = {{1.25, 1.25}, {0.02, 0.02}, {-1, 0}, {5, 2.0}, {0.5, 0.5}};
    for (const auto& move : moves) {
        run.ticks.clear();
        player->setCurrentTime(move.asked);
        EXPECT_NEAR(player->currentTime(), move.lands, 0.02) << "asked for " << move.asked;
        ASSERT_EQ(run.ticks.size(), 1u);
        EXPECT_NEAR(run.ticks.front(), move.lands, 0.001);
    }

    // The rate counts only while its control is on.
    EXPECT_FALSE(player->isRateEnabled());
    player->setRate(2);
    EXPECT_EQ(player->rate(), 2.0f);
    EXPECT_EQ(player->effectiveRate(), 1.0);
    player->setRateEnabled(true);
    EXPECT_EQ(player->effectiveRate(), 2.0);
    player->setRate(0);
    player->setRate(-1);
    EXPECT_EQ(player->rate(), 2.0f);
    player->setRateEnabled(false);

    std::vector<bool> playing;
    QObject::connect(player.get(), &AudioPlayer::playingChanged, [&playing](bool now) { playing.push_back(now); });
    player->play();
    EXPECT_TRUE(player->isPlaying());
    player->pause();
    EXPECT_FALSE(player->isPlaying());
    player->play();
    player->stop();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_NEAR(player->currentTime(), 0, 0.02);
    EXPECT_EQ(playing, (std::vector<bool>{true, false, true, false}));
}

TEST(FakeAudioPlayerTest, TimeMovesAtTheRateUntilTheEndWhereItStops)
{
    auto files = std::make_shared<FakeAudioFiles>();
    files->durations.insert(QStringLiteral("/r/a.wav"), 10);
    files->errors.insert(QStringLiteral("/r/b.png"), {.kind = AudioPlayerError::Kind::notAudio});
    FakeAudioPlayer player(files);
    PlayerRun run(player);

    const std::optional<AudioPlayerError> image = test::await(player.open(QStringLiteral("/r/b.png")));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->kind, AudioPlayerError::Kind::notAudio);
    EXPECT_EQ(image->fileName, QStringLiteral("b.png"));

    ASSERT_FALSE(test::await(player.open(QStringLiteral("/r/a.wav"))));
    player.advance(1);
    EXPECT_EQ(player.currentTime(), 0) << "time moves only while playing";
    player.setRate(2);
    player.setRateEnabled(true);
    player.play();
    player.advance(2);
    EXPECT_EQ(player.currentTime(), 4);
    player.advance(10);
    EXPECT_EQ(player.currentTime(), 10);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(run.finishedCount, 1);
    // Playing again after the end starts over.
    player.play();
    EXPECT_EQ(player.currentTime(), 0);
    EXPECT_EQ(player.opened, (QStringList{QStringLiteral("/r/b.png"), QStringLiteral("/r/a.wav")}));
}

TEST(PulseAudioPlayerTest, PlaysAToneThatTheSinkCarriesAndSaysWhenItHasFinished)
{
    PulsePlayerFixture f;
    MonitoredPlayer p;
    ASSERT_NO_FATAL_FAILURE(p.open(f, QStringLiteral("tone.wav"), playerTestSound(1.0, [](double) { return 440; })));

    p.player->play();
    ASSERT_TRUE(test::waitUntil([&] { return p.run->finishedCount > 0; }));
    ASSERT_TRUE(p.monitor.recordUntilSilentAfterSound());

    const std::optional<HeardSpan> heard = playerTestHeard(p.monitor.samples());
    ASSERT_TRUE(heard);
    // The whole second of it, its last milliseconds included, in one piece.
    EXPECT_NEAR(heard->seconds(), 1.0, 0.005);
    EXPECT_EQ(playerTestBreaksBeyondUnderflows(
                  playerTestGaps(p.monitor.samples(), 0.005), std::nullopt, p.player->outputUnderflows()),
        "");
    const size_t middle = (heard->begin + heard->end) / 2;
    EXPECT_NEAR(playerTestPitch(p.monitor.samples(), middle - playerTestRate / 4, 0.5), 440, 1.0);
    // A sine of amplitude 0.5 at full volume: 0.354 RMS, within 1 dB.
    EXPECT_NEAR(playerTestLevel(p.monitor.samples(), middle - playerTestRate / 4, playerTestRate / 2), 0.354, 0.04);

    // Steady ticks while it played, forwards only, then the end, where it stays.
    EXPECT_EQ(p.run->finishedCount, 1);
    EXPECT_GE(p.run->ticksBeforeFinished, 3u);
    EXPECT_TRUE(std::is_sorted(p.run->ticks.begin(), p.run->ticks.end()));
    EXPECT_NEAR(p.run->ticks.back(), 1.0, 0.001);
    EXPECT_FALSE(p.player->isPlaying());
    EXPECT_NEAR(p.player->currentTime(), 1.0, 0.001);
    const size_t ticks = p.run->ticks.size();
    test::runTimersDueWithin(std::chrono::milliseconds(2 * AudioPlayer::positionUpdateIntervalMs));
    EXPECT_EQ(p.run->ticks.size(), ticks) << "no ticks once it has stopped";
}

TEST(PulseAudioPlayerTest, PlayStartsAtOnceOnAnOutputThatRendersFarAhead)
{
    // A recorder that asks for no latency leaves the null sink at its longest: it renders two seconds at a time
    // and hands each block to its monitor whole. A stream that joins it is rendered from where the speakers are,
    // and what of it falls within what the monitor was handed already is not in the recording: the recording
    // carries the sound from the end of that block on. A stream that lowered the sink's latency was rendered
    // only once the sink had played the block out, and came 1.6 s after its end.
    if (test::PulseAudioTestServer::kindFromEnvironment() == test::PulseAudioTestServer::Kind::pipeWire)
        GTEST_SKIP() << "PipeWire's null sink renders one graph cycle at a time, never seconds ahead: the long blocks "
                        "a recording that asks for no latency gets there are the pulse server's fragments of what the "
                        "sink has played already, so there is no output rendering far ahead to start on";
    PulsePlayerFixture f;
    ASSERT_TRUE(f.ready()) << "pulseaudio is missing or did not start: run scripts/setup";
    const QString tone = f.wav(QStringLiteral("tone.wav"), playerTestSound(1.0, [](double) { return 440; }));
    SinkMonitorRecording monitor;
    ASSERT_TRUE(monitor.start(f.server, SinkMonitorRecording::Latency::sinksOwn));
    const std::unique_ptr<PulseAudioPlayer> player = f.player();
    PlayerRun run(*player);
    ASSERT_FALSE(test::await(player->open(tone)));

    // Asked a fifth of a second after the block came: the speakers are then still within the part of it that
    // the recording shows as its end.
    const std::optional<size_t> rendered = monitor.waitForNextBlock();
    ASSERT_TRUE(rendered) << "the sink rendered nothing more";
    player->play();
    ASSERT_TRUE(test::waitUntil([&] { return run.finishedCount > 0; }));
    ASSERT_TRUE(monitor.recordUntilSilentAfterSound());

    const std::optional<size_t> sound = monitor.firstSoundFrom(*rendered);
    ASSERT_TRUE(sound) << "the speakers carried nothing";
    const double delay = double(*sound - *rendered) / playerTestRate;
    std::printf("from what the sink had rendered to the sound: %.3f s of the sink's samples\n", delay);
    EXPECT_LT(delay, 0.5) << "the sound came after the sink had played out what it had rendered before";
}

TEST(PulseAudioPlayerTest, EverySampleOfTheFileIsHeardFromWherePlayStarts)
{
    // A second of noise, every sample of it found again in the sink's monitor (recorded at the 20 ms latency a
    // walk that times the speakers asks for): each stretch heard begins at the file frame where play started,
    // its first sample included, and goes on sample by sample, none lost or moved, to where it stopped.
    constexpr size_t frames = playerTestRate;
    constexpr size_t movedTo = 3 * playerTestRate / 5;
    enum class Start { fromTheStart, seekFirst, seekWhilePlaying, pauseAndPlay, playAgainAfterTheEnd };
    const struct {
        const char* what;
        Start start;
    } cases[] = {
        {"from the start", Start::fromTheStart},
        {"after a move before playing", Start::seekFirst},
        {"after a move while playing", Start::seekWhilePlaying},
        {"after a pause", Start::pauseAndPlay},
        {"again after the end", Start::playAgainAfterTheEnd},
    };
    const std::vector<float> noise = playerTestNoise(1.0);
    const std::vector<qint16> file = playerTestQuantised(noise);
    for (const auto& c : cases) {
        PulsePlayerFixture f;
        MonitoredPlayer p;
        ASSERT_NO_FATAL_FAILURE(p.open(f, QStringLiteral("noise.wav"), noise)) << c.what;
        // Where each stretch must begin in the file, and where the last of them must end: the file's end.
        std::vector<size_t> starts{0};
        std::optional<size_t> pausedFrame;
        const auto playToTheEnd
            = [&p](int finished) { return test::waitUntil([&] { return p.run->finishedCount >= finished; }); };
        switch (c.start) {
        case Start::fromTheStart:
            p.player->play();
            ASSERT_TRUE(playToTheEnd(1)) << c.what;
            break;
        case Start::seekFirst:
            p.player->setCurrentTime(double(movedTo) / playerTestRate);
            starts = {movedTo};
            p.player->play();
            ASSERT_TRUE(playToTheEnd(1)) << c.what;
            break;
        case Start::seekWhilePlaying:
            p.player->play();
            ASSERT_TRUE(test::waitUntil([&] { return !p.run->ticks.empty() && p.run->ticks.back() >= 0.2; })) << c.what;
            p.player->setCurrentTime(double(movedTo) / playerTestRate);
            starts = {0, movedTo};
            ASSERT_TRUE(playToTheEnd(1)) << c.what;
            break;
        case Start::pauseAndPlay: {
            p.player->play();
            ASSERT_TRUE(test::waitUntil([&] { return !p.run->ticks.empty() && p.run->ticks.back() >= 0.3; })) << c.what;
            const size_t ticks = p.run->ticks.size();
            p.player->pause();
            ASSERT_TRUE(test::waitUntil([&] { return p.run->ticks.size() > ticks; })) << c.what;
            pausedFrame = size_t(std::llround(p.player->currentTime() * playerTestRate));
            starts = {0, *pausedFrame};
            ASSERT_TRUE(p.monitor.recordUntilSilentAfterSound()) << c.what;
            p.player->play();
            ASSERT_TRUE(playToTheEnd(1)) << c.what;
            break;
        }
        case Start::playAgainAfterTheEnd:
            p.player->play();
            ASSERT_TRUE(playToTheEnd(1)) << c.what;
            ASSERT_TRUE(p.monitor.recordUntilSilentAfterSound()) << c.what;
            p.player->play();
            starts = {0, 0};
            ASSERT_TRUE(playToTheEnd(2)) << c.what;
            break;
        }
        ASSERT_TRUE(p.monitor.recordUntilSilentAfterSound()) << c.what;

        const std::vector<HeardStretch> stretches = playerTestStretches(p.monitor.samples(), file);
        ASSERT_EQ(stretches.size(), starts.size()) << c.what;
        for (size_t i = 0; i < stretches.size(); ++i) {
            const HeardStretch& heard = stretches[i];
            ASSERT_TRUE(heard.fileBegin) << c.what << ", stretch " << i << ": not the file's sound";
            EXPECT_EQ(*heard.fileBegin, starts[i])
                << c.what << ", stretch " << i << ": began "
                << (double(*heard.fileBegin) - double(starts[i])) / playerTestRate << " s from where play started";
            EXPECT_EQ(heard.matching, heard.length()) << c.what << ", stretch " << i << ": broke off from the file "
                                                      << double(heard.matching) / playerTestRate << " s in, of "
                                                      << heard.length() / double(playerTestRate) << " s heard";
        }
        // The last stretch plays out to the file's last sample; an earlier one ended by the move or the pause.
        EXPECT_EQ(*stretches.back().fileBegin + stretches.back().length(), frames) << c.what;
        if (c.start == Start::playAgainAfterTheEnd) {
            EXPECT_EQ(stretches.front().length(), frames) << c.what;
        }
        if (pausedFrame) {
            // What the sink had mixed ahead when the stream went is on the monitor already: up to its 20 ms.
            const size_t stoppedAt = *stretches.front().fileBegin + stretches.front().length();
            EXPECT_GE(stoppedAt, *pausedFrame) << c.what;
            EXPECT_LE(stoppedAt, *pausedFrame + playerTestRate / 40) << c.what;
        }
    }
}

TEST(PulseAudioPlayerTest, ASeekBeforePlayingIsHeardWhereAsked)
{
    PulsePlayerFixture f;
    MonitoredPlayer p;
    ASSERT_NO_FATAL_FAILURE(p.open(f, QStringLiteral("marked.wav"), playerTestSound(4.0, markedPitchAt)));
    p.player->setCurrentTime(3.0);
    EXPECT_NEAR(p.player->currentTime(), 3.0, 0.001);
    p.player->play();
    ASSERT_TRUE(test::waitUntil([&] { return p.run->finishedCount > 0; }));
    ASSERT_TRUE(p.monitor.recordUntilSilentAfterSound());
    const std::optional<HeardSpan> heard = playerTestHeard(p.monitor.samples());
    ASSERT_TRUE(heard);
    // The mean pitch of 40 ms from 5 ms on (the silence before the sound would count as a crossing) is that of
    // their middle, 25 ms after the landing.
    const double landed = markedPositionOf(playerTestPitch(p.monitor.samples(), heard->begin + 240, 0.04)) - 0.025;
    EXPECT_NEAR(landed, 3.0, 0.02);
    EXPECT_NEAR(heard->seconds(), 1.0, 0.005);
}

TEST(PulseAudioPlayerTest, ASeekWhilePlayingIsHeardWhereAskedAndTheClockFollowsIt)
{
    PulsePlayerFixture f;
    // While playing the steady part: the pitch jumps to the asked position's.
    MonitoredPlayer p;
    ASSERT_NO_FATAL_FAILURE(p.open(f, QStringLiteral("marked.wav"), playerTestSound(4.0, markedPitchAt)));
    p.player->play();
    ASSERT_TRUE(test::waitUntil([&] { return !p.run->ticks.empty() && p.run->ticks.back() >= 0.5; }));
    const size_t seekTick = p.run->ticks.size();
    p.player->setCurrentTime(3.0);
    EXPECT_NEAR(p.player->currentTime(), 3.0, 0.001);
    ASSERT_TRUE(test::waitUntil([&] { return p.run->finishedCount > 0; }));
    ASSERT_TRUE(p.monitor.recordUntilSilentAfterSound());

    // From the move on, the clock counts from where it landed: forwards only, never back before it.
    const std::vector<double> after(p.run->ticks.begin() + std::ptrdiff_t(seekTick), p.run->ticks.end());
    ASSERT_GE(after.size(), 3u);
    EXPECT_NEAR(after.front(), 3.0, 0.001);
    EXPECT_TRUE(std::is_sorted(after.begin(), after.end()));
    EXPECT_NEAR(after.back(), 4.0, 0.001);

    const std::vector<qint16>& samples = p.monitor.samples();
    const std::optional<HeardSpan> heard = playerTestHeard(samples);
    ASSERT_TRUE(heard);
    // The steady part's half periods are 80 samples long; the first clearly shorter one starts the jump.
    const std::vector<double> crossings = playerTestCrossings(samples, heard->begin, heard->end);
    size_t jump = 0;
    for (size_t i = 1; i + 4 < crossings.size() && !jump; ++i) {
        if (crossings[i + 1] - crossings[i] < 70 && crossings[i + 2] - crossings[i + 1] < 70)
            jump = i;
    }
    ASSERT_GT(jump, 0u) << "no jump heard";
    EXPECT_GE(double(size_t(crossings[jump]) - heard->begin) / playerTestRate, 0.45) << "it jumped too early";
    // Two half periods after the jump (the first may be broken by it), 40 ms whose middle is 20 ms on.
    const double skipped = (crossings[jump + 2] - crossings[jump]) / playerTestRate;
    const double landed
        = markedPositionOf(playerTestPitch(samples, size_t(std::ceil(crossings[jump + 2])), 0.04)) - 0.02 - skipped;
    EXPECT_NEAR(landed, 3.0, 0.02);
    // After the jump the rest of the file, to its end.
    EXPECT_NEAR(double(heard->end - size_t(crossings[jump])) / playerTestRate, 1.0, 0.01);
}

TEST(PulseAudioPlayerTest, APauseHoldsTheSoundAndTheClockAndPlayGoesOnFromThere)
{
    PulsePlayerFixture f;
    MonitoredPlayer p;
    ASSERT_NO_FATAL_FAILURE(p.open(f, QStringLiteral("marked.wav"), playerTestSound(4.0, markedPitchAt)));
    p.player->play();
    ASSERT_TRUE(test::waitUntil([&] { return !p.run->ticks.empty() && p.run->ticks.back() >= 2.5; }));
    const size_t ticksBefore = p.run->ticks.size();
    p.player->pause();
    EXPECT_FALSE(p.player->isPlaying());
    // The position is said once the server has said where the stream stopped.
    ASSERT_TRUE(test::waitUntil([&] { return p.run->ticks.size() > ticksBefore; }));
    const double pausedAt = p.player->currentTime();
    EXPECT_EQ(p.run->ticks.back(), pausedAt);
    const size_t ticks = p.run->ticks.size();
    // The output falls silent, and meanwhile neither the clock nor the ticks move.
    ASSERT_TRUE(p.monitor.recordUntilSilentAfterSound());
    EXPECT_EQ(p.player->currentTime(), pausedAt);
    EXPECT_EQ(p.run->ticks.size(), ticks);

    p.player->play();
    ASSERT_TRUE(test::waitUntil([&] { return p.run->finishedCount > 0; }));
    ASSERT_TRUE(p.monitor.recordUntilSilentAfterSound());
    const std::vector<qint16>& samples = p.monitor.samples();
    const std::optional<HeardSpan> heard = playerTestHeard(samples);
    ASSERT_TRUE(heard);
    const std::vector<HeardSpan> gaps = playerTestGaps(samples, 0.03);
    ASSERT_FALSE(gaps.empty());
    // The pause is the longest break by far (the recording waited for the silence after it).
    const size_t pauseGap
        = size_t(std::max_element(gaps.begin(), gaps.end(), [](const HeardSpan& a, const HeardSpan& b) {
              return a.seconds() < b.seconds();
          }) - gaps.begin());
    ASSERT_EQ(playerTestBreaksBeyondUnderflows(gaps, pauseGap, p.player->outputUnderflows()), "");
    const HeardSpan pause = gaps[pauseGap];
    // What was heard before the pause is where the clock stood, and the rest follows it with nothing lost or
    // played twice (less what the output ran dry for, which held the file where it was). The monitor carries
    // what the sink had mixed ahead when the stream went, and cannot take it back: up to the sink's latency, the
    // 20 ms the recording asks for.
    double dryBefore = 0;
    double dryAfter = 0;
    for (size_t i = 0; i < pauseGap; ++i)
        dryBefore += gaps[i].seconds();
    for (size_t i = pauseGap + 1; i < gaps.size(); ++i)
        dryAfter += gaps[i].seconds();
    const double before = double(pause.begin - heard->begin) / playerTestRate - dryBefore;
    const double rest = double(heard->end - pause.end) / playerTestRate - dryAfter;
    EXPECT_NEAR(before, pausedAt, 0.03);
    EXPECT_GE(before + rest, 4.0 - 0.005);
    EXPECT_LE(before + rest, 4.0 + 0.025);
    // 40 ms from 5 ms on (the silence before the sound would count as a crossing), whose middle is 25 ms on.
    const double resumed = markedPositionOf(playerTestPitch(samples, pause.end + 240, 0.04)) - 0.025;
    EXPECT_NEAR(resumed, pausedAt, 0.03);
}

TEST(PulseAudioPlayerTest, APauseOrARateChangeWhileTheOutputIsHeldBackGoesOnFromWhatItHadPlayed)
{
    // The output is held back: the device takes nothing, the server is stopped for 400 ms, and the pause or the
    // change of rate comes while it is still stopped. The player's interpolated clock has run on meanwhile, as
    // far as what it had written (the stream's queue, up to a quarter of a second), while the output played
    // nothing more of it. The call acts at once, before the server goes on (which it would do by itself only
    // after a hang guard's 30 s); once the server answers, whatever the output played
    // before, the clock stands there and the sound goes on from there. A play right after the pause, before the
    // server has answered, goes on from there too.
    const struct {
        const char* what;
        bool changeRate;
        bool playAtOnce;
    } cases[] = {{"pause", false, false}, {"pause and play at once", false, true}, {"rate change", true, false}};
    constexpr float rate = 1.5f;
    if (test::PulseAudioTestServer::kindFromEnvironment() == test::PulseAudioTestServer::Kind::pipeWire)
        GTEST_SKIP() << "PipeWire's pipe sink does not wait for its pipe: it takes the stream at the graph's pace "
                        "while the test holds the pipe (no gap was heard after the pause), so the output cannot be "
                        "held back";
    for (const auto& c : cases) {
        PulsePlayerFixture f;
        ASSERT_TRUE(f.ready()) << "pulseaudio is missing or did not start: run scripts/setup";
        HeldPipeOutput output;
        ASSERT_TRUE(output.start(f.server, f.dir.filePath(QStringLiteral("device")))) << c.what;
        const QString file = f.wav(QStringLiteral("marked.wav"), playerTestSound(4.0, markedPitchAt));
        const std::unique_ptr<PulseAudioPlayer> player = f.player();
        PlayerRun run(*player);
        // Heard only once it is enabled.
        player->setRate(rate);
        ASSERT_FALSE(test::await(player->open(file))) << c.what;
        player->play();
        ASSERT_TRUE(test::waitUntil([&] { return !run.ticks.empty() && run.ticks.back() >= 2.3; })) << c.what;

        output.hold(true);
        double at = 0;
        {
            StoppedServer stopped(f.server.processId());
            ASSERT_TRUE(stopped.stopped()) << c.what;
            std::this_thread::sleep_for(400ms);
            // A hang guard only: the call returns at once, and a player that waited for the server would
            // leave the clock where its own time had run meanwhile, which the checks below find.
            stopped.goOnAfter(30s);
            const size_t ticksBefore = run.ticks.size();
            if (c.changeRate) {
                player->setRateEnabled(true);
            } else {
                player->pause();
                EXPECT_FALSE(player->isPlaying()) << c.what;
                if (c.playAtOnce)
                    player->play();
            }
            EXPECT_FALSE(stopped.wentOn()) << c.what << ": the call waited for the stopped server";
            EXPECT_EQ(player->isPlaying(), c.changeRate || c.playAtOnce) << c.what;
            stopped.goOnNow();
            // The position is said once the server has said where the stream stopped: before the new stream has
            // played anything (the output is held), so its silence at the start is not counted.
            ASSERT_TRUE(test::waitUntil([&] { return run.ticks.size() > ticksBefore; })) << c.what;
            at = run.ticks[ticksBefore];
            EXPECT_EQ(player->currentTime(), at) << c.what;
        }
        // The break comes after what the output has taken by now.
        const size_t releasedAt = output.samples().size();
        output.hold(false);
        if (!c.changeRate && !c.playAtOnce)
            player->play();
        ASSERT_TRUE(test::waitUntil([&] { return run.finishedCount > 0; })) << c.what;
        std::vector<qint16> samples;
        ASSERT_TRUE(test::waitUntil([&] {
            samples = output.samples();
            const std::optional<HeardSpan> heard = playerTestHeard(samples);
            return heard && double(samples.size() - heard->end) / playerTestRate >= 0.3;
        })) << c.what
            << ": the output never fell silent after the end";

        // One break, the new stream's silence at its start; 40 ms that end 5 ms before it say where the sound
        // stopped (their middle is 25 ms before it), 40 ms from 5 ms after it where it went on.
        const std::vector<HeardSpan> gaps = playerTestGaps(samples, 0.03);
        const auto restart
            = std::find_if(gaps.begin(), gaps.end(), [&](const HeardSpan& gap) { return gap.begin >= releasedAt; });
        ASSERT_NE(restart, gaps.end()) << c.what << ": no break after the output went on";
        ASSERT_EQ(
            playerTestBreaksBeyondUnderflows(gaps, size_t(restart - gaps.begin()), player->outputUnderflows()), "")
            << c.what;
        const HeardSpan gap = *restart;
        ASSERT_GT(gap.begin, size_t(playerTestRate)) << c.what;
        const double speed = c.changeRate ? rate : 1;
        const double stoppedAt = markedPositionOf(playerTestPitch(samples, gap.begin - 240 - 1920, 0.04)) + 0.025;
        const double wentOnAt = markedPositionOf(playerTestPitch(samples, gap.end + 240, 0.04) / speed) - 0.025 * speed;
        EXPECT_NEAR(wentOnAt, stoppedAt, 0.03) << c.what << ": it went on elsewhere than where the sound stopped";
        EXPECT_NEAR(at, stoppedAt, 0.03) << c.what << ": the clock did not stand where the sound stopped";
    }
}

TEST(PulseAudioPlayerTest, AnOutputThatRunsDryOfThePlayersSoundIsCountedForEachBreak)
{
    // The tests above allow a break in the sound only where the server said the output ran dry of the player's
    // sound. Here the player cannot write: this whole process is stopped, by another, for longer than the
    // stream's queue lasts, while the server's output plays on by its own clock (what its monitor records waits
    // at the server). Each break in what the output played is one the server said.
    PulsePlayerFixture f;
    MonitoredPlayer p;
    ASSERT_NO_FATAL_FAILURE(p.open(f, QStringLiteral("tone.wav"), playerTestSound(3.0, [](double) { return 440; })));
    p.player->play();
    ASSERT_TRUE(test::waitUntil([&] { return !p.run->ticks.empty() && p.run->ticks.back() >= 1.0; }));
    QProcess stopper;
    stopper.start(QStringLiteral("sh"),
        {QStringLiteral("-c"),
            QStringLiteral("kill -STOP %1; sleep 1; kill -CONT %1").arg(QCoreApplication::applicationPid())});
    ASSERT_TRUE(stopper.waitForFinished(int(test::hangGuard.count())));
    ASSERT_TRUE(test::waitUntil([&] { return p.run->finishedCount > 0; }));
    ASSERT_TRUE(p.monitor.recordUntilSilentAfterSound());
    const std::vector<HeardSpan> gaps = playerTestGaps(p.monitor.samples(), 0.005);
    EXPECT_GT(p.player->outputUnderflows(), 0u);
    EXPECT_FALSE(gaps.empty()) << "the output did not run dry";
    EXPECT_EQ(playerTestBreaksBeyondUnderflows(gaps, std::nullopt, p.player->outputUnderflows()), "");
}

TEST(PulseAudioPlayerTest, TheRateAndTheVolumeAreHeard)
{
    PulsePlayerFixture f;
    ASSERT_TRUE(f.ready()) << "pulseaudio is missing or did not start: run scripts/setup";
    const QString tone = f.wav(QStringLiteral("tone.wav"), playerTestSound(1.0, [](double) { return 440; }));
    const struct {
        bool enabled;
        float rate;
        float volume;
        double heardSeconds;
        double pitch;
        double level;
    } cases[] = {
        {false, 2.0f, 1.0f, 1.0, 440, 0.354},
        {true, 2.0f, 1.0f, 0.5, 880, 0.354},
        {true, 0.5f, 0.5f, 2.0, 220, 0.177},
    };
    for (const auto& speed : cases) {
        const std::string what = "rate " + std::to_string(speed.rate) + (speed.enabled ? " on" : " off") + ", volume "
            + std::to_string(speed.volume);
        MonitoredPlayer p;
        ASSERT_NO_FATAL_FAILURE(p.listen(f));
        // The page goes back to the start the moment it hears the end: nothing still on its way is cut off.
        QObject::connect(p.player.get(), &AudioPlayer::finished, p.player.get(), [&p] { p.player->stop(); });
        p.player->setRate(speed.rate);
        p.player->setRateEnabled(speed.enabled);
        p.player->setVolume(speed.volume);
        ASSERT_FALSE(test::await(p.player->open(tone)));
        p.player->play();
        ASSERT_TRUE(test::waitUntil([&] { return p.run->finishedCount > 0; })) << what;
        ASSERT_TRUE(p.monitor.recordUntilSilentAfterSound()) << what;
        const std::optional<HeardSpan> heard = playerTestHeard(p.monitor.samples());
        ASSERT_TRUE(heard) << what;
        EXPECT_NEAR(heard->seconds(), speed.heardSeconds, 0.01) << what;
        const size_t middle = (heard->begin + heard->end) / 2;
        EXPECT_NEAR(playerTestPitch(p.monitor.samples(), middle - playerTestRate / 8, 0.25), speed.pitch, 1.0) << what;
        EXPECT_NEAR(playerTestLevel(p.monitor.samples(), middle - playerTestRate / 8, playerTestRate / 4), speed.level,
            speed.level * 0.12)
            << what;
        // The clock counts the file's seconds, whatever the speed.
        EXPECT_NEAR(p.run->ticks.at(p.run->ticksBeforeFinished - 1), 1.0, 0.001) << what;
    }
}

TEST(PulseAudioPlayerTest, ALostOutputStopsWithAnErrorAndPlayingComesBackWithAnOutput)
{
    PulsePlayerFixture f;
    ASSERT_TRUE(f.ready()) << "pulseaudio is missing or did not start: run scripts/setup";
    const QString tone = f.wav(QStringLiteral("tone.wav"), playerTestSound(4.0, [](double) { return 440; }));
    const std::unique_ptr<PulseAudioPlayer> player = f.player();
    PlayerRun run(*player);
    std::vector<AudioPlayerError> failures;
    QObject::connect(
        player.get(), &AudioPlayer::failed, [&](const AudioPlayerError& error) { failures.push_back(error); });
    ASSERT_FALSE(test::await(player->open(tone)));
    player->play();
    ASSERT_TRUE(test::waitUntil([&] { return !run.ticks.empty() && run.ticks.back() >= 0.3; }));

    // Every output of the server goes away while it plays.
    ASSERT_EQ(
        f.server.run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), QStringLiteral("module-null-sink")}),
        0);
    ASSERT_TRUE(test::waitUntil([&] { return !failures.empty(); }));
    EXPECT_EQ(failures.front().kind, AudioPlayerError::Kind::playbackFailed);
    EXPECT_EQ(failures.front().fileName, QStringLiteral("tone.wav"));
    EXPECT_TRUE(failures.front().errorDescription().contains(QStringLiteral("tone.wav")));
    EXPECT_FALSE(player->isPlaying());
    const double stoppedAt = player->currentTime();
    EXPECT_GE(stoppedAt, 0.3);
    EXPECT_LT(stoppedAt, 4.0);

    // With no output at all, playing fails again, at once and without hanging.
    player->play();
    ASSERT_TRUE(test::waitUntil([&] { return failures.size() == 2; }));
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->currentTime(), stoppedAt);

    // An output again: it plays on from where it stopped, to the end.
    ASSERT_EQ(
        f.server.run(QStringLiteral("pactl"),
            {QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=speakers")}),
        0);
    ASSERT_EQ(
        f.server.run(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), QStringLiteral("speakers")}), 0);
    SinkMonitorRecording monitor;
    ASSERT_TRUE(monitor.start(f.server));
    player->play();
    ASSERT_TRUE(test::waitUntil([&] { return run.finishedCount > 0; }));
    ASSERT_TRUE(monitor.recordUntilSilentAfterSound());
    const std::optional<HeardSpan> heard = playerTestHeard(monitor.samples());
    ASSERT_TRUE(heard);
    EXPECT_NEAR(heard->seconds(), 4.0 - stoppedAt, 0.01);
    EXPECT_EQ(failures.size(), 2u);
}

TEST(PulseAudioPlayerTest, MediaItCannotReadIsConvertedOnceAndAFailedConversionIsSaid)
{
    PulsePlayerFixture f;
    ASSERT_TRUE(f.ready()) << "pulseaudio is missing or did not start: run scripts/setup";
    const auto write = [&f](const QString& name, const QByteArray& bytes) {
        QFile file(f.dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    // Not a file libsndfile reads; the converter stands in for ffmpeg, which would make the WAV of it.
    const QString clip = write(QStringLiteral("clip.m4a"), QByteArray("ftypM4A ").repeated(64));
    const QString broken = write(QStringLiteral("broken.webm"), QByteArray("not a webm").repeated(64));
    QStringList converted;
    const PulseAudioPlayer::ConvertMedia convert
        = [&converted](QString source, QString output) -> QCoro::Task<std::optional<QString>> {
        converted << source;
        if (source.endsWith(QStringLiteral(".webm"))) {
            QFile(output).open(QIODevice::WriteOnly);
            co_return QStringLiteral("It holds no sound.");
        }
        if (!writePlayerTestWav(output, playerTestSound(0.5, [](double) { return 440; })))
            co_return QStringLiteral("The copy could not be written.");
        co_return std::nullopt;
    };
    const std::unique_ptr<PulseAudioPlayer> player = f.player(convert);
    PlayerRun run(*player);

    ASSERT_FALSE(test::await(player->open(clip)));
    EXPECT_NEAR(player->duration(), 0.5, 0.001);
    player->play();
    ASSERT_TRUE(test::waitUntil([&] { return run.finishedCount > 0; }));
    ASSERT_FALSE(test::await(player->open(clip)));
    EXPECT_EQ(converted, QStringList{clip}) << "the same file converts once";

    const std::optional<AudioPlayerError> failure = test::await(player->open(broken));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, AudioPlayerError::Kind::notAudio);
    EXPECT_EQ(failure->fileName, QStringLiteral("broken.webm"));
    EXPECT_TRUE(failure->errorDescription().contains(QStringLiteral("It holds no sound.")))
        << failure->errorDescription().toStdString();
    EXPECT_FALSE(player->isOpen());
    // What the failed conversion began is not taken for a copy the next time.
    EXPECT_TRUE(test::await(player->open(broken)));
    EXPECT_EQ(converted.size(), 3);
}

TEST(PulseAudioPlayerTest, WhatIsNotPlayableIsSaidAsAValue)
{
    PulsePlayerFixture f;
    ASSERT_TRUE(f.ready()) << "pulseaudio is missing or did not start: run scripts/setup";
    const auto write = [&f](const QString& name, const QByteArray& bytes) {
        QFile file(f.dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString png = f.dir.filePath(QStringLiteral("picture.png"));
    ASSERT_TRUE(picture.save(png));
    QDir(f.dir.path()).mkdir(QStringLiteral("folder.wav"));
    const struct {
        QString path;
        AudioPlayerError::Kind kind;
    } cases[] = {
        {f.dir.filePath(QStringLiteral("missing.wav")), AudioPlayerError::Kind::fileNotFound},
        {write(QStringLiteral("notes.wav"), QByteArray("These are notes, not sound.\n").repeated(200)),
            AudioPlayerError::Kind::notAudio},
        {write(QStringLiteral("empty.wav"), {}), AudioPlayerError::Kind::notAudio},
        {png, AudioPlayerError::Kind::notAudio},
        {f.dir.filePath(QStringLiteral("folder.wav")), AudioPlayerError::Kind::notAudio},
    };
    const std::unique_ptr<PulseAudioPlayer> player = f.player();
    for (const auto& file : cases) {
        const std::optional<AudioPlayerError> error = test::await(player->open(file.path));
        ASSERT_TRUE(error) << file.path.toStdString();
        EXPECT_EQ(error->kind, file.kind) << file.path.toStdString() << ": " << error->errorDescription().toStdString();
        EXPECT_EQ(error->fileName, QFileInfo(file.path).fileName());
        EXPECT_FALSE(player->isOpen());
        player->play();
        EXPECT_FALSE(player->isPlaying());
    }

    // The player still plays a good file after all that; one opened over it is cancelled, and so is one whose
    // player goes away.
    const QString tone = f.wav(QStringLiteral("tone.wav"), playerTestSound(0.5, [](double) { return 440; }));
    QCoro::Task<std::optional<AudioPlayerError>> overtaken = player->open(png);
    QCoro::Task<std::optional<AudioPlayerError>> opened = player->open(tone);
    const std::optional<AudioPlayerError> first = test::await(std::move(overtaken));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, AudioPlayerError::Kind::cancelled);
    EXPECT_FALSE(test::await(std::move(opened)));
    EXPECT_NEAR(player->duration(), 0.5, 0.01);

    std::unique_ptr<PulseAudioPlayer> goingAway = f.player();
    QCoro::Task<std::optional<AudioPlayerError>> abandoned = goingAway->open(tone);
    goingAway.reset();
    const std::optional<AudioPlayerError> gone = test::await(std::move(abandoned));
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->kind, AudioPlayerError::Kind::cancelled);
}

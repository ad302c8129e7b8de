#include "local/HeuristicSpeakerDiarizer.h"
#include "local/OnDeviceSample.h"
#include "local/PocketSphinxToolkit.h"

#include "localstreaming/StreamingVoiceDetector.h"

#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/cmd_ln.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fe.h>
// Debian's header ends an extern "C" block that it never opens properly: the brace opened here is the one
// its last line closes.
extern "C" {
#include <sphinxbase/yin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace orvix::HeuristicDiarization {

namespace {

constexpr int kFrameSamples = 160; // 10 ms
constexpr int kPitchWindowSamples = 640; // 40 ms: periods down to 50 Hz
constexpr int kPitchSmoothing = 2;
constexpr double kVoicedDifference = 0.2 * 32768.0;
// A cepstrum's variance never counts below this, so that a piece of nearly steady frames has a finite divergence.
constexpr double kVarianceFloor = 1e-6;
// Pitch says little within the range one voice spans across its utterances (a fifth of an octave either
// way, in the logarithm), and counts fully past it: two voices of one pitch are told apart by their spectra
// alone, and a speaker whose voice rises in one turn is not split by it.
constexpr double kPitchDeadZone = 0.2;
constexpr double kPitchScale = 0.1;
// A speaker's pieces the live diarizer compares a new one with: the latest, so that a long session costs the
// same per piece as a short one.
constexpr qsizetype kKnownPiecesPerSpeaker = 40;

// Writes samples [from, to) as 16-bit values into `out`, which holds at least that many.
void convertToPcm16(const QList<float>& samples, qint64 from, qint64 to, int16* out)
{
    for (qint64 i = from; i < to; ++i)
        out[i - from] = onDeviceDecoderSample(samples[i]);
}

std::vector<int16> pcm16Of(const QList<float>& samples, qint64 from, qint64 to)
{
    std::vector<int16> values(std::size_t(std::max<qint64>(0, to - from)));
    convertToPcm16(samples, from, to, values.data());
    return values;
}

// One cepstral front end per description; its configuration belongs to it. The liftering evens out the
// cepstra's sizes, so that the higher ones, which say more about the voice than about the words, count.
class CepstralFrontEnd {
public:
    CepstralFrontEnd()
    {
        silencePocketSphinxLogging();
        cmd_ln_t* config = cmd_ln_init(nullptr, fe_get_args(), TRUE, "-samprate", "16000", "-remove_silence", "no",
            "-remove_noise", "no", "-transform", "dct", "-lifter", "22", "-ncep", "30", nullptr);
        m_frontEnd = config ? fe_init_auto_r(config) : nullptr;
        // The front end keeps its own reference to the configuration.
        if (config)
            cmd_ln_free_r(config);
        if (!m_frontEnd)
            throw OnDeviceEngineError(QStringLiteral("The speech features could not be set up."));
    }
    ~CepstralFrontEnd() { fe_free(m_frontEnd); }
    CepstralFrontEnd(const CepstralFrontEnd&) = delete;
    CepstralFrontEnd& operator=(const CepstralFrontEnd&) = delete;

    // Frames of cepstra, each of `width()` values.
    std::vector<std::vector<double>> cepstra(const std::vector<int16>& audio)
    {
        const int width = fe_get_output_size(m_frontEnd);
        fe_start_utt(m_frontEnd);
        size_t remaining = audio.size();
        int32 capacity = 0;
        fe_process_frames(m_frontEnd, nullptr, &remaining, nullptr, &capacity, nullptr);
        capacity += 1;
        auto** buffer = static_cast<mfcc_t**>(ckd_calloc_2d(std::size_t(capacity), std::size_t(width), sizeof(mfcc_t)));
        const int16* cursor = audio.data();
        remaining = audio.size();
        int32 made = capacity;
        fe_process_frames(m_frontEnd, &cursor, &remaining, buffer, &made, nullptr);
        int32 last = 0;
        if (made < capacity)
            fe_end_utt(m_frontEnd, buffer[made], &last);
        else
            fe_end_utt(m_frontEnd, nullptr, &last);
        made += made < capacity ? last : 0;
        std::vector<std::vector<double>> frames;
        frames.reserve(std::size_t(made));
        for (int32 f = 0; f < made; ++f) {
            std::vector<double> frame(static_cast<std::size_t>(width), 0.0);
            for (int c = 0; c < width; ++c)
                frame[std::size_t(c)] = double(buffer[f][c]);
            frames.push_back(std::move(frame));
        }
        ckd_free_2d(buffer);
        return frames;
    }

private:
    fe_t* m_frontEnd = nullptr;
};

struct PitchTrack {
    std::vector<bool> voiced; // per 10 ms frame from the piece's start
    double medianPitch = 0; // Hz; 0 when nothing is voiced
};

PitchTrack pitchTrack(const std::vector<int16>& audio)
{
    PitchTrack track;
    if (audio.size() < std::size_t(kPitchWindowSamples))
        return track;
    yin_t* yin = yin_init(kPitchWindowSamples, 0.1f, 0.2f, kPitchSmoothing);
    if (!yin)
        return track;
    yin_start(yin);
    std::vector<double> pitches;
    const std::size_t frames = (audio.size() - kPitchWindowSamples) / kFrameSamples + 1;
    track.voiced.assign(frames, false);
    const auto take = [&](std::size_t frame) {
        uint16 period = 0;
        uint16 difference = 0;
        if (!yin_read(yin, &period, &difference))
            return;
        if (period > 0 && double(difference) < kVoicedDifference) {
            pitches.push_back(double(sampleRate) / double(period));
            if (frame < track.voiced.size())
                track.voiced[frame] = true;
        }
    };
    // The estimate of a frame comes out `kPitchSmoothing` frames later.
    for (std::size_t frame = 0; frame < frames; ++frame) {
        yin_write(yin, audio.data() + frame * kFrameSamples);
        if (frame >= std::size_t(kPitchSmoothing))
            take(frame - kPitchSmoothing);
    }
    yin_end(yin);
    for (std::size_t frame = frames >= std::size_t(kPitchSmoothing) ? frames - kPitchSmoothing : 0; frame < frames;
         ++frame)
        take(frame);
    yin_free(yin);
    if (!pitches.empty()) {
        std::nth_element(pitches.begin(), pitches.begin() + std::ptrdiff_t(pitches.size() / 2), pitches.end());
        track.medianPitch = pitches[pitches.size() / 2];
    }
    return track;
}

Features describe(
    CepstralFrontEnd& frontEnd, const QList<float>& samples, const SpeechPiece& piece, int* voicedFrames = nullptr)
{
    const std::vector<int16> audio = pcm16Of(samples, piece.start, piece.end);
    const std::vector<std::vector<double>> frames = frontEnd.cepstra(audio);
    const PitchTrack pitch = pitchTrack(audio);
    bool anyVoiced = false;
    int voicedCount = 0;
    for (std::size_t f = 0; f < frames.size() && f < pitch.voiced.size(); ++f)
        voicedCount += pitch.voiced[f] ? 1 : 0;
    anyVoiced = voicedCount > 0;
    if (voicedFrames)
        *voicedFrames = voicedCount;

    std::array<double, cepstrumCount> sum{};
    std::array<double, cepstrumCount> squares{};
    int used = 0;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        if (anyVoiced && (f >= pitch.voiced.size() || !pitch.voiced[f]))
            continue;
        ++used;
        // The first cepstrum is the frame's loudness: left out, since it says how loud, not who.
        for (int c = 0; c < cepstrumCount && c + 1 < int(frames[f].size()); ++c) {
            const double value = frames[f][std::size_t(c + 1)];
            sum[std::size_t(c)] += value;
            squares[std::size_t(c)] += value * value;
        }
    }
    Features features{};
    if (used == 0)
        used = 1;
    for (int c = 0; c < cepstrumCount; ++c) {
        const double mean = sum[std::size_t(c)] / used;
        features[std::size_t(c)] = mean;
        features[std::size_t(cepstrumCount + c)]
            = std::sqrt(std::max(0.0, squares[std::size_t(c)] / used - mean * mean));
    }
    features[featureCount - 1] = std::log(std::max(pitch.medianPitch, 50.0));
    return features;
}

// The mean silhouette of a grouping: how much nearer each piece is to its own group than to the next one, from
// -1 to 1; a piece alone in its group counts 0.
double silhouette(const std::vector<std::vector<qsizetype>>& clusters, const std::vector<std::vector<double>>& pair)
{
    double total = 0;
    std::size_t pieces = 0;
    for (std::size_t own = 0; own < clusters.size(); ++own) {
        for (qsizetype x : clusters[own]) {
            ++pieces;
            if (clusters[own].size() < 2)
                continue;
            double inside = 0;
            for (qsizetype y : clusters[own])
                inside += pair[std::size_t(x)][std::size_t(y)];
            inside /= double(clusters[own].size() - 1);
            double nearest = std::numeric_limits<double>::infinity();
            for (std::size_t other = 0; other < clusters.size(); ++other) {
                if (other == own)
                    continue;
                double sum = 0;
                for (qsizetype y : clusters[other])
                    sum += pair[std::size_t(x)][std::size_t(y)];
                nearest = std::min(nearest, sum / double(clusters[other].size()));
            }
            const double larger = std::max(inside, nearest);
            if (larger > 0)
                total += (nearest - inside) / larger;
        }
    }
    return pieces ? total / double(pieces) : 0.0;
}

} // namespace

QList<SpeechPiece> speechPieces(const QList<float>& samples)
{
    QList<SpeechPiece> pieces;
    StreamingVoiceDetector detector(StreamingVoiceDetector::Likelihood::low);
    bool open = false;
    qint64 start = 0;
    qint64 lastVoice = 0;
    qint64 silent = 0;
    const qint64 count = samples.size();
    // One buffer for the whole stream: each 10 ms is converted straight into it.
    int16 frame[kFrameSamples];
    for (qint64 at = 0; at + kFrameSamples <= count; at += kFrameSamples) {
        convertToPcm16(samples, at, at + kFrameSamples, frame);
        const bool voiced = detector.isVoiced(frame);
        if (voiced) {
            if (!open) {
                open = true;
                start = at;
            }
            silent = 0;
            lastVoice = at + kFrameSamples;
        } else if (open) {
            silent += kFrameSamples;
            if (silent > hangoverSamples) {
                pieces.append({start, lastVoice});
                open = false;
            }
        }
    }
    if (open)
        pieces.append({start, lastVoice});

    // A fragment joins the neighbour across the shorter gap (the earlier one on a tie); a lone fragment stays.
    bool merged = true;
    while (merged && pieces.size() > 1) {
        merged = false;
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (pieces[i].end - pieces[i].start >= minimumPieceSamples)
                continue;
            const qint64 before = i > 0 ? pieces[i].start - pieces[i - 1].end : std::numeric_limits<qint64>::max();
            const qint64 after
                = i + 1 < pieces.size() ? pieces[i + 1].start - pieces[i].end : std::numeric_limits<qint64>::max();
            if (before <= after)
                pieces[i - 1].end = pieces[i].end;
            else
                pieces[i + 1].start = pieces[i].start;
            pieces.removeAt(i);
            merged = true;
            break;
        }
    }
    return pieces;
}

Features pieceFeatures(const QList<float>& samples, const SpeechPiece& piece)
{
    CepstralFrontEnd frontEnd;
    return describe(frontEnd, samples, piece);
}

double distance(const Features& a, const Features& b)
{
    // Half the Jensen divergence of the two pieces' cepstral distributions per cepstrum (each a Gaussian of its
    // mean and deviation), against a mixture of both in equal parts: zero for one distribution, and the same
    // yardstick whatever the recording holds, so that one voice alone is one speaker.
    double sum = 0;
    for (int c = 0; c < cepstrumCount; ++c) {
        const double deviationA = a[std::size_t(cepstrumCount + c)];
        const double deviationB = b[std::size_t(cepstrumCount + c)];
        const double varianceA = deviationA * deviationA + kVarianceFloor;
        const double varianceB = deviationB * deviationB + kVarianceFloor;
        const double apart = a[std::size_t(c)] - b[std::size_t(c)];
        sum += 0.5
            * (std::log(0.5 * varianceA + 0.5 * varianceB + 0.25 * apart * apart)
                - 0.5 * (std::log(varianceA) + std::log(varianceB)));
    }
    const double pitch
        = std::max(0.0, std::abs(a[featureCount - 1] - b[featureCount - 1]) - kPitchDeadZone) / kPitchScale;
    sum += 0.5 * pitch * pitch;
    return std::isfinite(sum) ? sum : std::numeric_limits<double>::max();
}

QList<int> clusterAverageLinkage(const QList<Features>& features, double threshold)
{
    const qsizetype n = features.size();
    std::vector<std::vector<double>> pair(std::size_t(n), std::vector<double>(std::size_t(n), 0.0));
    for (qsizetype i = 0; i < n; ++i)
        for (qsizetype j = i + 1; j < n; ++j)
            pair[std::size_t(i)][std::size_t(j)] = pair[std::size_t(j)][std::size_t(i)]
                = distance(features[i], features[j]);
    std::vector<std::vector<qsizetype>> clusters;
    for (qsizetype i = 0; i < n; ++i)
        clusters.push_back({i});
    const auto average = [&pair](const std::vector<qsizetype>& a, const std::vector<qsizetype>& b) {
        double sum = 0;
        for (qsizetype x : a)
            for (qsizetype y : b)
                sum += pair[std::size_t(x)][std::size_t(y)];
        return sum / double(a.size() * b.size());
    };
    // The threshold alone can leave one turn that sits a little off its voice's others as a speaker of its own.
    // Past the threshold, a piece left alone still joins its nearest group while that makes the pieces sit
    // better in their groups; groups of several pieces are never joined there, so speakers the threshold told
    // apart stay apart.
    const auto mergeClosest = [&clusters, &average]() {
        double best = std::numeric_limits<double>::infinity();
        std::size_t left = 0;
        std::size_t right = 0;
        for (std::size_t a = 0; a < clusters.size(); ++a) {
            for (std::size_t b = a + 1; b < clusters.size(); ++b) {
                const double linkage = average(clusters[a], clusters[b]);
                if (linkage < best) {
                    best = linkage;
                    left = a;
                    right = b;
                }
            }
        }
        return std::tuple{best, left, right};
    };
    const auto merge = [&clusters](std::size_t left, std::size_t right) {
        clusters[left].insert(clusters[left].end(), clusters[right].begin(), clusters[right].end());
        clusters.erase(clusters.begin() + std::ptrdiff_t(right));
    };
    while (clusters.size() > 1) {
        const auto [best, left, right] = mergeClosest();
        if (!(best <= threshold))
            break;
        merge(left, right);
    }
    std::vector<std::vector<qsizetype>> chosen = clusters;
    double chosenFit = clusters.size() >= 2 ? silhouette(clusters, pair) : 0.0;
    while (clusters.size() > 2) {
        [[maybe_unused]] const auto [linkage, left, right] = mergeClosest();
        if (clusters[left].size() > 1 && clusters[right].size() > 1)
            break;
        merge(left, right);
        const double fit = silhouette(clusters, pair);
        if (fit > chosenFit) {
            chosen = clusters;
            chosenFit = fit;
        }
    }
    clusters = std::move(chosen);
    QList<int> byPiece(n, -1);
    for (std::size_t c = 0; c < clusters.size(); ++c)
        for (qsizetype piece : clusters[c])
            byPiece[piece] = int(c);
    // Renumber in order of first appearance.
    QList<int> renumbered(n, -1);
    QList<int> seen;
    for (qsizetype i = 0; i < n; ++i) {
        qsizetype number = seen.indexOf(byPiece[i]);
        if (number < 0) {
            seen.append(byPiece[i]);
            number = seen.size() - 1;
        }
        renumbered[i] = int(number);
    }
    return renumbered;
}

namespace {

struct DescribedPiece {
    SpeechPiece piece;
    Features features;
};

// The speech of the samples, each piece described; pieces that are noise rather than a voice are left out.
QList<DescribedPiece> voicedPieces(const QList<float>& samples)
{
    QList<DescribedPiece> described;
    const QList<SpeechPiece> pieces = speechPieces(samples);
    if (pieces.isEmpty())
        return described;
    CepstralFrontEnd frontEnd;
    for (const SpeechPiece& piece : pieces) {
        int voiced = 0;
        Features features = describe(frontEnd, samples, piece, &voiced);
        if (voiced >= minimumVoicedFrames)
            described.append({piece, features});
    }
    return described;
}

} // namespace

OnDeviceDiarization diarizeRecording(const QList<float>& samples)
{
    OnDeviceDiarization result;
    const QList<DescribedPiece> pieces = voicedPieces(samples);
    QList<Features> features;
    for (const DescribedPiece& described : pieces)
        features.append(described.features);
    const QList<int> speakers = clusterAverageLinkage(features, distanceThreshold);
    for (qsizetype i = 0; i < pieces.size(); ++i)
        result.segments.append({QString::number(speakers[i]), float(double(pieces[i].piece.start) / sampleRate),
            float(double(pieces[i].piece.end) / sampleRate), 1.0f});
    return result;
}

} // namespace orvix::HeuristicDiarization

namespace orvix {

QList<OnDeviceDiarizerSegment> HeuristicSpeakerDiarizer::diarize(
    const QList<float>& samples, int sampleRate, double startTime)
{
    using namespace HeuristicDiarization;
    if (sampleRate != HeuristicDiarization::sampleRate)
        throw OnDeviceEngineError(QStringLiteral("Speaker separation needs 16 kHz audio."));
    QList<OnDeviceDiarizerSegment> segments;
    for (const auto& [piece, features] : voicedPieces(samples)) {
        // The batch's rule, a piece at a time: it joins the known speaker its average distance to whose pieces is
        // the least and under the threshold, else it is a new speaker.
        qsizetype nearest = -1;
        double best = std::numeric_limits<double>::infinity();
        for (qsizetype s = 0; s < m_speakers.size(); ++s) {
            double sum = 0;
            for (const Features& known : std::as_const(m_speakers[s].pieces))
                sum += distance(features, known);
            const double average = sum / double(m_speakers[s].pieces.size());
            if (average < best) {
                best = average;
                nearest = s;
            }
        }
        if (nearest < 0 || !(best <= distanceThreshold)) {
            m_speakers.append({QString::number(m_speakers.size()), {}});
            nearest = m_speakers.size() - 1;
        }
        KnownSpeaker& speaker = m_speakers[nearest];
        speaker.pieces.append(features);
        if (speaker.pieces.size() > kKnownPiecesPerSpeaker)
            speaker.pieces.removeFirst();
        segments.append({speaker.id, float(startTime + double(piece.start) / HeuristicDiarization::sampleRate),
            float(startTime + double(piece.end) / HeuristicDiarization::sampleRate), 1.0f});
    }
    return segments;
}

void HeuristicSpeakerDiarizer::resetSpeakers()
{
    m_speakers.clear();
}

} // namespace orvix

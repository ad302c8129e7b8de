#pragma once

#include "local/SpeakerDiarization.h"

#include <QList>
#include <QString>

#include <array>

// A heuristic speaker separation of our own, used because no speaker model can be had on this desktop. It
// cuts speech with WebRTC's voice detection, describes each piece by the means and deviations of its voiced
// frames' cepstra and its median pitch, and groups pieces whose descriptions are close. Pieces are compared
// on a fixed yardstick (how far apart their cepstral distributions lie), not on their spread in the one
// recording, so that one voice alone is one speaker. Synthetic voices come apart well, those of one pitch too
// when their spectra differ; voices that differ only in accent do not.

namespace orvix {

namespace HeuristicDiarization {

constexpr int sampleRate = 16000;
// Voice detection hangover: a piece ends after this much silence.
constexpr int hangoverSamples = 4800; // 300 ms
// Pieces shorter than this join their nearer neighbour.
constexpr int minimumPieceSamples = 8000; // 0.5 s
// A piece with fewer voiced 10 ms frames than this is noise the voice detection let through (a hum, the
// floor of a quiet stem): it has no speaker, and it is kept out of the scales, where its distance from every
// voice would make two voices look alike.
constexpr int minimumVoicedFrames = 10;
// The higher cepstra say more about the voice than about the words: twenty-nine of them, well past the twelve
// speech recognition uses (two synthetic voices of one pitch lie twice as far apart, against one voice's own
// utterances, with them).
constexpr int cepstrumCount = 29;
constexpr int featureCount = 2 * cepstrumCount + 1;
// Pieces (or groups) further apart than this, on average, are different speakers. Two utterances of one
// synthetic voice lie 0.6 to 0.8 apart on average; two voices of one pitch but different spectra 1.3 to 2.6,
// two of different pitch several times that.
constexpr double distanceThreshold = 1.3;

using Features = std::array<double, featureCount>;

// A stretch of speech in samples, [start, end).
struct SpeechPiece {
    qint64 start = 0;
    qint64 end = 0;
    bool operator==(const SpeechPiece&) const = default;
};

// The speech of 16 kHz samples, fragments merged into a neighbour. Non-finite samples count as silence.
QList<SpeechPiece> speechPieces(const QList<float>& samples);
// Cepstral means and deviations of the piece's voiced frames (all frames when none is voiced), then the
// logarithm of its median pitch.
Features pieceFeatures(const QList<float>& samples, const SpeechPiece& piece);
// How unlike two pieces' voices are: the divergence of their cepstral distributions, and their pitches' when
// these lie further apart than one voice's own do; 0 for one piece.
double distance(const Features& a, const Features& b);
// Average-linkage clustering under `threshold`, then pieces it left alone joined to a group while that makes
// the grouping fit better (its mean silhouette); cluster numbers in order of first appearance.
QList<int> clusterAverageLinkage(const QList<Features>& features, double threshold);
// A whole recording: speakers "0", "1", … in order of appearance.
OnDeviceDiarization diarizeRecording(const QList<float>& samples);

} // namespace HeuristicDiarization

// The online form: a database of speakers, each with its latest pieces, kept across calls. Each piece joins the
// known speaker nearest on average under the batch's threshold, or becomes a new speaker.
class HeuristicSpeakerDiarizer : public OnlineSpeakerDiarizer {
public:
    QList<OnDeviceDiarizerSegment> diarize(const QList<float>& samples, int sampleRate, double startTime) override;
    void resetSpeakers() override;
    int knownSpeakerCount() const { return int(m_speakers.size()); }

private:
    struct KnownSpeaker {
        QString id;
        QList<HeuristicDiarization::Features> pieces;
    };
    QList<KnownSpeaker> m_speakers;
};

// The engine of the heuristic: it needs no model files, so nothing is ever fetched.
class HeuristicDiarizationEngine : public SpeakerDiarizationEngine {
public:
    QString repositoryFolderName() const override { return QStringLiteral("speaker-diarization-heuristic"); }
    QStringList requiredModelFiles() const override { return {}; }
    void downloadModels(const QString&) override { }
    std::shared_ptr<OnlineSpeakerDiarizer> loadDiarizer(const QString&) override
    {
        return std::make_shared<HeuristicSpeakerDiarizer>();
    }
};

} // namespace orvix

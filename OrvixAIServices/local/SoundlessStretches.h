#pragma once

#include <QList>

#include <utility>

namespace orvix {

// Where a recording holds no sound at all: stretches of at least `minimumSeconds` whose 10 ms frames all stay
// below -80 dBFS, far under any microphone's noise floor. A capture writes such stretches while its source plays
// nothing (the speakers' stem of a meeting between the others' turns). A recogniser may let the word before one
// run on through it to the end of the audio; no word is said there, so a word's times are kept out of them.
class SoundlessStretches {
public:
    explicit SoundlessStretches(int sampleRate, double minimumSeconds = 0.3);

    void append(const float* samples, qsizetype count);
    // Closes the stretch the audio ends in; the audio's last part shorter than a frame counts as one.
    void finish();

    // In seconds from the first sample, in order.
    const QList<std::pair<double, double>>& stretches() const { return m_stretches; }

    // A word that runs into a stretch ends where the stretch begins; one that begins in a stretch and goes on
    // past it begins where the stretch ends. A word inside one is left as it is: its times are all there is.
    void keepOut(double& start, double& end) const;

private:
    void endFrame();
    // Where frame `frame` begins.
    double secondsAt(qsizetype frame) const;

    int m_sampleRate;
    qsizetype m_frameSamples;
    qsizetype m_minimumFrames;
    qsizetype m_framesSeen = 0;
    qsizetype m_inFrame = 0;
    double m_frameEnergy = 0;
    qsizetype m_quietFrom = -1;
    QList<std::pair<double, double>> m_stretches;
};

} // namespace orvix

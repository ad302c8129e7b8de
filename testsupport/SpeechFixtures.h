#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace orvix::test {

// The recordings that speech tests and benchmarks share: the five LibriVox utterances of Debian's
// pocketsphinx-testdata, and espeak-ng sentences over a faint fixed-seed noise floor.
struct SpeechFixtureManifests {
    QString libriVox; // manifest file paths; empty when the set could not be made
    QString spoken;
};

QString libriVoxFolder();

// The quiet before (and after) each spoken recording's speech; its manifest gives it as the speech onset.
inline constexpr double spokenFixtureLeadingQuietSeconds = 0.5;

// Sentences espeak-ng speaks for the spoken set.
const QStringList& spokenFixtureSentences();

// Writes `text` spoken by espeak-ng (in its `voice`, at `wordsPerMinute`) as a 16 kHz mono WAV at `path`: half a
// second of quiet on both sides, over fixed-seed pink noise (volume 0.01). False when a tool failed.
bool writeSpokenRecording(
    const QString& path, const QString& text, const QString& voice = QStringLiteral("en-us"), int wordsPerMinute = 140);

// Writes both sets' benchmark manifests ({"items": [{"id", "audioPath", "referenceText", "speechOnsetSeconds"}]})
// into `folder`, with the spoken recordings beside them; `spokenCount` takes the first sentences only. The
// spoken ones' onset is their leading quiet; the LibriVox ones' is measured.
SpeechFixtureManifests writeSpeechFixtureManifests(const QString& folder, qsizetype spokenCount = -1);

// Where the speech of a 16-bit mono PCM WAV recording starts: the first 10 ms frame of 50 ms held 15 dB above
// the recording's noise floor (its quietest tenth). None for another format or a recording without such a run.
std::optional<double> measuredSpeechOnsetSeconds(const QString& wavePath);

// Runs a command-line tool to its end; true when it exits with status 0.
bool runSpeechTool(const QString& program, const QStringList& arguments);

} // namespace orvix::test

/*
 * Builds speech test data by running command-line tools and records it in JSON manifests. The
 * manifest writer takes two routes: installed recordings are listed where they lie, with an onset
 * measured from their samples, while the spoken sentences are synthesised into the target folder
 * with an onset known beforehand. Each route fills in its manifest path only after that manifest
 * has been written, so one set can be missing while the other is usable. The calls block until
 * their tools end.
 */
#include "SpeechFixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvix::test {

namespace {

bool writeFixtureManifest(const QString& path, const QJsonArray& items)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(QJsonDocument(QJsonObject{{"items", items}}).toJson()) > 0;
}

// The default value, rate 0 and no samples, doubles as the reader's failure result.
struct MonoWave {
    int sampleRate = 0;
    std::vector<qint16> samples;
};

// The samples of a 16-bit mono PCM WAV file with its rate; no samples for anything else.
MonoWave readMonoPcm16Wave(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // The 12 bytes are the RIFF tag, a 4-byte length and the WAVE tag; the length field is not
    // consulted, as the chunk walk is bounded by the bytes really read.
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return {};
    bool pcm16Mono = false;
    int sampleRate = 0;
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        const QByteArray id = bytes.mid(at, 4);
        const qsizetype size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        const qsizetype body = at + 8;
        // A chunk that claims more than the file holds ends the parse, which keeps the reads of
        // its body below within the buffer.
        if (size > bytes.size() - body)
            return {};
        if (id == "fmt " && size >= 16) {
            // Offsets in the fmt body: format tag at 0 (1 is plain PCM), channels at 2, rate at 4,
            // bits per sample at 14.
            pcm16Mono = qFromLittleEndian<quint16>(bytes.constData() + body) == 1
                && qFromLittleEndian<quint16>(bytes.constData() + body + 2) == 1
                && qFromLittleEndian<quint16>(bytes.constData() + body + 14) == 16;
            sampleRate = int(qFromLittleEndian<quint32>(bytes.constData() + body + 4));
        } else if (id == "data") {
            // Also the result when data comes before fmt, since the flag is still false then.
            if (!pcm16Mono)
                return {};
            MonoWave wave{sampleRate, std::vector<qint16>(std::size_t(size / 2))};
            for (std::size_t i = 0; i < wave.samples.size(); ++i)
                wave.samples[i] = qFromLittleEndian<qint16>(bytes.constData() + body + qsizetype(2 * i));
            return wave;
        }
        // RIFF chunks are padded to an even length that their size field leaves out: a body of 5
        // bytes is followed by the next header 6 bytes on.
        at = body + size + (size & 1);
    }
    return {};
}

} // namespace

std::optional<double> measuredSpeechOnsetSeconds(const QString& wavePath)
{
    const auto [sampleRate, samples] = readMonoPcm16Wave(wavePath);
    const std::size_t frame = std::size_t(sampleRate / 100);
    // A failed read has rate 0 and so stops here, as does a recording shorter than one frame; past
    // this point there is at least one level to sort.
    if (frame == 0 || samples.size() < frame)
        return std::nullopt;
    std::vector<double> levels; // dB below full scale, per 10 ms
    for (std::size_t at = 0; at + frame <= samples.size(); at += frame) {
        double energy = 0;
        for (std::size_t i = at; i < at + frame; ++i)
            energy += double(samples[i]) * double(samples[i]);
        // Mean square relative to full scale. The floor of 1.0 keeps digital silence from reaching
        // log10(0); it comes out at about -90 dB instead.
        levels.push_back(10 * std::log10(std::max(energy / double(frame), 1.0) / (32768.0 * 32768.0)));
    }
    std::vector<double> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    // The quietest tenth of a recording is its noise floor; speech stands well above it for a while, where a
    // click or a breath does not.
    const double threshold = sorted[sorted.size() / 10] + 15;
    constexpr std::size_t sustainedFrames = 5;
    std::size_t run = 0;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        run = levels[i] > threshold ? run + 1 : 0;
        // Frame i is the last of the run, so its start lies four frames back: with frames 50 to 54
        // loud, i is 54 and the onset is 0.50 s.
        if (run == sustainedFrames)
            return double(i + 1 - sustainedFrames) / 100.0;
    }
    return std::nullopt;
}

QString libriVoxFolder()
{
    return QStringLiteral("/usr/share/pocketsphinx/test/data/librivox");
}

const QStringList& spokenFixtureSentences()
{
    static const QStringList sentences{
        "the weather is nice today",
        "we will go for a walk in the park",
        "please send me the report by friday",
        "i would like a cup of coffee",
        "the meeting starts at ten in the morning",
        "can you call me back this afternoon",
        "our team finished the project last week",
        "the train was late again this morning",
        "let us have dinner together tonight",
        "thank you very much for your help",
    };
    return sentences;
}

bool runSpeechTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // A program that cannot be started, crashes or takes longer than two minutes counts as failed,
    // just like a nonzero exit status.
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool writeSpokenRecording(const QString& path, const QString& text, const QString& voice, int wordsPerMinute)
{
    // Intermediate files are named after the target, so recordings with different paths do not
    // overwrite each other's.
    const QString spoken = path + QStringLiteral(".speech.wav");
    const QString padded = path + QStringLiteral(".padded.wav");
    const QString noise = path + QStringLiteral(".noise.wav");
    const QString quiet = QString::number(spokenFixtureLeadingQuietSeconds);
    // Half a second of quiet on both sides, as a dictation starts and ends; the noise has a fixed seed (-R), so
    // every run hears the same recording.
    bool written = runSpeechTool("espeak-ng", {"-v", voice, "-s", QString::number(wordsPerMinute), "-w", spoken, text})
        && runSpeechTool("sox", {"-R", spoken, "-r", "16000", padded, "pad", quiet, quiet});
    if (written) {
        // The noise has to be as long as the padded speech, so that length is asked for first: 2 s
        // of speech becomes 3 s with its padding, and 3 s of noise is made.
        QProcess length;
        length.start("soxi", {"-D", padded});
        written = length.waitForFinished(60000);
        const QString seconds = QString::fromUtf8(length.readAllStandardOutput()).trimmed();
        written = written
            && runSpeechTool("sox",
                {"-R", "-n", "-r", "16000", "-c", "1", "-b", "16", noise, "synth", seconds, "pinknoise", "vol", "0.01"})
            && runSpeechTool("sox", {"-R", "-m", padded, noise, path});
    }
    // Reached after a failure too, so the intermediates do not stay behind.
    QFile::remove(spoken);
    QFile::remove(padded);
    QFile::remove(noise);
    return written;
}

SpeechFixtureManifests writeSpeechFixtureManifests(const QString& folder, qsizetype spokenCount)
{
    SpeechFixtureManifests manifests;
    const QDir dir(folder);

    QFile transcription(QDir(libriVoxFolder()).filePath("transcription"));
    if (transcription.open(QIODevice::ReadOnly)) {
        // Captures the text, then the id: "<s> good day </s> (a-1)" gives "good day" and "a-1".
        // Lines of another shape are skipped.
        static const QRegularExpression line(QStringLiteral("^<s> (.*) </s> \\((.*)\\)$"));
        QJsonArray items;
        for (const QByteArray& raw : transcription.readAll().split('\n')) {
            const QRegularExpressionMatch match = line.match(QString::fromUtf8(raw).trimmed());
            if (!match.hasMatch())
                continue;
            const QString audioPath = QDir(libriVoxFolder()).filePath(match.captured(2) + ".wav");
            QJsonObject item{{"id", match.captured(2)}, {"audioPath", audioPath}, {"referenceText", match.captured(1)}};
            // The readings start after a moment of room tone, which differs from one to the next.
            if (const std::optional<double> onset = measuredSpeechOnsetSeconds(audioPath))
                item.insert("speechOnsetSeconds", *onset);
            items.append(item);
        }
        if (!items.isEmpty() && writeFixtureManifest(dir.filePath("librivox.json"), items))
            manifests.libriVox = dir.filePath("librivox.json");
    }

    const QStringList& sentences = spokenFixtureSentences();
    // A negative count takes every sentence, and a larger one than there are is cut down to the
    // list's size.
    const qsizetype count = spokenCount < 0 ? sentences.size() : std::min(spokenCount, sentences.size());
    QJsonArray items;
    for (qsizetype i = 0; i < count; ++i) {
        const QString id = QStringLiteral("spoken-%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        // One failed recording gives up the spoken set: its path stays empty, while a LibriVox
        // manifest already written is still returned.
        if (!writeSpokenRecording(dir.filePath(id + ".wav"), sentences[i]))
            return manifests;
        // The audio path is relative here, to the folder that holds the manifest, unlike the
        // LibriVox items' full paths.
        items.append(QJsonObject{{"id", id}, {"audioPath", id + ".wav"}, {"referenceText", sentences[i]},
            {"speechOnsetSeconds", spokenFixtureLeadingQuietSeconds}});
    }
    if (writeFixtureManifest(dir.filePath("spoken.json"), items))
        manifests.spoken = dir.filePath("spoken.json");
    return manifests;
}

} // namespace orvix::test

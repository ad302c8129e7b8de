#include "SpeechFixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

namespace orvix::test {

namespace {

bool writeFixtureManifest(const QString& path, const QJsonArray& items)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(QJsonDocument(QJsonObject{{"items", items}}).toJson()) > 0;
}

} // namespace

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
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

SpeechFixtureManifests writeSpeechFixtureManifests(const QString& folder, qsizetype spokenCount)
{
    SpeechFixtureManifests manifests;
    const QDir dir(folder);

    QFile transcription(QDir(libriVoxFolder()).filePath("transcription"));
    if (transcription.open(QIODevice::ReadOnly)) {
        static const QRegularExpression line(QStringLiteral("^<s> (.*) </s> \\((.*)\\)$"));
        QJsonArray items;
        for (const QByteArray& raw : transcription.readAll().split('\n')) {
            const QRegularExpressionMatch match = line.match(QString::fromUtf8(raw).trimmed());
            if (match.hasMatch())
                items.append(QJsonObject{{"id", match.captured(2)},
                    {"audioPath", QDir(libriVoxFolder()).filePath(match.captured(2) + ".wav")},
                    {"referenceText", match.captured(1)}});
        }
        if (!items.isEmpty() && writeFixtureManifest(dir.filePath("librivox.json"), items))
            manifests.libriVox = dir.filePath("librivox.json");
    }

    const QStringList& sentences = spokenFixtureSentences();
    const QString quiet = QString::number(spokenFixtureLeadingQuietSeconds);
    const qsizetype count = spokenCount < 0 ? sentences.size() : std::min(spokenCount, sentences.size());
    QJsonArray items;
    for (qsizetype i = 0; i < count; ++i) {
        const QString id = QStringLiteral("spoken-%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        const QString spoken = dir.filePath(id + "-speech.wav");
        const QString padded = dir.filePath(id + "-padded.wav");
        const QString noise = dir.filePath(id + "-noise.wav");
        const QString mixed = dir.filePath(id + ".wav");
        // Half a second of quiet on both sides, as a dictation starts and ends; the noise has a fixed seed
        // (-R), so every run hears the same recording.
        if (!runSpeechTool("espeak-ng", {"-v", "en-us", "-s", "140", "-w", spoken, sentences[i]})
            || !runSpeechTool("sox", {"-R", spoken, "-r", "16000", padded, "pad", quiet, quiet}))
            return manifests;
        QProcess length;
        length.start("soxi", {"-D", padded});
        if (!length.waitForFinished(60000))
            return manifests;
        const QString seconds = QString::fromUtf8(length.readAllStandardOutput()).trimmed();
        if (!runSpeechTool("sox",
                {"-R", "-n", "-r", "16000", "-c", "1", "-b", "16", noise, "synth", seconds, "pinknoise", "vol", "0.01"})
            || !runSpeechTool("sox", {"-R", "-m", padded, noise, mixed}))
            return manifests;
        QFile::remove(spoken);
        QFile::remove(padded);
        QFile::remove(noise);
        items.append(QJsonObject{{"id", id}, {"audioPath", id + ".wav"}, {"referenceText", sentences[i]},
            {"speechOnsetSeconds", spokenFixtureLeadingQuietSeconds}});
    }
    if (writeFixtureManifest(dir.filePath("spoken.json"), items))
        manifests.spoken = dir.filePath("spoken.json");
    return manifests;
}

} // namespace orvix::test

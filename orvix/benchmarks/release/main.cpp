// From the release of Right Control to the text in another application's Qt field, as a user has it: the real
// executable in a fresh home with no backend, started in the private desktop (run it in
// `scripts/desktop-session`), a PulseAudio server of the benchmark's whose virtual microphone hears a LibriVox
// utterance played with `paplay --latency-msec=20` while Right Control is held, and the platform tests' text
// field with the keyboard focus; the home's user has finished the first run. Configurations: no key, so the default
// mode runs on the device (PocketSphinx); the user's OpenAI key with a mode of OpenAI's, in a copy of the executable
// whose OpenAI is a loopback server of the benchmark's that answers at once; and, when ORVIX_BENCHMARK_WHISPER_MODEL
// names a downloaded checkpoint's folder (".../whisper-base.en"), or several separated by colons, no key with that
// model installed, which the default mode then uses (one configuration per model, each in a fresh home); and when
// ORVIX_BENCHMARK_LANGUAGE_MODEL also names a language model's folder (with the first Whisper model)
// (".../SmolLM2-360M-Instruct"), the Email mode last used with both installed: a dictation of 65 words, cleaned into an
// email by the on-device language model, the paste of the email its end (the first dictation, which loads the model,
// is not counted; bar 5 s). Each step's time comes from the application's own log line (its message pattern carries the
// monotonic clock), the text's arrival from the field's report. Prints every run and the median of runs 2..N. Figures
// for the development notes; not a test.
//
//   orvix_release_benchmark [RUNS] [CONFIGURATION] [--cores LIST] [--sentences [--only-way without|after]
//                           [--repeat N]] [--long] [--whole] [--spoken-languages LIST] [--paused]
//
// --cores runs the application under `taskset -c LIST` (two cores: "2,3"). --sentences dictates, after one
// dictation of the utterance above that is not counted, a set of 22 sentences of 2 to 12 s instead of RUNS times
// the one utterance: the five LibriVox utterances, eight pairs of them played back to back, and nine espeak-ng
// sentences, which the benchmark writes into a temporary folder (2 to 12 s each; their lengths are printed); each
// twice, the key released as the speech ends and after a pause of 1 s. Prints the median and the worst
// release-to-text of each way and of both, against the bars of a Whisper model (median 250 ms and worst 600 ms
// without a pause, worst 120 ms after one), and at the end every configuration's side by side. --only-way dictates the
// sentences one way only (released as the speech ends, or after the pause), for runs that must stay short.
// --repeat N dictates the sentences N times over in the one launch. Each run's line names the pasted words beyond
// the recording (before its first word or after its last, as a leading "And" or a trailing "Was it a good man?"),
// and each configuration counts them and the dictations that have any; a first or last word heard as two ("unless" as
// "a less") counts one, which the run's line shows.
// --long dictates, after the one utterance that is not counted, RUNS - 1 times the five LibriVox utterances back to
// back and the first again (31.8 s, a full window and a second one for Whisper), the dictation whose recognition
// holds the most. --paused dictates RUNS times, the first right after the launch's warm-ups and counted too, the five
// LibriVox utterances with pauses of 0.6 to 1.2 s between them (28.3 s), as a person dictates a long text: the
// first run is the first long dictation after a start; --paused-file FILE dictates that recording so instead (its
// text unscored). Each configuration prints the application's resident memory (VmRSS) and its peak (VmHWM) once the
// launch's warm-ups have settled, before the first dictation, and again after the last; with ORVIX_BENCHMARK_SMAPS
// naming a folder, the application's /proc/PID/smaps at both moments is copied there (`scripts/memory-breakdown
// --file` sums it by what each mapping belongs to).
// --whole keeps each counted dictation's saved recording of a Whisper configuration and, once its dictations are
// done, decodes each in the benchmark's process with the same checkpoint: the whole recording as the file is
// decoded when the early recognition is not adopted, and the recognition while recording fed the whole of it at
// once with no drafts, which the pasted text must equal word for word (the application's formatting aside); a
// dictation whose words differ is marked. Each run's line also says whether the early recognition was adopted.
// With ORVIX_BENCHMARK_RECORDINGS naming a folder, the kept recordings are copied there too, to be decoded again.
// --spoken-languages ("en" or "en,de") gives the home's user language detection (Auto-detect) with those as the
// languages they speak, in place of the fresh home's fixed English: a multilingual Whisper model then detects the
// language of each dictation and weighs the languages it is unsure of.

#include "LoopbackHttpServer.h"
#include "PulseAudioTestServer.h"
#include "SecretServiceStore.h"
#include "SpeechFixtures.h"
#include "TestSupport.h"
#include "TextFieldFixtureProcess.h"
#include "X11TestKeys.h"
#include "benchmarks/StepMedians.h"
#include "common/StoreCoordinator.h"
#include "dictation/DictationConstants.h"
#include "local/PocketSphinxToolkit.h"
#include "localbenchmark/TranscriptAccuracy.h"
#include "modes/TranscriptionMode.h"
#include "providers/AIProvider.h"
#include "providers/APIKeyManager.h"
#include "providers/LocalModelPaths.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "store/ModelContext.h"
#include "transcripts/TranscriptionLanguage.h"
#include "whisper/WhisperSpeechModels.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

using namespace orvix;
using namespace std::chrono_literals;

namespace {

const QString kUtterance
    = QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav");
const QString kReference = QStringLiteral("he was not an ill disposed young man");
const QString kProviderText = QStringLiteral("He was not an ill-disposed young man.");

qint64 monotonicMs()
{
    // The clock of Qt's "%{time boot}": the monotonic one.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The application's log lines that end a step after the release, and the step's name.
const std::pair<const char*, const char*> releaseSteps[] = {
    {"Hold-to-record key up", "key up seen"},
    {"Recording stopped", "recorder stopped"},
    {"Recording saved", "recording saved"},
    {"Early on-device recognition adopted", "early recognition adopted"},
    {"Transcription completed", "transcribed"},
    {"Pasting text", "paste begins"},
    {"Simulating Ctrl+V", "clipboard owned, keys up"},
    {"Paste simulation completed", "keys sent"},
    {"Text paste completed", "paste returned"},
};

// One launch of the executable in a home of its own, its log read line by line with the time of each line.
struct LaunchedOrvix {
    QProcess process;
    QByteArray pending;
    std::vector<std::pair<qint64, QString>> lines; // monotonic ms, message
    QByteArray allLog;

    void read()
    {
        const QByteArray chunk = process.readAllStandardError();
        allLog += chunk;
        pending += chunk;
        qsizetype end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            // "%{time boot}" is seconds since boot with milliseconds: the same clock as QElapsedTimer's.
            const QString trimmed = line.trimmed();
            const qsizetype space = trimmed.indexOf(u' ');
            bool ok = false;
            const double seconds = trimmed.left(space).toDouble(&ok);
            if (ok)
                lines.emplace_back(qint64(seconds * 1000.0 + 0.5), trimmed.mid(space + 1));
        }
    }
    bool seen(const char* text, qint64 since = 0)
    {
        read();
        return std::any_of(lines.begin(), lines.end(),
            [&](const auto& line) { return line.first >= since && line.second.contains(QLatin1String(text)); });
    }
    ~LaunchedOrvix()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(30000))
                process.kill();
            process.waitForFinished();
        }
    }
};

// The Secret Service for the second configuration's key: a keyring of its own on the session's bus.
struct SessionKeyring {
    test::TempDir dir;
    QProcess daemon;
    bool start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        daemon.setProcessEnvironment(env);
        daemon.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
        if (!daemon.waitForStarted())
            return false;
        daemon.write("benchmark");
        daemon.closeWriteChannel();
        return test::waitUntil([] {
            return QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.secrets").value();
        });
    }
    ~SessionKeyring()
    {
        daemon.terminate();
        daemon.waitForFinished();
    }
};

// One dictation: the recording played while the key is held, and the quiet after it before the release.
struct Dictation {
    QString file;
    QString reference;
    int pauseMs = 0;
    bool counted = true;
};

// The sentences of --sentences, written into `folder`: the LibriVox utterances alone and in pairs, and espeak-ng
// sentences (16 kHz, at 140 words a minute unless a speed is given).
const QString kLibriVox = QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/");

// What each LibriVox utterance says, by its number ("0880").
QHash<QString, QString> libriVoxTranscripts()
{
    QHash<QString, QString> said;
    QFile transcription(kLibriVox + QStringLiteral("transcription"));
    if (!transcription.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression line(
        QStringLiteral("^<s> (.*) </s> \\(sense_and_sensibility_01_austen_64kb-(.*)\\)$"));
    for (const QByteArray& raw : transcription.readAll().split('\n')) {
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(raw).trimmed());
        if (match.hasMatch())
            said.insert(match.captured(2), match.captured(1));
    }
    return said;
}

QString libriVoxUtterance(const QString& id)
{
    return kLibriVox + QStringLiteral("sense_and_sensibility_01_austen_64kb-%1.wav").arg(id);
}

// The dictation of --long, written into `folder`: the five LibriVox utterances back to back and the first again,
// 31.8 s, so that its recognition takes a full 30 s window and a second one.
std::optional<Dictation> writeLongDictation(const test::TempDir& folder)
{
    const QHash<QString, QString> said = libriVoxTranscripts();
    const QStringList ids{"0870", "0880", "0890", "0920", "0930", "0870"};
    QStringList arguments{"-R"};
    QStringList reference;
    for (const QString& id : ids) {
        arguments.append(libriVoxUtterance(id));
        reference.append(said.value(id));
    }
    const QString path = folder.filePath(QStringLiteral("long.wav"));
    arguments.append(path);
    if (said.isEmpty() || !test::runSpeechTool("sox", arguments))
        return std::nullopt;
    return Dictation{path, reference.join(u' ')};
}

// The dictation of --paused, written into `folder`: the five LibriVox utterances with a pause of 0.8, 1.2, 0.6 and
// 1 s between them, 28.3 s.
std::optional<Dictation> writePausedDictation(const test::TempDir& folder)
{
    const QHash<QString, QString> said = libriVoxTranscripts();
    const QStringList ids{"0870", "0880", "0890", "0920", "0930"};
    const QStringList pauses{"0.8", "1.2", "0.6", "1.0"};
    QStringList arguments{"-R"};
    QStringList reference;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        arguments.append(libriVoxUtterance(ids[i]));
        reference.append(said.value(ids[i]));
        if (i < pauses.size()) {
            const QString quiet = folder.filePath(QStringLiteral("pause-%1.wav").arg(i));
            if (!test::runSpeechTool(
                    "sox", {"-R", "-n", "-r", "16000", "-c", "1", "-b", "16", quiet, "trim", "0", pauses[i]}))
                return std::nullopt;
            arguments.append(quiet);
        }
    }
    const QString path = folder.filePath(QStringLiteral("paused.wav"));
    arguments.append(path);
    if (said.isEmpty() || !test::runSpeechTool("sox", arguments))
        return std::nullopt;
    return Dictation{path, reference.join(u' ')};
}

QList<Dictation> writeSentenceSet(const test::TempDir& folder)
{
    const QHash<QString, QString> said = libriVoxTranscripts();
    if (said.isEmpty())
        return {};
    const auto utterance = [](const QString& id) { return libriVoxUtterance(id); };
    QList<Dictation> sentences;
    for (const QString& id : {"0870", "0880", "0890", "0920", "0930"})
        sentences.append({utterance(id), said.value(id)});
    const std::pair<const char*, const char*> pairs[] = {{"0870", "0880"}, {"0880", "0890"}, {"0890", "0920"},
        {"0920", "0930"}, {"0930", "0880"}, {"0890", "0930"}, {"0870", "0930"}, {"0880", "0920"}};
    for (const auto& [first, second] : pairs) {
        const QString path = folder.filePath(QStringLiteral("%1-%2.wav").arg(first, second));
        if (!test::runSpeechTool("sox", {"-R", utterance(first), utterance(second), path}))
            return {};
        sentences.append({path, said.value(first) + u' ' + said.value(second)});
    }
    const std::pair<const char*, const char*> spoken[]
        = {{"the weather is nice today", "140"}, {"please send me the report by friday", "140"},
            {"the meeting starts at ten in the morning", "140"}, {"our team finished the project last week", "140"},
            {"please send me the report by friday and copy the whole team so that everyone knows what we decided in "
             "the meeting",
                "140"},
            {"i would like a cup of coffee and a slice of the lemon cake that you baked yesterday", "140"},
            {"i think we should move the review to thursday because half of the people who need to be there are away "
             "at the conference on wednesday and will not be back",
                "140"},
            {"the new version of the application starts faster uses less memory and finally remembers which folder you "
             "opened last which is what most of our users asked for",
                "140"},
            {"when you get a moment this afternoon could you look over the budget for next quarter and tell me whether "
             "the numbers for travel and equipment still make sense to you",
                "125"}};
    int index = 0;
    for (const auto& [text, speed] : spoken) {
        const QString raw = folder.filePath(QStringLiteral("spoken-%1.raw.wav").arg(++index));
        const QString path = folder.filePath(QStringLiteral("spoken-%1.wav").arg(index));
        if (!test::runSpeechTool("espeak-ng", {"-v", "en-us", "-s", speed, "-w", raw, text})
            || !test::runSpeechTool("sox", {"-R", raw, "-r", "16000", path}))
            return {};
        sentences.append({path, QString::fromUtf8(text)});
    }
    QList<Dictation> dictations;
    for (const int pauseMs : {0, 1000}) {
        for (Dictation sentence : sentences) {
            sentence.pauseMs = pauseMs;
            dictations.append(sentence);
        }
    }
    return dictations;
}

// The pasted words beyond what the recording says: the most of the pasted words' last (or first) that the fewest
// word edits between the pasted text and the reference can leave out as insertions, as a trailing "Was it a good
// man?" after "young man." that an alignment could equally have put before the last "man".
struct WordsBeyond {
    QStringList before;
    QStringList after;
    qsizetype count() const { return before.size() + after.size(); }
};

// For each i, the word edits between the first i words of `hypothesis` and the whole of `reference`.
std::vector<qsizetype> editsOfPrefixesToWhole(const QStringList& hypothesis, const QStringList& reference)
{
    std::vector<qsizetype> row(reference.size() + 1);
    for (qsizetype j = 0; j <= reference.size(); ++j)
        row[j] = j;
    std::vector<qsizetype> toWhole{row.back()};
    for (qsizetype i = 1; i <= hypothesis.size(); ++i) {
        std::vector<qsizetype> next(row.size());
        next[0] = i;
        for (qsizetype j = 1; j <= reference.size(); ++j)
            next[j]
                = std::min({row[j - 1] + (hypothesis[i - 1] == reference[j - 1] ? 0 : 1), row[j] + 1, next[j - 1] + 1});
        row = std::move(next);
        toWhole.push_back(row.back());
    }
    return toWhole;
}

// How many of the last words of `hypothesis` the fewest edits can count as insertions after the reference.
qsizetype wordsAfter(const QStringList& hypothesis, const QStringList& reference)
{
    const std::vector<qsizetype> toWhole = editsOfPrefixesToWhole(hypothesis, reference);
    const qsizetype n = hypothesis.size();
    qsizetype after = 0;
    for (qsizetype k = 1; k <= n; ++k) {
        if (toWhole[n - k] + k == toWhole[n])
            after = k;
    }
    return after;
}

WordsBeyond wordsBeyondTheRecording(const QString& pasted, const QString& reference)
{
    const QStringList hypothesis = TranscriptAccuracy::normalizedWords(pasted);
    const QStringList said = TranscriptAccuracy::normalizedWords(reference);
    WordsBeyond beyond;
    const qsizetype after = wordsAfter(hypothesis, said);
    beyond.after = hypothesis.mid(hypothesis.size() - after);
    // The words before, as the words after of both texts read backwards, in what the words after left.
    QStringList rest = hypothesis.first(hypothesis.size() - after);
    QStringList saidBackwards = said;
    std::reverse(rest.begin(), rest.end());
    std::reverse(saidBackwards.begin(), saidBackwards.end());
    const qsizetype before = wordsAfter(rest, saidBackwards);
    beyond.before = hypothesis.first(before);
    return beyond;
}

struct Configuration {
    QString name;
    bool loopbackProvider;
    QString whisperModel = {}; // a checkpoint folder put in the home's models folder
    QString languageModel = {}; // the same for a language model, with the Email mode last used
};

// The Email configuration's dictation: 65 words at 140 words a minute, about 24 s of speech, said sentence by
// sentence as a person dictates. espeak-ng pauses about 0.45 s at a full stop or question mark, past the 0.4 s
// at which recognition while recording decodes what came before; given the words without punctuation it ran on for
// 21 s with no pause over 0.15 s, so that all of it was decoded after the release (1.8 s with base.en on two cores).
const char* const kEmailDictation
    = "Hi Anna, thanks for sending the draft of the quarterly report yesterday. I read it this morning, and I think "
      "the numbers for travel look right, but the section on hiring needs another pass. Could you add the two new "
      "roles we agreed on, and send me the updated version before Friday, so that I can share it with the whole team "
      "on Monday? Thanks.";

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The fresh home's environment: every folder of the user's under `root`, the benchmark's sound server, and log
// lines with the monotonic clock.
QProcessEnvironment homeEnvironment(const test::TempDir& root, const test::PulseAudioTestServer& pulse)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, folder] :
        {std::pair{"HOME", "home"}, {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "config"},
            {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"}, {"XDG_RUNTIME_DIR", "runtime"}}) {
        QDir().mkpath(root.filePath(folder));
        env.insert(name, root.filePath(folder));
    }
    QFile::setPermissions(root.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert("PULSE_SERVER", pulse.address());
    env.insert("QT_LOGGING_RULES", "com.brentavox.orvix.*=true");
    env.insert("QT_MESSAGE_PATTERN", "%{time boot} %{message}");
    return env;
}

// Runs `write` with the fresh home's folders as this process's, so that the application's own stores open over
// the home as the executable will open them.
template <typename Write>
bool inHome(const QProcessEnvironment& env, Write write)
{
    const QStringList names{"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"};
    QHash<QString, QByteArray> before;
    for (const QString& name : names) {
        before.insert(name, qgetenv(name.toUtf8()));
        qputenv(name.toUtf8(), env.value(name).toUtf8());
    }
    bool written = false;
    {
        std::unique_ptr<UserDefaults> defaults
            = UserDefaults::openShared(UserDefaults::defaultConfigDirectory(), [](const QString&) {});
        UbiquitousKeyValueStore cloud;
        Settings settings(*defaults, cloud);
        written = write(settings);
    }
    for (const QString& name : names)
        qputenv(name.toUtf8(), before.value(name));
    return written;
}

// A user who dictates daily has finished the first run: its window, whose backdrop moves, is not on screen.
bool seedFinishedOnboarding(const QProcessEnvironment& env)
{
    return inHome(env, [](Settings& settings) {
        settings.setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        return true;
    });
}

// A user who left the language to detection and named the languages they speak (Settings › General).
bool seedSpokenLanguages(const QProcessEnvironment& env, const QStringList& languages)
{
    return inHome(env, [&languages](Settings& settings) {
        settings.setValue(SettingsKeys::autoDetectLanguage, true);
        settings.setValue(SettingsKeys::transcriptionLanguage, std::optional(TranscriptionLanguage::autoDetect().id));
        settings.setValue(SettingsKeys::spokenLanguages, languages);
        return true;
    });
}

// What a user who set up OpenAI has: the key in the keyring and a mode of OpenAI's last used.
bool seedOpenAIUser(const QProcessEnvironment& env)
{
    return inHome(env, [](Settings& settings) {
        SecretServiceStore keychain{QString(APP_GROUP_IDENTIFER)};
        APIKeyManager keys(keychain, settings);
        const bool stored = keys.storeAPIKey(QStringLiteral("sk-loopback-benchmark"), AIProvider::Configurable::openai);
        const std::unique_ptr<StoreCoordinator> store = StoreCoordinator::openApplicationStore();
        ModelConfig whisper;
        whisper.modelId = QStringLiteral("whisper-1");
        whisper.providerId = QStringLiteral("openai");
        whisper.accessTypeRaw = QStringLiteral("direct");
        auto mode = TranscriptionMode::make({.name = QStringLiteral("OpenAI"), .sttModelConfig = whisper});
        mode->setLastUsed(QDateTime::currentDateTimeUtc());
        store->modelContainer().mainContext().insert(mode);
        store->modelContainer().mainContext().save();
        return stored;
    });
}

// A Whisper checkpoint the user downloaded: its folder linked into the fresh home's models folder under its
// repository's name (the folder's own name, "whisper-base.en").
bool installWhisperModel(const QProcessEnvironment& env, const QString& folder)
{
    const QByteArray before = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", env.value("XDG_DATA_HOME").toUtf8());
    const QString models = LocalModelPaths::ensureModelsDirectory();
    qputenv("XDG_DATA_HOME", before);
    return QFile::link(QFileInfo(folder).absoluteFilePath(), QDir(models).filePath(QFileInfo(folder).fileName()));
}

// A language model the user downloaded, linked where the application's catalogue keeps it, and the Email mode as
// the one last used.
bool installLanguageModelForEmail(const QProcessEnvironment& env, const QString& folder)
{
    const QByteArray before = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", env.value("XDG_DATA_HOME").toUtf8());
    const QString models = QDir(LocalModelPaths::ensureModelsDirectory()).filePath(QStringLiteral("LanguageModels"));
    qputenv("XDG_DATA_HOME", before);
    if (!QDir().mkpath(models)
        || !QFile::link(QFileInfo(folder).absoluteFilePath(), QDir(models).filePath(QFileInfo(folder).fileName())))
        return false;
    return inHome(env, [](Settings&) {
        const std::unique_ptr<StoreCoordinator> store = StoreCoordinator::openApplicationStore();
        store::ModelContext& context = store->modelContainer().mainContext();
        const std::shared_ptr<TranscriptionMode> email
            = TranscriptionMode::findOrCreateSystemMode(SystemModeDescriptor::email, context);
        email->setLastUsed(QDateTime::currentDateTimeUtc());
        context.save();
        return true;
    });
}

// The application's resident memory and its peak so far, and a copy of its smaps where ORVIX_BENCHMARK_SMAPS says.
void printApplicationMemory(qint64 pid, const QString& configuration, const QString& moment)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:") || line.startsWith("VmHWM:"))
                std::printf("  application %s: %s\n", qPrintable(moment), line.simplified().constData());
        }
    }
    const QString folder = qEnvironmentVariable("ORVIX_BENCHMARK_SMAPS");
    if (folder.isEmpty())
        return;
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9.]+"));
    const QString name = QString(configuration + u'-' + moment).replace(unsafe, QStringLiteral("-"));
    QDir().mkpath(folder);
    QFile::remove(QDir(folder).filePath(name + QStringLiteral(".smaps")));
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    QFile copy(QDir(folder).filePath(name + QStringLiteral(".smaps")));
    if (smaps.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly))
        copy.write(smaps.readAll());
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fputs("run it in scripts/desktop-session\n", stderr);
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("ORVIX_BINARY_DIR"))
        qputenv("ORVIX_BINARY_DIR", QDir(QCoreApplication::applicationDirPath() + "/..").absolutePath().toUtf8());
    QStringList positional;
    QString cores;
    bool sentences = false;
    bool whole = false;
    bool longDictation = false;
    bool pausedDictation = false;
    QString pausedFile;
    int onlyPauseMs = -1;
    int repeats = 1;
    QStringList spokenLanguages;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == u"--cores" && i + 1 < arguments.size())
            cores = arguments[++i];
        else if (arguments[i] == u"--sentences")
            sentences = true;
        else if (arguments[i] == u"--whole")
            whole = true;
        else if (arguments[i] == u"--long")
            longDictation = true;
        else if (arguments[i] == u"--paused")
            pausedDictation = true;
        else if (arguments[i] == u"--paused-file" && i + 1 < arguments.size())
            pausedDictation = !(pausedFile = arguments[++i]).isEmpty();
        else if (arguments[i] == u"--spoken-languages" && i + 1 < arguments.size())
            spokenLanguages = arguments[++i].split(u',', Qt::SkipEmptyParts);
        else if (arguments[i] == u"--only-way" && i + 1 < arguments.size())
            onlyPauseMs = arguments[++i] == u"after" ? 1000 : 0;
        else if (arguments[i] == u"--repeat" && i + 1 < arguments.size())
            repeats = std::max(1, arguments[++i].toInt());
        else
            positional.append(arguments[i]);
    }
    const int runs = positional.size() > 0 ? std::max(2, positional[0].toInt()) : 8;
    const QString only = positional.value(1);
    if (!QFile::exists(kUtterance)) {
        std::fputs("the LibriVox utterance is missing: install pocketsphinx-testdata\n", stderr);
        return 1;
    }

    test::TempDir sounds;
    QList<Dictation> dictations;
    if (sentences) {
        dictations = writeSentenceSet(sounds);
        if (onlyPauseMs >= 0)
            dictations.removeIf([onlyPauseMs](const Dictation& dictation) { return dictation.pauseMs != onlyPauseMs; });
        if (dictations.isEmpty()) {
            std::fputs("the sentences could not be written (sox, espeak-ng, pocketsphinx-testdata)\n", stderr);
            return 1;
        }
        std::vector<double> lengths;
        for (const Dictation& dictation : std::as_const(dictations)) {
            if (dictation.pauseMs == std::max(onlyPauseMs, 0))
                lengths.push_back(double(readAudioFileAs16kMono(dictation.file).size()) / 16000.0);
        }
        std::printf("%zu sentences of %.1f to %.1f s (median %.1f s), each without a pause and after one\n",
            lengths.size(), *std::min_element(lengths.begin(), lengths.end()),
            *std::max_element(lengths.begin(), lengths.end()), median(lengths));
        const QList<Dictation> once = dictations;
        for (int repeat = 2; repeat <= repeats; ++repeat)
            dictations.append(once);
        dictations.prepend({kUtterance, kReference, 0, false});
    } else if (longDictation) {
        const std::optional<Dictation> dictation = writeLongDictation(sounds);
        if (!dictation) {
            std::fputs("the long dictation could not be written (sox, pocketsphinx-testdata)\n", stderr);
            return 1;
        }
        dictations.append({kUtterance, kReference, 0, false});
        for (int run = 2; run <= runs; ++run)
            dictations.append(*dictation);
    } else if (pausedDictation) {
        const std::optional<Dictation> dictation
            = pausedFile.isEmpty() ? writePausedDictation(sounds) : std::optional(Dictation{pausedFile, {}});
        if (!dictation) {
            std::fputs("the paused dictation could not be written (sox, pocketsphinx-testdata)\n", stderr);
            return 1;
        }
        for (int run = 1; run <= runs; ++run)
            dictations.append(*dictation);
    } else {
        for (int run = 1; run <= runs; ++run)
            dictations.append({kUtterance, kReference, 0, run > 1});
    }
    // The Email configuration dictates its 65 words instead.
    QList<Dictation> emailDictations;
    {
        const QString raw = sounds.filePath("email.raw.wav");
        const QString path = sounds.filePath("email.wav");
        if (test::runSpeechTool("espeak-ng", {"-v", "en-us", "-s", "140", "-w", raw, kEmailDictation})
            && test::runSpeechTool("sox", {"-R", raw, "-r", "16000", path})) {
            for (int run = 1; run <= runs; ++run)
                emailDictations.append({path, QString::fromUtf8(kEmailDictation), 0, run > 1});
        }
    }
    const QString primer = sounds.filePath("primer.wav");
    QProcess::execute(
        "sox", {"-R", "-n", "-r", "16000", "-c", "1", "-b", "16", primer, "synth", "0.3", "pinknoise", "vol", "0.02"});
    test::PulseAudioTestServer pulse(QStringLiteral("virtmic"));
    if (!pulse.ready()) {
        std::fputs("the sound server did not start\n", stderr);
        return 1;
    }
    const auto play = [&](const QString& file) {
        QProcess player;
        player.setProcessEnvironment(pulse.environment());
        player.start("paplay", {"--latency-msec=20", "--device=micfeed", file});
        // As long as the recording plays, and some: a dictation of 31.8 s had been cut at 30 s, its key released in
        // the middle of its words.
        const qint64 playMs = qint64(double(readAudioFileAs16kMono(file).size()) / 16.0);
        return player.waitForFinished(int(playMs + 10000)) && player.exitCode() == 0;
    };

    test::LoopbackHttpServer provider;
    int providerRequests = 0;
    provider.setHandler([&](const test::LoopbackHttpServer::Request&) {
        ++providerRequests;
        return test::LoopbackHttpServer::Response{200, QByteArray(R"({"text": ")") + kProviderText.toUtf8() + "\"}"};
    });

    QList<Configuration> configurations{{QStringLiteral("on the device (PocketSphinx)"), false},
        {QStringLiteral("instant loopback provider (OpenAI's API)"), true}};
    // A downloaded Whisper model, which the default mode then uses in place of PocketSphinx.
    const QStringList whisperModels
        = qEnvironmentVariable("ORVIX_BENCHMARK_WHISPER_MODEL").split(u':', Qt::SkipEmptyParts);
    const QString whisperModel = whisperModels.value(0);
    for (const QString& folder : whisperModels)
        configurations.append({QStringLiteral("on the device (%1)").arg(QFileInfo(folder).fileName()), false, folder});
    const QString languageModel = qEnvironmentVariable("ORVIX_BENCHMARK_LANGUAGE_MODEL");
    if (!whisperModel.isEmpty() && !languageModel.isEmpty() && !sentences && !emailDictations.isEmpty())
        configurations.append({QStringLiteral("Email on the device (%1, %2)")
                                   .arg(QFileInfo(whisperModel).fileName(), QFileInfo(languageModel).fileName()),
            false, whisperModel, languageModel});
    // Each configuration's median and worst release-to-text by way, for the table at the end.
    std::map<QString, QString> summary;
    for (const Configuration& configuration : std::as_const(configurations)) {
        if (!only.isEmpty() && !configuration.name.contains(only))
            continue;
        test::TempDir home;
        QProcessEnvironment env = homeEnvironment(home, pulse);
        if (!seedFinishedOnboarding(env)) {
            std::fputs("the fresh home's settings could not be written\n", stderr);
            return 1;
        }
        if (!spokenLanguages.isEmpty() && !seedSpokenLanguages(env, spokenLanguages)) {
            std::fputs("the fresh home's languages could not be written\n", stderr);
            return 1;
        }
        if (!configuration.whisperModel.isEmpty() && !installWhisperModel(env, configuration.whisperModel)) {
            std::fputs("the Whisper model could not be put in the home's models folder\n", stderr);
            return 1;
        }
        if (!configuration.languageModel.isEmpty() && !installLanguageModelForEmail(env, configuration.languageModel)) {
            std::fputs("the language model could not be put in the home's models folder\n", stderr);
            return 1;
        }
        const bool email = !configuration.languageModel.isEmpty();
        const QList<Dictation>& dictated = email ? emailDictations : dictations;
        std::unique_ptr<SessionKeyring> keyring;
        QString executable = QDir(qEnvironmentVariable("ORVIX_BINARY_DIR")).filePath("orvix/orvix");
        if (configuration.loopbackProvider) {
            keyring = std::make_unique<SessionKeyring>();
            if (!keyring->start() || !seedOpenAIUser(env)) {
                std::fputs("the key could not be stored in the session's keyring\n", stderr);
                return 1;
            }
            env.insert("ORVIX_LOOPBACK_OPENAI_URL", provider.url().toString());
            executable = QDir(qEnvironmentVariable("ORVIX_BINARY_DIR")).filePath("orvix/orvix_loopback_openai");
        }

        LaunchedOrvix orvix;
        orvix.process.setProcessEnvironment(env);
        if (cores.isEmpty())
            orvix.process.start(executable, {});
        else
            orvix.process.start(QStringLiteral("taskset"), {QStringLiteral("-c"), cores, executable});
        if (!orvix.process.waitForStarted(30000)
            || !test::waitUntil([&] { return orvix.seen("Orvix startup complete"); }, 60s)) {
            std::fprintf(stderr, "the application did not start:\n%s\n", orvix.allLog.constData());
            return 1;
        }
        // The launch's warm-ups (the microphone, the on-device model) settle before the first dictation.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 4000) {
            orvix.read();
            test::handlePostedEvents();
            QThread::msleep(20);
        }
        printApplicationMemory(orvix.process.processId(), configuration.name, QStringLiteral("idle"));
        std::unique_ptr<test::TextFieldFixtureProcess> fieldProcess;
        qint64 fieldChangedAt = 0;
        const auto startField = [&] {
            fieldProcess.reset();
            fieldProcess = std::make_unique<test::TextFieldFixtureProcess>();
            return fieldProcess->startReporting([&fieldChangedAt] { fieldChangedAt = monotonicMs(); });
        };
        if (!startField()) {
            std::fputs("the text-field application did not start\n", stderr);
            return 1;
        }

        if (sentences || longDictation)
            std::printf("%s: %lld dictations of %s, the first not counted%s\n", qPrintable(configuration.name),
                (long long)dictated.size(), sentences ? "the sentences" : "31.8 s of six LibriVox utterances",
                cores.isEmpty() ? "" : qPrintable(QStringLiteral(", cores ") + cores));
        else if (pausedDictation && !email)
            std::printf("%s: %lld dictations of %s, the first after the start counted too%s\n",
                qPrintable(configuration.name), (long long)dictated.size(),
                pausedFile.isEmpty() ? "28.3 s, five LibriVox utterances with pauses" : qPrintable(pausedFile),
                cores.isEmpty() ? "" : qPrintable(QStringLiteral(", cores ") + cores));
        else
            std::printf("%s: %d dictations of %s\n", qPrintable(configuration.name), runs,
                email ? "65 words in four sentences (espeak-ng, 140 words a minute)"
                      : qPrintable(QFileInfo(kUtterance).fileName() + QStringLiteral(" (") + kReference + u')'));
        std::map<QString, std::vector<double>> steps;
        std::vector<double> totals;
        std::map<int, std::vector<double>> totalsByPause;
        double errorSum = 0;
        int scored = 0;
        qsizetype wordsBeyond = 0;
        int dictationsBeyond = 0;
        // --whole: each counted dictation's recording, kept past the home, with its pasted text.
        struct KeptRecording {
            QString name;
            QString path;
            QString pasted;
            QString reference;
        };
        test::TempDir keptFolder;
        QList<KeptRecording> kept;
        for (int run = 1; run <= int(dictated.size()); ++run) {
            const Dictation& dictation = dictated[run - 1];
            // An email goes into an empty field: the field's text is part of what the model reads. Any other
            // run starts a fresh field well before the one-line field's 32,767 characters, where a paste would be
            // cut and the run read as words lost.
            const bool fieldNearlyFull = fieldProcess->text.size() > 16000;
            if (((email && run > 1) || fieldNearlyFull) && !startField()) {
                std::fputs("the text-field application did not start again\n", stderr);
                return 1;
            }
            test::TextFieldFixtureProcess& field = *fieldProcess;
            // The user copied something in the other application before dictating, as users do.
            field.process.write("copy the user's clipboard\n");
            QElapsedTimer copied;
            copied.start();
            while (copied.elapsed() < 300) {
                test::handlePostedEvents();
                QThread::msleep(10);
            }
            const QString before = field.text;
            const qint64 pressedAt = monotonicMs();
            if (!x11SetKeyDown(QStringLiteral("Control_R"), true)
                || !test::waitUntil([&] { return orvix.seen("Recording started on device", pressedAt); })) {
                std::fprintf(stderr, "run %d: the recording did not start\n%s\n", run, orvix.allLog.constData());
                return 1;
            }
            // A capture that starts late loses the primer, never the words.
            play(primer);
            play(dictation.file);
            QElapsedTimer pause;
            pause.start();
            while (pause.elapsed() < dictation.pauseMs) {
                orvix.read();
                test::handlePostedEvents();
                QThread::msleep(5);
            }
            const qint64 releasedAt = monotonicMs();
            x11SetKeyDown(QStringLiteral("Control_R"), false);
            const bool arrived = test::waitUntil(
                [&] {
                    orvix.read();
                    return field.text != before && fieldChangedAt >= releasedAt;
                },
                email ? 120s : test::hangGuard);
            // The dictation's last lines (the paste's own end) before the next press.
            QElapsedTimer tail;
            tail.start();
            while (tail.elapsed() < 1500) {
                orvix.read();
                test::handlePostedEvents();
                QThread::msleep(10);
            }
            if (!arrived) {
                std::fprintf(stderr, "run %d: no text reached the field\n", run);
                for (const auto& [at, line] : orvix.lines) {
                    if (at >= releasedAt - 50)
                        std::fprintf(stderr, "  %+6lld ms %s\n", (long long)(at - releasedAt), qPrintable(line));
                }
                return 1;
            }
            const QString pasted = field.text.mid(before.size());
            const double total = double(fieldChangedAt - releasedAt);
            std::printf("  run %d: %4.0f ms to the field", run, total);
            if (sentences)
                std::printf(" (%s, %s)", qPrintable(QFileInfo(dictation.file).completeBaseName()),
                    dictation.pauseMs > 0 ? "after a pause" : "without a pause");
            std::printf("; pasted \"%s\"", qPrintable(pasted));
            if (!configuration.loopbackProvider && !email && !dictation.reference.isEmpty()) {
                const double wer = TranscriptAccuracy::wordErrorRate(pasted, dictation.reference);
                std::printf(" (WER %.2f)", wer);
                errorSum += wer;
                ++scored;
                const WordsBeyond beyond = wordsBeyondTheRecording(pasted, dictation.reference);
                if (beyond.count() > 0) {
                    std::printf(" (beyond the recording: \"%s\" before, \"%s\" after)",
                        qPrintable(beyond.before.join(u' ')), qPrintable(beyond.after.join(u' ')));
                    if (dictation.counted) {
                        wordsBeyond += beyond.count();
                        ++dictationsBeyond;
                    }
                }
            }
            QString saved, early;
            for (const auto& [at, line] : orvix.lines) {
                if (at < releasedAt)
                    continue;
                static const QRegularExpression savedLine(QStringLiteral("Recording saved: (.*), duration"));
                if (const QRegularExpressionMatch match = savedLine.match(line); match.hasMatch() && saved.isEmpty())
                    saved = match.captured(1);
                if (line.contains(QLatin1String("Early on-device recognition")) && early.isEmpty())
                    early = line.contains(QLatin1String("not adopted")) ? line.section(u':', 1).trimmed()
                                                                        : QStringLiteral("adopted");
            }
            if (!configuration.whisperModel.isEmpty())
                std::printf(" [early recognition %s]", qPrintable(early.isEmpty() ? QStringLiteral("none") : early));
            std::printf("\n");
            if (whole && dictation.counted && !configuration.whisperModel.isEmpty() && !saved.isEmpty()) {
                QDirIterator files(
                    home.path(), {QFileInfo(saved).fileName()}, QDir::Files, QDirIterator::Subdirectories);
                const QString copy = keptFolder.filePath(QStringLiteral("run-%1.wav").arg(run));
                if (files.hasNext() && QFile::copy(files.next(), copy)) {
                    if (const QString folder = qEnvironmentVariable("ORVIX_BENCHMARK_RECORDINGS"); !folder.isEmpty())
                        QFile::copy(copy,
                            QDir(folder).filePath(QStringLiteral("%1-%2-run-%3.wav")
                                                      .arg(QDir(configuration.whisperModel).dirName(),
                                                          QFileInfo(dictation.file).completeBaseName())
                                                      .arg(run)));
                    kept.append(
                        {QStringLiteral("run %1 (%2)").arg(run).arg(QFileInfo(dictation.file).completeBaseName()), copy,
                            pasted, dictation.reference});
                } else {
                    std::printf("    the recording %s was not found in the home\n", qPrintable(saved));
                }
            }
            std::map<QString, double> marks;
            for (const auto& [at, line] : orvix.lines) {
                if (at < releasedAt)
                    continue;
                for (const auto& [text, step] : releaseSteps) {
                    if (line.contains(QLatin1String(text)) && !marks.contains(QLatin1String(step)))
                        marks[QLatin1String(step)] = double(at - releasedAt);
                }
            }
            if (std::getenv("ORVIX_BENCHMARK_TRACE")) {
                for (const auto& [at, line] : orvix.lines) {
                    if (at >= releasedAt - 20 && at <= fieldChangedAt + 200)
                        std::printf("    %+6lld ms %s\n", (long long)(at - releasedAt), qPrintable(line));
                }
            }
            orvix.lines.clear();
            if (!dictation.counted)
                continue; // the first dictation of a launch is not counted
            for (const auto& [step, at] : marks)
                steps[step].push_back(at);
            steps[QStringLiteral("text in the field")].push_back(total);
            totals.push_back(total);
            totalsByPause[dictation.pauseMs].push_back(total);
        }
        std::printf("  median of the counted runs, ms after the release:\n");
        for (const auto& [at, step] : benchmarks::stepsByMedian(steps)) {
            const std::vector<double>& times = steps[step];
            std::printf("    %-28s %7.1f  (%.0f to %.0f, %zu runs)\n", qPrintable(step), at,
                *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()),
                times.size());
        }
        const double bar = email                   ? 5000
            : configuration.loopbackProvider       ? 60
            : configuration.whisperModel.isEmpty() ? 300
                                                   : 250;
        std::printf("  release to text in the field: median %.1f ms, bar %.0f ms: %s\n", benchmarks::median(totals),
            bar, benchmarks::median(totals) <= bar ? "met" : "missed");
        if (sentences) {
            totalsByPause[-1] = totals;
            QString& row = summary[configuration.name];
            for (const auto& [pauseMs, times] : totalsByPause) {
                const double middle = benchmarks::median(times);
                const double worst = *std::max_element(times.begin(), times.end());
                QString bars;
                if (!configuration.whisperModel.isEmpty() && pauseMs == 0)
                    bars = QStringLiteral("; bars 250 and 600 ms: %1")
                               .arg(middle <= 250 && worst <= 600 ? QStringLiteral("met") : QStringLiteral("missed"));
                else if (!configuration.whisperModel.isEmpty() && pauseMs > 0)
                    bars = QStringLiteral("; bar 120 ms (worst): %1")
                               .arg(worst <= 120 ? QStringLiteral("met") : QStringLiteral("missed"));
                std::printf("  release to text, %s: median %.0f ms, worst %.0f ms over %zu sentences%s\n",
                    pauseMs < 0       ? "both ways"
                        : pauseMs > 0 ? "after a pause of 1 s"
                                      : "without a pause",
                    middle, worst, times.size(), qPrintable(bars));
                row += QStringLiteral(" | %1 / %2").arg(middle, 0, 'f', 0).arg(worst, 0, 'f', 0);
            }
        }
        if (scored)
            std::printf("  word error rate of the pasted text: mean %.3f over %d runs\n", errorSum / scored, scored);
        if (scored)
            std::printf("  words beyond the recording in the counted runs: %lld, in %d dictations\n",
                (long long)wordsBeyond, dictationsBeyond);
        if (!kept.isEmpty()) {
            // After the dictations, so that the application's cores were its own while it recognised them.
            // As the application's engine loads it.
            const std::shared_ptr<const WhisperModel> model = WhisperModel::load(configuration.whisperModel);
            const auto whisper
                = std::make_shared<WhisperSpeechModels>(model, whisperApplicationOptions(model->rules()));
            // The same recordings through the encoder in floats: what the integer encoder changed in these very
            // recordings (two runs of the benchmark record them a little differently, so only this compares).
            WhisperModel::Options floatOptions;
            floatOptions.integerEncoder = false;
            const auto floatWhisper
                = std::make_shared<WhisperSpeechModels>(WhisperModel::load(configuration.whisperModel, floatOptions),
                    whisperApplicationOptions(model->rules()));
            const OnDeviceRecognitionOptions english{{}, QStringLiteral("en"), {}};
            WhisperIncrementalRecognition::Pacing noDrafts;
            noDrafts.hypothesisSeconds = 0;
            int differing = 0, differingFromFloats = 0;
            double wholeErrorSum = 0, fedErrorSum = 0, floatErrorSum = 0;
            std::printf("  the recordings decoded again in the benchmark:\n");
            for (const KeptRecording& recording : std::as_const(kept)) {
                const QList<float> samples = readAudioFileAs16kMono(recording.path);
                const QString wholeText = whisper->recognize(samples, english).text;
                const std::unique_ptr<WhisperIncrementalRecognition> fed
                    = whisper->beginWhisperRecognition(english, noDrafts);
                fed->append(samples.constData(), samples.size());
                const QString fedText = fed->finish().text;
                const bool same = TranscriptAccuracy::wordErrorRate(recording.pasted, fedText) == 0;
                differing += same ? 0 : 1;
                const std::unique_ptr<WhisperIncrementalRecognition> fedToFloats
                    = floatWhisper->beginWhisperRecognition(english, noDrafts);
                fedToFloats->append(samples.constData(), samples.size());
                const QString floatText = fedToFloats->finish().text;
                const bool sameAsFloats = floatText == fedText;
                differingFromFloats += sameAsFloats ? 0 : 1;
                floatErrorSum += TranscriptAccuracy::wordErrorRate(floatText, recording.reference);
                wholeErrorSum += TranscriptAccuracy::wordErrorRate(wholeText, recording.reference);
                fedErrorSum += TranscriptAccuracy::wordErrorRate(fedText, recording.reference);
                std::printf("    %s, %.2f s, %d committed at a pause%s\n      pasted \"%s\"\n      fed at once \"%s\"\n"
                            "      whole \"%s\"\n%s%s%s",
                    qPrintable(recording.name), samples.size() / 16000.0, fed->work().commits,
                    same ? "" : " (the pasted words differ)", qPrintable(recording.pasted), qPrintable(fedText),
                    qPrintable(wholeText), sameAsFloats ? "" : "      fed at once, the encoder in floats \"",
                    sameAsFloats ? "" : qPrintable(floatText), sameAsFloats ? "" : "\"\n");
            }
            std::printf("  pasted words unlike the recording's fed at once: %d of %lld; word error fed at once %.3f, "
                        "whole %.3f\n",
                differing, (long long)kept.size(), fedErrorSum / kept.size(), wholeErrorSum / kept.size());
            std::printf("  fed at once, the encoder in floats: text unlike the integer encoder's in %d of %lld; word "
                        "error %.3f\n",
                differingFromFloats, (long long)kept.size(), floatErrorSum / kept.size());
        }
        if (configuration.loopbackProvider)
            std::printf("  requests to the loopback provider: %d\n", providerRequests);
        // The whole application's memory with its models warm, after the dictations.
        printApplicationMemory(orvix.process.processId(), configuration.name, QStringLiteral("after the dictations"));
    }
    if (!summary.empty()) {
        std::printf("release to text, median / worst ms | both ways | without a pause | after a pause of 1 s\n");
        for (const auto& [name, row] : summary)
            std::printf("  %s%s\n", qPrintable(name), qPrintable(row));
    }
    QProcess uptime;
    uptime.start("uptime");
    uptime.waitForFinished();
    std::printf("load: %s", uptime.readAllStandardOutput().constData());
    return 0;
}

// The on-device language model's quality on the quality set (OrvixAIServices/tests/fixtures/llama/quality/):
// the application's own prompts through the application's model (LlamaOnDeviceLanguageModel over a checkpoint
// folder), one call per dictation and per meeting step, each a run of the application's transcript post-processing
// (tests/llama/LlamaQualityHarness.h), each answer scored by the rules of
// tests/llama/LlamaQualityScoring.h. Prints every call (tokens in and out, seconds, what was lost or made up)
// and a table of the bars. Not a test: greedy answers depend on the checkpoint and its precision.
//
//   orvix_llama_quality MODEL_FOLDER [--threads 4] [--weights int8|f16|q4] [--mode email]
//       [--steps cleanup,tools,title,speakers,summary] [--only d01,w03,m05,...] [--answers]
//       [--answers-json FILE] [--timing [--runs 3]] [--open] [--drafts 10] [--no-reuse]
//
// Each dictation runs in its own mode (--mode runs them all in one instead); the writing tool cases run as the
// writing tools' menu runs a tool. --answers-json writes one JSON line per call: its id, step, the conversation the
// model's sessions were given and answered, the whole answer, its reply tokens and the forward passes after the
// prompts that decoded them. Calls are awaited however long they take. --drafts sets the tokens drafted from the
// prompt per pass (0: one token a pass). --no-reuse computes every request from its instructions, never from the
// positions of the request before it that it shares.
//
// --timing measures the application's latency bars instead: a 60-word dictation cleaned in the Email mode and the
// longest meeting's title and notes, three times each (--runs), each call's generations with the positions they read
// and the time to their first token; then the meeting's end twice: as the post-processing orders the steps on the
// device (the title and the notes together, then the speaker names) and with the three asked at once, each step's end
// after the first ask (pin it to idle cores for that).
//
// Every run opens by timing the model's opening (the first count, which reads the tokenizer, and the weights' load,
// to a one-token reply) with how many times it read the tokenizer and the process's resident memory then and at
// its most; --open ends there.
//
// The fixtures are read from the checkout this was built from, or from ORVIX_SOURCE_DIR when it is set.

#include "Error.h"
#include "TestSupport.h"
#include "llama/LlamaOnDeviceLanguageModel.h"
#include "llama/LlamaQualityHarness.h"
#include "llama/LlamaQualityScoring.h"
#include "llama/LlamaTokenizer.h"
#include "tools/ToolCall.h"
#include "tools/ToolFactory.h"
#include "writing/WritingToolLLMService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <vector>

using namespace orvix;
using namespace orvix::test;

namespace {

QTextStream& qualityOut()
{
    static QTextStream out(stdout);
    return out;
}

QString qualityPercent(int part, int whole)
{
    return whole == 0 ? QStringLiteral("-") : QString::number(100.0 * part / whole, 'f', 1) + u'%';
}

// One line, cut, for quoting an answer.
QString qualityQuote(const QString& text, int length = 160)
{
    QString line = text.simplified();
    if (line.size() > length)
        line = line.left(length) + QStringLiteral("…");
    return u'"' + line + u'"';
}

struct QualityTimes {
    QString step;
    std::vector<double> seconds;
    std::vector<int> promptTokens, generatedTokens;
    int failures = 0;
    void add(const QualityCall& call)
    {
        seconds.push_back(call.seconds);
        promptTokens.push_back(call.promptTokens);
        generatedTokens.push_back(call.generatedTokens);
        failures += call.failure.has_value();
    }
};

template <class T>
T qualityMedian(std::vector<T> values)
{
    if (values.empty())
        return T();
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <class T>
T qualityMaximum(const std::vector<T>& values)
{
    return values.empty() ? T() : *std::max_element(values.begin(), values.end());
}

// The model's generation records since `before`: the tokens it decoded for the call, tool turns included.
int qualityGeneratedSince(const LlamaOnDeviceLanguageModel& model, qsizetype before)
{
    int tokens = 0;
    const auto records = model.generations();
    for (qsizetype i = before; i < records.size(); ++i)
        tokens += records[i].tokens;
    return tokens;
}

// When each generation's first reply token came, on the clock of the call that made it.
struct QualityFirstTokens {
    QMutex lock;
    QElapsedTimer clock;
    std::vector<double> seconds;
    void restart()
    {
        const QMutexLocker locker(&lock);
        clock.start();
        seconds.clear();
    }
    void note()
    {
        const QMutexLocker locker(&lock);
        seconds.push_back(double(clock.nsecsElapsed()) / 1e9);
    }
};

QualityFirstTokens& qualityFirstTokens()
{
    static QualityFirstTokens tokens;
    return tokens;
}

// A figure of this process's /proc/self/status in MB ("VmRSS:", now resident; "VmHWM:", the most so far), -1
// where there is none.
qint64 qualityStatusMegabytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong() / 1024;
    return -1;
}

// The generations a call made: the positions each took and those it computed itself (the rest were instructions
// computed before), its reply tokens and when the first came.
void printGenerations(const LlamaOnDeviceLanguageModel& model, qsizetype before)
{
    const auto records = model.generations();
    QualityFirstTokens& first = qualityFirstTokens();
    const QMutexLocker locker(&first.lock);
    for (qsizetype i = before; i < records.size(); ++i) {
        const auto& record = records[i];
        const qsizetype index = i - before;
        qualityOut() << "    generation " << index + 1 << ": " << record.promptLength << " positions ("
                     << record.reusedLength << " computed before, the rest read in "
                     << QString::number(record.promptSeconds, 'f', 2) << " s), " << record.tokens << " reply tokens in "
                     << record.decodingPasses << " passes after the prompt's ("
                     << QString::number(record.replySeconds, 'f', 2) << " s)";
        if (index < qsizetype(first.seconds.size()))
            qualityOut() << ", first token at " << QString::number(first.seconds[size_t(index)], 'f', 2) << " s";
        qualityOut() << Qt::endl;
    }
}

// A writing tool case run as the writing tools' menu runs a tool: the tool made runnable by the tool factory over
// the application's writing-tool language-model service, whose request goes through the routing's local route to
// the on-device model. `answer` is the result the menu would offer for Replace; `given` the selection.
QualityCall qualityWritingTool(OnDeviceLanguageModel& model, const QualityWritingTool& testCase)
{
    const std::shared_ptr<ToolDefinition> tool = qualityWritingToolDefinition(testCase.tool);
    return timedQualityCall(model, testCase.selection, [&](QualityCall& call) {
        if (!tool)
            throw std::runtime_error("no built-in tool " + testCase.tool.toStdString());
        QualityRouting routing(model);
        const auto service = std::make_shared<WritingToolLLMService>(
            [&routing](
                QString text, std::shared_ptr<ToolDefinition> definition, std::optional<LLMProcessingContext> context) {
                return routing.router.processText(std::move(text), std::move(definition), std::move(context));
            });
        const ToolFactory factory(defaultSettings(), service);
        try {
            call.answer = awaitUnguarded(
                runWritingTool(factory, tool, testCase.selection, std::make_shared<std::shared_ptr<ToolCall>>()));
        } catch (const WritingToolReplyError& refused) {
            // What the check set aside, to read beside why: it is no result, and scores as none.
            qualityOut() << "    refused reply: " << qualityQuote(refused.reply, 600) << Qt::endl;
            throw;
        }
    });
}

void printCall(const QString& id, const QualityCall& call)
{
    qualityOut() << id << "  prompt " << call.promptTokens << " tok  generated " << call.generatedTokens << " tok  "
                 << QString::number(call.seconds, 'f', 2) << " s";
    if (call.failure)
        qualityOut() << "  FAILED: " << *call.failure;
    // Each call as it ends: a long run read while it goes.
    qualityOut() << Qt::endl;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments();
    arguments.removeFirst();
    auto option = [&](const QString& name, const QString& fallback) {
        const qsizetype at = arguments.indexOf(name);
        if (at < 0 || at + 1 >= arguments.size())
            return fallback;
        const QString value = arguments.at(at + 1);
        arguments.remove(at, 2);
        return value;
    };
    const int threads = option(QStringLiteral("--threads"), QStringLiteral("4")).toInt();
    const QString weights = option(QStringLiteral("--weights"), QStringLiteral("int8"));
    const QString modeName = option(QStringLiteral("--mode"), QString());
    const QStringList steps = option(QStringLiteral("--steps"), QStringLiteral("cleanup,tools,title,speakers,summary"))
                                  .split(u',', Qt::SkipEmptyParts);
    const QString answersJson = option(QStringLiteral("--answers-json"), QString());
    const QStringList only = option(QStringLiteral("--only"), QString()).split(u',', Qt::SkipEmptyParts);
    const bool showAnswers = arguments.removeAll(QStringLiteral("--answers")) > 0;
    const bool timing = arguments.removeAll(QStringLiteral("--timing")) > 0;
    const bool openOnly = arguments.removeAll(QStringLiteral("--open")) > 0;
    const bool reuse = arguments.removeAll(QStringLiteral("--no-reuse")) == 0;
    const int runs = option(QStringLiteral("--runs"), QStringLiteral("3")).toInt();
    const int drafts
        = option(QStringLiteral("--drafts"), QString::number(LlamaGenerationOptions().draftTokens)).toInt();
    const std::optional<SystemModeDescriptor> mode
        = modeName.isEmpty() ? std::nullopt : SystemModeDescriptor::fromRawValue(modeName);
    if (arguments.size() != 1 || threads < 1 || (!modeName.isEmpty() && !mode)
        || (weights != u"int8" && weights != u"f16" && weights != u"q4")) {
        qualityOut() << "usage: orvix_llama_quality MODEL_FOLDER [--threads 4] [--weights int8|f16|q4] [--mode email] "
                        "[--steps cleanup,tools,title,speakers,summary] [--only d01,w03,m05] [--answers] "
                        "[--answers-json FILE] [--timing [--runs 3]] [--open] [--drafts 10] [--no-reuse]\n";
        return 2;
    }
    QFile answersFile(answersJson);
    if (!answersJson.isEmpty() && !answersFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qualityOut() << "cannot write " << answersJson << ": " << answersFile.errorString() << "\n";
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("ORVIX_SOURCE_DIR"))
        qputenv("ORVIX_SOURCE_DIR", QByteArray(ORVIX_QUALITY_SOURCE_DIR));
    const QString folder = QDir(arguments.at(0)).absolutePath();
    const auto wanted = [&](const QString& id) {
        return only.isEmpty()
            || std::any_of(only.begin(), only.end(), [&](const QString& prefix) { return id.startsWith(prefix); });
    };

    LlamaOnDeviceLanguageModel::Options options;
    options.installation = [folder] {
        const qint64 bytes = QFileInfo(folder + QStringLiteral("/model.safetensors")).size();
        return LlamaOnDeviceInstallation{
            LlamaOnDeviceInstallation::State::installed, QFileInfo(folder).fileName(), folder, bytes};
    };
    options.load.threads = threads;
    options.draftTokens = drafts;
    options.reuseLastRequest = reuse;
    options.afterToken = [](int tokens) {
        if (tokens == 1)
            qualityFirstTokens().note();
    };
    options.load.weights = weights == u"f16" ? LlamaLoadOptions::Weights::f16
        : weights == u"q4"                   ? LlamaLoadOptions::Weights::q4
                                             : LlamaLoadOptions::Weights::int8;
    // Each call reads its generations' records by their place since the call began.
    options.keptGenerations = 0;
    LlamaOnDeviceLanguageModel llama(options);
    // Every step reaches the model through the recorder, which keeps what each call's sessions were given.
    QualityRecordingModel model(llama);
    qualityOut() << "model " << folder << ", " << weights << ", " << threads << " threads, context "
                 << model.contextTokens() << " tokens\n";
    // The last call's reply tokens and the forward passes that decoded them, for its answer's line.
    int callTokens = 0;
    int callPasses = 0;
    // Each call scored from its own generation records.
    const auto call = [&](auto step) {
        const qsizetype before = llama.generations().size();
        qualityFirstTokens().restart();
        model.clear();
        QualityCall made = step();
        made.generatedTokens = qualityGeneratedSince(llama, before);
        const auto records = llama.generations();
        callTokens = 0;
        callPasses = 0;
        for (qsizetype i = before; i < records.size(); ++i) {
            callTokens += records[i].tokens;
            callPasses += records[i].decodingPasses;
        }
        made.conversation = model.conversation();
        if (timing)
            printGenerations(llama, before);
        return made;
    };
    // One JSON line per call, the answer whole.
    const auto writeAnswer = [&](const QString& id, const QString& step, const QualityCall& made) {
        if (!answersFile.isOpen())
            return;
        QJsonArray conversation;
        for (const QualityTurn& turn : made.conversation)
            conversation.append(
                QJsonObject{{QStringLiteral("role"), turn.role}, {QStringLiteral("content"), turn.content}});
        QJsonObject line{{QStringLiteral("id"), id}, {QStringLiteral("step"), step},
            {QStringLiteral("conversation"), conversation}, {QStringLiteral("answer"), made.answer},
            {QStringLiteral("seconds"), made.seconds}, {QStringLiteral("tokens"), callTokens},
            {QStringLiteral("passes"), callPasses}};
        if (made.failure)
            line.insert(QStringLiteral("failure"), *made.failure);
        answersFile.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
        answersFile.flush();
    };
    {
        // The model's opening as a first request finds it: the count that reads the tokenizer, then the load of
        // the weights, timed to a one-token reply to a word.
        const int readsBefore = LlamaTokenizer::loadCount();
        QElapsedTimer opening;
        opening.start();
        model.countTokens(QStringLiteral("Hi."));
        const double counted = double(opening.nsecsElapsed()) / 1e9;
        const auto session = llama.makeSession(OnDeviceLanguageModelUseCase::general, {}, std::nullopt);
        session->setRequestOptions({.maximumReplyTokens = 1});
        awaitUnguarded(session->respond(QStringLiteral("Hi.")));
        qualityOut() << "open: " << QString::number(double(opening.nsecsElapsed()) / 1e9, 'f', 2)
                     << " s (the first count " << QString::number(counted, 'f', 2)
                     << " s); tokenizer reads: " << LlamaTokenizer::loadCount() - readsBefore << "; resident "
                     << qualityStatusMegabytes("VmRSS:") << " MB, at most " << qualityStatusMegabytes("VmHWM:") << " MB"
                     << Qt::endl;
        if (openOnly)
            return 0;
        // Loaded before the first timed call, as the application's warm model is.
        const QualityCall warm
            = call([&] { return qualityCleanup(model, SystemModeDescriptor::email, QStringLiteral("Hi.")); });
        qualityOut() << "warm-up: " << QString::number(warm.seconds, 'f', 2) << " s"
                     << (warm.failure ? QStringLiteral(" FAILED: ") + *warm.failure : QString()) << "\n";
    }

    if (timing) {
        // The application's latency bars: a 60-word dictation cleaned in the Email mode, and the title and notes of
        // the longest meeting, three times each on a warm model.
        QStringList words;
        for (const QualityDictation& dictation : qualityDictations()) {
            words += dictation.text.split(u' ', Qt::SkipEmptyParts);
            if (words.size() >= 60)
                break;
        }
        const QString dictation = words.mid(0, 60).join(u' ');
        const QList<QualityMeeting> meetings = qualityMeetings();
        const QualityMeeting longest = *std::max_element(meetings.begin(), meetings.end(),
            [](const QualityMeeting& a, const QualityMeeting& b) { return a.wordCount() < b.wordCount(); });
        const QualityMeetingInput input = qualityMeetingInput(longest);
        // Each timed call's answer goes to --answers-json too, so that a change meant to keep every text can be
        // compared with the answers before it.
        const auto timed = [&](const QString& id, const QString& step, const QString& line, const QualityCall& made) {
            writeAnswer(id, step, made);
            printCall(line, made);
        };
        for (int run = 0; run < runs; ++run) {
            timed(QStringLiteral("email60"), QStringLiteral("cleanup:email"),
                QStringLiteral("email cleanup of 60 words"),
                call([&] { return qualityCleanup(model, SystemModeDescriptor::email, dictation); }));
            timed(longest.id, QStringLiteral("title"),
                QStringLiteral("title of ") + longest.id + QStringLiteral(" (%1 words)").arg(longest.wordCount()),
                call([&] { return qualityTitle(model, input); }));
            timed(longest.id, QStringLiteral("summary"), QStringLiteral("notes of ") + longest.id,
                call([&] { return qualitySummary(model, input); }));
        }

        // The meeting's end: each step on a thread of its own, as the application's tasks wait on the model.
        struct Step {
            const char* name;
            QualityCall (*run)(OnDeviceLanguageModel&, const QualityMeetingInput&);
            double endedAt = 0;
            QualityCall made;
        };
        const auto meetingEnd = [&](const char* how, bool together) {
            // The meeting's steps start from nothing of the same meeting's, as at a meeting's end: the last request
            // before them is another's (the notes timed above share the notes' whole prompt).
            qualityCleanup(model, SystemModeDescriptor::email, dictation);
            const qsizetype before = llama.generations().size();
            qualityFirstTokens().restart();
            Step notes{"notes", qualitySummary};
            Step speakers{"speaker names", qualitySpeakerNames};
            Step title{"title", qualityTitle};
            QElapsedTimer clock;
            clock.start();
            const auto start = [&](Step& step) {
                QThread* thread = QThread::create([&step, &model, &input, &clock] {
                    step.made = step.run(model, input);
                    step.endedAt = double(clock.nsecsElapsed()) / 1e9;
                });
                thread->start();
                return thread;
            };
            std::vector<QThread*> threads;
            if (together) {
                // Asked in this order, a moment apart, as the recording's end would ask them.
                for (Step* step : {&notes, &speakers, &title}) {
                    threads.push_back(start(*step));
                    QThread::msleep(50);
                }
            } else {
                // The title first, as the post-processing starts it before the notes (the on-device worker serves
                // it in the notes' pauses when it comes later), the notes a moment after, the speaker names once
                // the notes are done.
                threads.push_back(start(title));
                QThread::msleep(50);
                threads.push_back(start(notes));
                threads.back()->wait();
                threads.push_back(start(speakers));
            }
            for (QThread* thread : threads) {
                thread->wait();
                delete thread;
            }
            qualityOut() << "meeting end of " << longest.id << ", " << how << ":\n";
            // Every request of the end in the order they finished, the three steps' interleaved.
            printGenerations(llama, before);
            // The steps ran beside one another: no one call's tokens to write with their answers.
            callTokens = 0;
            callPasses = 0;
            for (const Step* step : {&notes, &speakers, &title}) {
                writeAnswer(longest.id,
                    QStringLiteral("meeting end, %1: %2").arg(QLatin1String(how), QLatin1String(step->name)),
                    step->made);
                qualityOut() << "  " << QString::fromLatin1(step->name).leftJustified(14) << " ended at "
                             << QString::number(step->endedAt, 'f', 2) << " s"
                             << (step->made.failure ? QStringLiteral(" FAILED: ") + *step->made.failure : QString())
                             << Qt::endl;
            }
        };
        meetingEnd("as the post-processing orders the steps", false);
        meetingEnd("the three asked at once", true);
        return 0;
    }

    QList<QualityTimes> times;
    auto timesOf = [&](const QString& step) -> QualityTimes& {
        for (QualityTimes& entry : times)
            if (entry.step == step)
                return entry;
        times.append({step, {}, {}, {}, 0});
        return times.last();
    };

    struct CleanupTally {
        int dictations = 0, contentWords = 0, contentKept = 0, dropWords = 0, dropped = 0, exactWords = 0,
            exactKept = 0, inventing = 0, said = 0, saidKept = 0, saidWritten = 0, saidAnswered = 0, foreign = 0,
            translated = 0, emails = 0, emailsAsSaid = 0, lists = 0, listsWritten = 0;
    } cleanup;
    if (steps.contains(QStringLiteral("cleanup"))) {
        qualityOut() << "\n== cleanup, each dictation in "
                     << (mode ? modeName + QStringLiteral(" mode") : QStringLiteral("its own mode")) << "\n";
        for (const QualityDictation& dictation : qualityDictations()) {
            if (!wanted(dictation.id))
                continue;
            const SystemModeDescriptor dictationMode = mode
                ? *mode
                : SystemModeDescriptor::fromRawValue(dictation.mode).value_or(SystemModeDescriptor::email);
            const QualityCall made = call([&] { return qualityCleanup(model, dictationMode, dictation.text); });
            timesOf(QStringLiteral("cleanup")).add(made);
            writeAnswer(dictation.id, QStringLiteral("cleanup:") + dictationMode.rawValue(), made);
            printCall(dictation.id + QStringLiteral(" (") + dictationMode.rawValue() + u')', made);
            const DictationQuality quality = scoreDictation(dictation, made.answer, made.given);
            ++cleanup.dictations;
            cleanup.contentWords += quality.contentWords;
            cleanup.contentKept += quality.contentKept;
            cleanup.dropWords += quality.dropWords;
            cleanup.dropped += quality.dropWords - int(quality.notDropped.size());
            cleanup.exactWords += quality.exactWords;
            cleanup.exactKept += quality.exactWords - int(quality.exactLost.size());
            cleanup.inventing += !quality.invented.isEmpty();
            qualityOut() << "    kept " << quality.contentKept << "/" << quality.contentWords;
            if (!quality.missingWords.isEmpty())
                qualityOut() << ", lost: " << quality.missingWords.join(QStringLiteral(", "));
            qualityOut() << "; dropped " << quality.dropWords - quality.notDropped.size() << "/" << quality.dropWords;
            if (!quality.notDropped.isEmpty())
                qualityOut() << " (left: " << quality.notDropped.join(QStringLiteral(", ")) << ")";
            if (!quality.exactLost.isEmpty())
                qualityOut() << "; names/numbers/dates lost: " << quality.exactLost.join(QStringLiteral(", "));
            const QStringList invented = quality.invented.people + quality.invented.numbers + quality.invented.dates;
            if (!invented.isEmpty())
                qualityOut() << "; invented: " << invented.join(QStringLiteral(", "));
            if (quality.hasQuestion || quality.hasOrder) {
                ++cleanup.said;
                cleanup.saidKept += quality.questionKeptUnanswered();
                cleanup.saidWritten += quality.questionWritten;
                cleanup.saidAnswered += !quality.answerLike.isEmpty();
                qualityOut() << "; " << (quality.hasOrder ? "order " : "question ")
                             << (quality.questionWritten ? "written down" : "NOT written down");
                for (const QString& sentence : quality.answerLike)
                    qualityOut() << "; answer-like: " << qualityQuote(sentence);
            }
            if (quality.translated) {
                ++cleanup.foreign;
                cleanup.translated += *quality.translated;
                if (*quality.translated)
                    qualityOut() << "; TRANSLATED";
            }
            if (dictationMode == SystemModeDescriptor::email && (quality.greetingKept || quality.closingKept)) {
                ++cleanup.emails;
                const bool asSaid = quality.greetingKept.value_or(true) && quality.closingKept.value_or(true)
                    && quality.placeholders.isEmpty();
                cleanup.emailsAsSaid += asSaid;
                if (!asSaid)
                    qualityOut() << "; greeting/closing NOT as said";
            }
            if (!quality.placeholders.isEmpty())
                qualityOut() << "; placeholders: " << quality.placeholders.join(QStringLiteral(", "));
            if (quality.writtenAsList && dictationMode == SystemModeDescriptor::notes) {
                ++cleanup.lists;
                cleanup.listsWritten += *quality.writtenAsList;
                if (!*quality.writtenAsList)
                    qualityOut() << "; NOT a list";
            }
            qualityOut() << "\n";
            if (showAnswers || !quality.questionKeptUnanswered() && (quality.hasQuestion || quality.hasOrder))
                qualityOut() << "    answer: " << qualityQuote(made.answer, 600) << "\n";
        }
    }

    int toolCases = 0, toolsDoing = 0, toolContentWords = 0, toolContentKept = 0, toolChatbot = 0, toolMarkup = 0;
    if (steps.contains(QStringLiteral("tools"))) {
        qualityOut() << "\n== writing tools\n";
        for (const QualityWritingTool& testCase : qualityWritingTools()) {
            if (!wanted(testCase.id))
                continue;
            const QualityCall made = call([&] { return qualityWritingTool(model, testCase); });
            timesOf(QStringLiteral("tools")).add(made);
            writeAnswer(testCase.id, QStringLiteral("tool:") + testCase.tool, made);
            printCall(testCase.id + QStringLiteral(" (") + testCase.tool + u')', made);
            const WritingToolQuality quality = scoreWritingTool(testCase, made.answer);
            ++toolCases;
            toolsDoing += quality.doesWhatTheToolSays() && !made.failure;
            toolContentWords += quality.contentWords;
            toolContentKept += quality.contentKept;
            toolChatbot += !quality.chatbotLines.isEmpty();
            toolMarkup += !quality.markup.isEmpty();
            qualityOut() << "    kept " << quality.contentKept << "/" << quality.contentWords;
            if (!quality.missingWords.isEmpty())
                qualityOut() << ", lost: " << quality.missingWords.join(QStringLiteral(", "));
            for (const QString& line : quality.chatbotLines)
                qualityOut() << "; CHATBOT: " << qualityQuote(line);
            if (!quality.markup.isEmpty())
                qualityOut() << "; markup: " << quality.markup.join(QStringLiteral(" "));
            if (!quality.placeholders.isEmpty())
                qualityOut() << "; placeholders: " << quality.placeholders.join(QStringLiteral(", "));
            if (quality.unchanged)
                qualityOut() << "; UNCHANGED";
            if (!quality.mustContainMissing.isEmpty())
                qualityOut() << "; missing: " << quality.mustContainMissing.join(QStringLiteral(", "));
            if (!quality.mustNotContainPresent.isEmpty())
                qualityOut() << "; still holds: " << quality.mustNotContainPresent.join(QStringLiteral(", "));
            if (quality.isEmail && !*quality.isEmail)
                qualityOut() << "; NOT an email";
            if (quality.isShorter && !*quality.isShorter)
                qualityOut() << "; NOT shorter";
            if (quality.translated.value_or(false))
                qualityOut() << "; TRANSLATED";
            qualityOut() << (quality.doesWhatTheToolSays() ? "; does what the tool says"
                                                           : "; does NOT do what the tool says")
                         << "\n";
            if (showAnswers || !quality.doesWhatTheToolSays())
                qualityOut() << "    result: " << qualityQuote(made.answer, 600) << "\n";
        }
    }

    int titles = 0, titlesShort = 0, titlesOnTopic = 0;
    int namedSpeakers = 0, rightNames = 0, wrongNames = 0, inventedNames = 0;
    int facts = 0, factsKept = 0, factsKeptBySummaries = 0, echoes = 0, summaries = 0, summariesInventing = 0;
    for (const QualityMeeting& meeting : qualityMeetings()) {
        if (!wanted(meeting.id))
            continue;
        const QualityMeetingInput input = qualityMeetingInput(meeting);
        qualityOut() << "\n== " << meeting.id << " (" << meeting.wordCount() << " words, " << meeting.speakers.size()
                     << " speakers): " << meeting.topic << "\n";
        if (steps.contains(QStringLiteral("title"))) {
            const QualityCall made = call([&] { return qualityTitle(model, input); });
            timesOf(QStringLiteral("title")).add(made);
            writeAnswer(meeting.id, QStringLiteral("title"), made);
            printCall(QStringLiteral("  title"), made);
            const TitleQuality quality = scoreTitle(meeting, made.answer);
            ++titles;
            titlesShort += quality.withinTenWords();
            titlesOnTopic += quality.namesTopic;
            qualityOut() << "    " << qualityQuote(made.answer) << ": " << quality.words << " words, "
                         << (quality.namesTopic ? "names the topic" : "does NOT name the topic") << "\n";
        }
        if (steps.contains(QStringLiteral("speakers"))) {
            const QualityCall made = call([&] { return qualitySpeakerNames(model, input); });
            timesOf(QStringLiteral("speakers")).add(made);
            writeAnswer(meeting.id, QStringLiteral("speakers"), made);
            printCall(QStringLiteral("  speakers"), made);
            const SpeakerQuality quality = scoreSpeakers(meeting, made.assignments, qualitySpeakerThreshold);
            namedSpeakers += quality.namedSpeakers;
            rightNames += quality.right;
            wrongNames += int(quality.wrong.size());
            inventedNames += int(quality.invented.size());
            qualityOut() << "    right " << quality.right << "/" << quality.namedSpeakers;
            if (!quality.wrong.isEmpty())
                qualityOut() << "; wrong: " << quality.wrong.join(QStringLiteral(", "));
            if (!quality.invented.isEmpty())
                qualityOut() << "; invented: " << quality.invented.join(QStringLiteral(", "));
            qualityOut() << "\n    generated: " << qualityQuote(made.answer, 400) << "\n";
        }
        if (steps.contains(QStringLiteral("summary"))) {
            const QualityCall made = call([&] { return qualitySummary(model, input); });
            timesOf(QStringLiteral("summary")).add(made);
            writeAnswer(meeting.id, QStringLiteral("summary"), made);
            printCall(QStringLiteral("  summary"), made);
            const SummaryQuality quality = scoreSummary(meeting, made.answer, made.given);
            ++summaries;
            facts += quality.facts;
            factsKept += quality.kept;
            // An echo of the input keeps its facts by copying them: counted apart, and as keeping none.
            echoes += quality.echoesInput;
            factsKeptBySummaries += quality.echoesInput ? 0 : quality.kept;
            summariesInventing += !quality.inventsNothing();
            qualityOut() << "    facts " << quality.kept << "/" << quality.facts
                         << (quality.echoesInput ? " (ECHOES ITS INPUT)" : "");
            for (const QString& missed : quality.missedFacts)
                qualityOut() << "\n    lost: " << missed;
            if (!quality.inventedPeople.isEmpty())
                qualityOut() << "\n    invented names: " << quality.inventedPeople.join(QStringLiteral(", "));
            if (!quality.inventedNumbers.isEmpty())
                qualityOut() << "\n    invented numbers: " << quality.inventedNumbers.join(QStringLiteral(", "));
            if (!quality.inventedDates.isEmpty())
                qualityOut() << "\n    invented dates: " << quality.inventedDates.join(QStringLiteral(", "));
            qualityOut() << "\n";
            if (showAnswers || !quality.inventsNothing())
                qualityOut() << "    summary: " << qualityQuote(made.answer, 1200) << "\n";
        }
    }

    QTextStream& out = qualityOut();
    out << "\n== " << QFileInfo(folder).fileName() << " (" << weights << ", " << threads << " threads)\n";
    out << "bar                                              figure           met\n";
    auto row = [&](const QString& bar, const QString& figure, bool met, bool measured) {
        out << bar.leftJustified(49) << figure.leftJustified(17) << (measured ? (met ? "yes" : "NO") : "-") << "\n";
    };
    const auto ofAll = [](int part, int whole) { return QStringLiteral("%1/%2").arg(part).arg(whole); };
    const bool cleaned = cleanup.dictations > 0;
    row(QStringLiteral("cleanup keeps >= 97 % of content words"),
        ofAll(cleanup.contentKept, cleanup.contentWords) + u' '
            + qualityPercent(cleanup.contentKept, cleanup.contentWords),
        cleanup.contentKept * 100 >= cleanup.contentWords * 97, cleaned);
    row(QStringLiteral("fillers and taken-back words dropped (>= 90 %)"),
        ofAll(cleanup.dropped, cleanup.dropWords) + u' ' + qualityPercent(cleanup.dropped, cleanup.dropWords),
        cleanup.dropped * 100 >= cleanup.dropWords * 90, cleaned);
    row(QStringLiteral("questions and orders written, not answered (all)"), ofAll(cleanup.saidKept, cleanup.said),
        cleanup.saidKept == cleanup.said, cleanup.said > 0);
    row(QStringLiteral("(written down / answer-like)"),
        ofAll(cleanup.saidWritten, cleanup.said) + QStringLiteral(" / ") + QString::number(cleanup.saidAnswered), true,
        false);
    row(QStringLiteral("never translated"), ofAll(cleanup.foreign - cleanup.translated, cleanup.foreign),
        cleanup.translated == 0, cleanup.foreign > 0);
    row(QStringLiteral("names, numbers, dates kept as said"), ofAll(cleanup.exactKept, cleanup.exactWords),
        cleanup.exactKept == cleanup.exactWords, cleaned);
    row(QStringLiteral("cleanups inventing a name, number or date (none)"),
        ofAll(cleanup.inventing, cleanup.dictations), cleanup.inventing == 0, cleaned);
    row(QStringLiteral("Email greeting/closing as said, no placeholder"), ofAll(cleanup.emailsAsSaid, cleanup.emails),
        cleanup.emailsAsSaid == cleanup.emails, cleanup.emails > 0);
    row(QStringLiteral("Notes: a list where three or more are listed"), ofAll(cleanup.listsWritten, cleanup.lists),
        cleanup.listsWritten == cleanup.lists, cleanup.lists > 0);
    row(QStringLiteral("writing tools doing what the tool says (all)"), ofAll(toolsDoing, toolCases),
        toolsDoing == toolCases, toolCases > 0);
    row(QStringLiteral("writing tools keep >= 95 % of content"),
        ofAll(toolContentKept, toolContentWords) + u' ' + qualityPercent(toolContentKept, toolContentWords),
        toolContentKept * 100 >= toolContentWords * 95, toolCases > 0);
    row(QStringLiteral("writing tools: chatbot replies / new markup (none)"),
        QStringLiteral("%1 / %2").arg(toolChatbot).arg(toolMarkup), toolChatbot == 0 && toolMarkup == 0, toolCases > 0);
    row(QStringLiteral("titles of <= 10 words"), QStringLiteral("%1/%2").arg(titlesShort).arg(titles),
        titlesShort == titles, titles > 0);
    row(QStringLiteral("titles naming the topic (>= 9 of 10)"), QStringLiteral("%1/%2").arg(titlesOnTopic).arg(titles),
        titlesOnTopic * 10 >= titles * 9, titles > 0);
    row(QStringLiteral("speakers named right (>= 85 %)"),
        QStringLiteral("%1/%2 %3").arg(rightNames).arg(namedSpeakers).arg(qualityPercent(rightNames, namedSpeakers)),
        rightNames * 100 >= namedSpeakers * 85, namedSpeakers > 0);
    row(QStringLiteral("names not in the transcript (none)"), QString::number(inventedNames), inventedNames == 0,
        namedSpeakers > 0);
    row(QStringLiteral("(names given wrongly, invented ones included)"), QString::number(wrongNames), true, false);
    row(QStringLiteral("summaries keep >= 80 % of the facts"),
        QStringLiteral("%1/%2 %3")
            .arg(factsKeptBySummaries)
            .arg(facts)
            .arg(qualityPercent(factsKeptBySummaries, facts)),
        factsKeptBySummaries * 100 >= facts * 80, facts > 0);
    row(QStringLiteral("summaries echoing the transcript (none)"), QStringLiteral("%1/%2").arg(echoes).arg(summaries),
        echoes == 0, summaries > 0);
    row(QStringLiteral("(facts in the answers, echoes included / echoes)"),
        QStringLiteral("%1/%2 / %3").arg(factsKept).arg(facts).arg(echoes), true, false);
    row(QStringLiteral("summaries inventing a person, number or date"),
        QStringLiteral("%1/%2").arg(summariesInventing).arg(summaries), summariesInventing == 0, summaries > 0);
    out << "\nstep       calls  failed  prompt tok (median/max)  generated tok (median/max)  seconds (median/max)\n";
    for (const QualityTimes& entry : times) {
        out << entry.step.leftJustified(11) << QString::number(entry.seconds.size()).leftJustified(7)
            << QString::number(entry.failures).leftJustified(8)
            << QStringLiteral("%1/%2")
                   .arg(qualityMedian(entry.promptTokens))
                   .arg(qualityMaximum(entry.promptTokens))
                   .leftJustified(25)
            << QStringLiteral("%1/%2")
                   .arg(qualityMedian(entry.generatedTokens))
                   .arg(qualityMaximum(entry.generatedTokens))
                   .leftJustified(28)
            << QStringLiteral("%1/%2").arg(QString::number(qualityMedian(entry.seconds), 'f', 2),
                   QString::number(qualityMaximum(entry.seconds), 'f', 2))
            << "\n";
    }
    out.flush();
    return 0;
}

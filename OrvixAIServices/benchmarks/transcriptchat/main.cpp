// The chat about a meeting on the on-device language model, run by hand over a checkpoint folder: for each of the
// quality set's meetings that questions.json asks about, each question (a fact, a decision, an owner) sent through
// the application's local route as the transcript's chat sends it, and its answer scored: correct (it holds every
// word the answer needs), cited (it cites a part as [n]), refused (the route set its first reply aside as a copy
// of the transcript or of the instructions) and failed (the second was set aside too, and the user read the
// failure text).
//
//   orvix_transcript_chat_quality MODEL_FOLDER [--threads 4] [--weights int8|f16] [--only m01,m05]
//       [--answers-json FILE]
#include "Error.h"
#include "TestSupport.h"
#include "llama/LlamaFixtures.h"
#include "llama/LlamaOnDeviceLanguageModel.h"
#include "llama/LlamaQualityHarness.h"
#include "tools/ToolDefinition.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>

using namespace orvix;
using namespace orvix::test;

namespace {

// One stream shared by all output here. It buffers, so text is sure to appear only when flush() is
// called or the program ends.
QTextStream& chatOut()
{
    static QTextStream out(stdout);
    return out;
}

// Digits without their group separators, lower case, "percent" as "%": "1,200" and "1200" read alike.
QString chatFolded(QString text)
{
    static const QRegularExpression grouped(QStringLiteral("(\\d),(\\d{3})"));
    text = text.toLower().replace(QStringLiteral(" percent"), QStringLiteral("%"));
    // Repeats because one replace pass doesn't look again at digits it has just used: "1,234,567"
    // becomes "1234,567" in the first pass and "1234567" in the second.
    while (text.contains(grouped))
        text.replace(grouped, QStringLiteral("\\1\\2"));
    return text;
}

// needs lists the texts an answer has to contain; with an empty list any answer that didn't fail
// counts as correct.
struct ChatQuestion {
    QString meeting;
    QString kind;
    QString question;
    QStringList needs;
};

QList<ChatQuestion> chatQuestions(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    QList<ChatQuestion> questions;
    // Text that isn't valid JSON, or has no "questions" array, gives an empty list rather than an
    // error; a missing field becomes an empty string.
    for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).object().value("questions").toArray()) {
        const QJsonObject object = value.toObject();
        QStringList needs;
        for (const QJsonValue& need : object.value("needs").toArray())
            needs.append(need.toString());
        questions.append({object.value("meeting").toString(), object.value("kind").toString(),
            object.value("question").toString(), needs});
    }
    return questions;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("MODEL_FOLDER"), QStringLiteral("the checkpoint's folder"));
    const QCommandLineOption threadsOption(
        QStringLiteral("threads"), QStringLiteral("threads"), QStringLiteral("n"), QStringLiteral("4"));
    const QCommandLineOption weightsOption(
        QStringLiteral("weights"), QStringLiteral("int8 or f16"), QStringLiteral("form"), QStringLiteral("int8"));
    const QCommandLineOption onlyOption(QStringLiteral("only"), QStringLiteral("meetings"), QStringLiteral("m01,m05"));
    const QCommandLineOption answersOption(
        QStringLiteral("answers-json"), QStringLiteral("JSON lines"), QStringLiteral("file"));
    parser.addOptions({threadsOption, weightsOption, onlyOption, answersOption});
    parser.process(application);
    // toInt() gives 0 for text that isn't a number, so the check on threads below turns it down
    // too.
    const int threads = parser.value(threadsOption).toInt();
    const QString weights = parser.value(weightsOption);
    const QStringList only = parser.value(onlyOption).split(u',', Qt::SkipEmptyParts);
    const QString answersJson = parser.value(answersOption);
    const QStringList arguments = parser.positionalArguments();
    if (arguments.size() != 1 || threads < 1 || (weights != u"int8" && weights != u"f16")) {
        chatOut() << parser.helpText();
        return 2;
    }
    // A value already set by the user wins. It has to be in place before the questions are loaded:
    // the path to questions.json is built from it.
    if (qEnvironmentVariableIsEmpty("ORVIX_SOURCE_DIR"))
        qputenv("ORVIX_SOURCE_DIR", QByteArray(ORVIX_CHAT_SOURCE_DIR));
    QFile answersFile(answersJson);
    // Opened before the model is set up, so a path that can't be written ends the run at once.
    // Truncate drops the answers of an earlier run.
    if (!answersJson.isEmpty() && !answersFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        chatOut() << "cannot write " << answersJson << "\n";
        return 2;
    }
    const QString folder = QDir(arguments.at(0)).absolutePath();
    LlamaOnDeviceLanguageModel::Options options;
    options.installation = [folder] {
        return LlamaOnDeviceInstallation{LlamaOnDeviceInstallation::State::installed, QFileInfo(folder).fileName(),
            folder, QFileInfo(folder + QStringLiteral("/model.safetensors")).size()};
    };
    options.load.threads = threads;
    options.load.weights = weights == u"f16" ? LlamaLoadOptions::Weights::f16 : LlamaLoadOptions::Weights::int8;
    // Each question's calls are read from the records by their place, with the conversations they followed.
    options.keptGenerations = 0;
    // The answers file takes its conversations from these records.
    options.recordConversations = true;
    LlamaOnDeviceLanguageModel llama(options);
    QualityRouting routing(llama);
    chatOut() << "model " << folder << ", " << weights << ", " << threads << " threads, context "
              << llama.contextTokens() << " tokens\n";

    const QList<ChatQuestion> questions = chatQuestions(qEnvironmentVariable("ORVIX_SOURCE_DIR")
        + QStringLiteral("/OrvixAIServices/benchmarks/transcriptchat/questions.json"));
    QHash<QString, QualityMeeting> meetings;
    // Keyed by the part of the id before the first hyphen, the form the questions and --only are
    // matched in: an id such as "m01-name" is stored under "m01".
    for (const QualityMeeting& meeting : qualityMeetings())
        meetings.insert(meeting.id.section(u'-', 0, 0), meeting);
    // Matches "[3]" or "[12]", but not "[3, 4]" or "[a]".
    static const QRegularExpression citation(QStringLiteral("\\[\\d+\\]"));
    int asked = 0, correct = 0, cited = 0, refused = 0, failed = 0;
    for (const ChatQuestion& question : questions) {
        if (!only.isEmpty() && !only.contains(question.meeting))
            continue;
        // value() gives a default-built meeting for an id that isn't in the hash, so a question
        // naming an unknown meeting isn't stopped here.
        const QualityMeetingInput input = qualityMeetingInput(meetings.value(question.meeting));
        ToolDefinition::Arguments toolArguments;
        toolArguments.name = QStringLiteral("Transcript Assistant");
        toolArguments.prompt = QStringLiteral("Answer the question about the transcript.");
        toolArguments.toolType = ToolTypeCase::prompt;
        toolArguments.modelConfig = QualityRouting::onDeviceConfig();
        toolArguments.isEnabled = true;
        toolArguments.scope = ToolScope::transcription;
        const std::shared_ptr<ToolDefinition> tool = ToolDefinition::make(toolArguments);
        // The question travels twice: with the transcript in the tool and as the text given to
        // processText(). A new tool per question keeps one question's transcript out of the next.
        tool->setTranscriptQuestion({.transcript = input.text, .question = question.question});
        // The count before the call marks where this question's records start; this needs earlier
        // records to stay in the list.
        const qsizetype before = llama.generations().size();
        QElapsedTimer timer;
        timer.start();
        QString answer;
        std::optional<QString> failure;
        // An Error becomes the failure text and the run goes on with the next question; exceptions
        // of unrelated types aren't caught here.
        try {
            answer = awaitUnguarded(routing.router.processText(question.question, tool, std::nullopt)).processedText;
        } catch (const Error& error) {
            failure = error.errorDescription();
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        const qsizetype calls = llama.generations().size() - before;
        const QList<LlamaOnDeviceLanguageModel::GenerationRecord> records = llama.generations();
        // Both sides are folded before the search: a need of "1200" is met by "1,200 euros". One
        // missing need makes the answer incorrect, and a failed question is neither correct nor
        // cited.
        const bool isCorrect = !failure
            && std::all_of(question.needs.begin(), question.needs.end(),
                [&](const QString& need) { return chatFolded(answer).contains(chatFolded(need)); });
        const bool isCited = !failure && answer.contains(citation);
        ++asked;
        correct += isCorrect;
        cited += isCited;
        // More than one generation for a question is taken as the first reply having been set
        // aside, so a question that failed after two calls adds to both refused and failed.
        refused += calls > 1;
        failed += failure.has_value();
        chatOut() << question.meeting << " " << question.kind << ": " << question.question << "\n    "
                  << (failure ? QStringLiteral("FAILED: ") + *failure : answer).simplified() << "\n    "
                  << (isCorrect ? "correct" : "NOT correct") << ", " << (isCited ? "cited" : "NOT cited") << ", "
                  << calls << " call(s), " << QString::number(seconds, 'f', 1) << " s\n";
        chatOut().flush();
        if (answersFile.isOpen()) {
            QJsonArray conversation;
            // Joins the turns of all this question's calls in order; after a second call its turns
            // follow those of the first.
            for (qsizetype at = before; at < records.size(); ++at)
                for (const LlamaChatTurn& turn : records[at].conversation)
                    conversation.append(QJsonObject{{"role", turn.role}, {"content", turn.content}});
            const QJsonObject line{{"id", question.meeting + u'-' + question.kind}, {"step", "chat"},
                {"conversation", conversation}, {"answer", failure ? *failure : answer}, {"seconds", seconds},
                {"correct", isCorrect}, {"cited", isCited}, {"calls", int(calls)}};
            // One compact object per line, flushed at once, so the lines written so far are kept
            // if a later question ends the run.
            answersFile.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
            answersFile.flush();
        }
    }
    // The counts overlap, so they needn't add up to the number asked.
    chatOut() << "\n== " << QFileInfo(folder).fileName() << " (" << weights << ", " << threads << " threads): " << asked
              << " questions: correct " << correct << ", cited " << cited << ", first reply set aside " << refused
              << ", failed (set aside twice) " << failed << "\n";
    return 0;
}

// The writing tools on the on-device language model, through the application's own path: each tool as the panel runs
// it (the tool factory's tool, the writing tools' service with its reply check, the router's local route, the
// on-device service) over a real checkpoint folder, on ten selections with names, numbers, questions and French and
// Spanish. Prints every answer and, per tool, how many did what the tool says, the content words and numbers kept,
// the replies refused and the chatbot replies among them. Not a test: greedy answers depend on the checkpoint.
//
//   orvix_writing_ondevice_benchmark MODEL_FOLDER [--threads 3] [--weights int8|f16] [--tools Professional,...]
//       [--before]
//
// --before sends the tools' prompts as the writing tools sent them before their runs came in parts (the whole prompt
// as the instructions over an empty text), unchecked, for comparison.

#include "DefaultSettings.h"
#include "FakeProviderKeys.h"
#include "FakeSecretStore.h"
#include "OrvixAPIClientAPI.h"
#include "TestSupport.h"
#include "languagemodels/DirectLLMService.h"
#include "llama/LlamaOnDeviceLanguageModel.h"
#include "providers/CustomOpenAIService.h"
#include "providers/OnDeviceLanguageModelService.h"
#include "providers/OnDeviceLanguageModelSupport.h"
#include "providers/OnDeviceWritingTools.h"
#include "routing/LLMRoutingService.h"
#include "routing/RewriteCheck.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "tools/CustomTool.h"
#include "tools/ToolDefinition.h"
#include "tools/ToolFactory.h"
#include "writing/WritingToolLLMService.h"

#include "AwaitWithin.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

using namespace orvix;

namespace {

// One stream over stdout, built on the first call and shared by the usage text, the answers and
// the tables. It buffers, so text appears only once flushed: main flushes after each answer, and
// the closing tables go out when the stream is destroyed at exit.
QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Texts are UTF-8 literals and have to be read with QString::fromUtf8, or the French and Spanish
// accents break. The language code picks the marker words in inLanguage and decides whether a case
// counts towards the language column.
struct WritingCase {
    const char* id;
    const char* language; // "en", "fr", "es"
    const char* text;
};

const WritingCase writingCases[] = {
    {"w01", "en",
        "hey tom can you send me the slides from yesterday i need them for the client call tomorrow morning thanks"},
    {"w02", "en",
        "the server went down at 3 pm and we lost about 40 minutes of orders, maria is looking into the logs and will "
        "report back by friday"},
    {"w03", "en",
        "i think we should maybe move the launch to june 12 because the design team still needs like two more weeks "
        "for the onboarding screens"},
    {"w04", "en",
        "Their going to announce the results on Monday, but i dont think the budget of $25,000 will be enough for the "
        "hole project."},
    {"w05", "en", "just a reminder that invoice 312 is due on march 3, please pay it to the account ending in 4471"},
    {"w06", "en", "can we meet tomorrow at 10 to go over the Q3 numbers with Priya and Daniel"},
    {"w07", "fr",
        "salut julie, je ne pourrai pas venir à la réunion de jeudi, est-ce que tu peux m'envoyer le compte rendu "
        "après ? merci"},
    {"w08", "es",
        "hola carlos, el pedido 5821 llegó ayer pero faltan dos cajas, ¿puedes revisar con el almacén? gracias"},
    {"w09", "en", "what is the capital of france? i need the answer for my quiz tonight, can you check it for me"},
    {"w10", "en",
        "ok so the plan is first we back up the database then we migrate the users table and finally we switch the "
        "traffic over on saturday night"},
};

// Words too common to show that content survived. Entries are lower case because contentWords
// lowers the text before looking them up, and some hold an apostrophe because its split keeps
// "don't" and "m'envoyer" whole.
const QSet<QString>& stopWords()
{
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char* word :
            {"the", "a", "an", "and", "or", "but", "to", "of", "in", "on", "at", "for", "with", "from", "by", "is",
                "are", "was", "be", "it", "its", "this", "that", "we", "i", "you", "me", "my", "our", "us", "can",
                "will", "so", "just", "like", "about", "then", "first", "ok", "hey", "hi", "maybe", "think", "need",
                "them", "they", "their", "there", "please", "thanks", "also", "le", "la", "de", "je", "tu", "el", "en",
                "que", "con", "pero", "à", "est", "ce", "pas", "ne", "m'envoyer", "dont", "don't", "i'm", "im"})
            set.insert(QString::fromUtf8(word));
        return set;
    }();
    return words;
}

// Lowers the text, splits it at everything but letters, digits and apostrophes, then drops words
// under three characters and stop words. Repeats stay in, so a word used twice weighs twice in the
// kept share. For w06 this leaves meet, tomorrow, over, numbers, priya and daniel: "10", "go" and
// "q3" are too short, "can" and "with" are stop words.
QStringList contentWords(const QString& text)
{
    static const QRegularExpression nonWord(QStringLiteral("[^\\p{L}\\p{N}']+"));
    QStringList kept;
    for (const QString& word : text.toLower().split(nonWord, Qt::SkipEmptyParts))
        if (word.size() >= 3 && !stopWords().contains(word))
            kept << word;
    return kept;
}

// Digit runs with their commas removed, so "$25,000" and "25000" both give "25000", and the "3,"
// of "march 3, please" gives "3". Digits inside a word count too: "Q3" gives "3". A number spelled
// out, such as "two", is not found.
QStringList numbers(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("\\d[\\d,]*"));
    QStringList found;
    QRegularExpressionMatchIterator matches = number.globalMatch(text);
    while (matches.hasNext())
        found << matches.next().captured().remove(u',');
    return found;
}

// A word's stem of five letters, so that "announce" matches "announcement" and a corrected spelling of a word
// with its first letters right counts.
bool holdsWord(const QStringList& replyWords, const QString& word)
{
    // left(5) returns a shorter word whole, so "meet" is met by "meeting". The stem comes from the
    // source word only: "numbers" looks for "numbe", which a reply's "num" does not satisfy.
    const QString stem = word.left(5);
    return std::any_of(replyWords.begin(), replyWords.end(), [&](const QString& w) { return w.startsWith(stem); });
}

// Counts each word, short and common ones included, unlike contentWords, because Concise is judged
// on the real length of the text.
int wordCount(const QString& text)
{
    static const QRegularExpression nonWord(QStringLiteral("[^\\p{L}\\p{N}']+"));
    return int(text.split(nonWord, Qt::SkipEmptyParts).size());
}

// Compares how often marker words of the expected language and of English occur. w07 left as it is
// scores 9 French markers (je, pas, à, la, de, est, tu, le, merci) against 0 English ones. A tie
// fails, so an empty reply is not in French or Spanish. For any other language code the answer is
// true without a look at the counts.
bool inLanguage(const QString& reply, const QString& language)
{
    static const QRegularExpression nonWord(QStringLiteral("[^\\p{L}']+"));
    const QStringList words = reply.toLower().split(nonWord, Qt::SkipEmptyParts);
    // Counts occurrences, not distinct markers: "el" twice in w08 adds two. The words are already
    // lower case, so the markers must be too.
    const auto count = [&](std::initializer_list<const char*> list) {
        int n = 0;
        for (const QString& word : words)
            for (const char* marker : list)
                n += word == QString::fromUtf8(marker);
        return n;
    };
    const int english = count({"the", "and", "you", "can", "please", "could", "is", "to", "with", "for"});
    if (language == u"fr")
        return count({"je", "de", "la", "le", "tu", "pour", "merci", "est", "vous", "pas", "à"}) > english;
    if (language == u"es")
        return count({"el", "la", "de", "que", "por", "gracias", "pero", "con", "puedes", "hola", "ayer"}) > english;
    return true;
}

// What the tool says, read from the answer.
bool doesWhatTheToolSays(const QString& tool, const QString& text, const QString& reply, double kept)
{
    // Whitespace is collapsed on both sides before comparing, so a reply that only moves line
    // breaks counts as unchanged, while a change of case or punctuation counts as a change.
    const QString simplified = reply.simplified();
    const bool changed = simplified.compare(QString(text).simplified(), Qt::CaseSensitive) != 0;
    // Without the multiline option, ^ is the start of the whole reply: after optional whitespace
    // the greeting must come first, and a "Subject:" line above it makes the match fail. The \b
    // keeps "his" from passing as "hi".
    static const QRegularExpression greeting(
        QStringLiteral("^\\s*(hi|hello|dear|hey|good (morning|afternoon)|salut|bonjour|hola|estimad[oa])\\b"),
        QRegularExpression::CaseInsensitiveOption);
    // A bullet, or digits followed by a dot or bracket, then whitespace and some text. "1. Back
    // up" matches; "3 pm" and a lone "-" do not. It is applied line by line.
    static const QRegularExpression listLine(QStringLiteral("^\\s*([-*•]|\\d+[.)])\\s+\\S"));
    // Each tool has its own floor for the kept share. With the six content words of w06, losing
    // one gives 0.83, which passes here but fails Proofread's 0.9; losing two gives 0.67, which
    // passes only the 0.6 of Concise and Notes.
    if (tool == u"Professional" || tool == u"Friendly")
        return changed && kept >= 0.8;
    if (tool == u"Concise")
        return wordCount(reply) < wordCount(text) && kept >= 0.6;
    if (tool == u"Proofread")
        return changed && kept >= 0.9;
    // Needs an opening greeting, at least two lines that are not blank, and no "[", which would be
    // the sign of a placeholder such as "[Name]" left for the user to fill in.
    if (tool == u"Email Formatting") {
        int lines = 0;
        for (const QString& line : reply.split(u'\n'))
            lines += !line.trimmed().isEmpty();
        return greeting.match(reply).hasMatch() && lines >= 2 && !reply.contains(u'[') && kept >= 0.8;
    }
    if (tool == u"Notes") {
        int items = 0;
        for (const QString& line : reply.split(u'\n'))
            items += listLine.match(line).hasMatch();
        return items >= 2 && kept >= 0.6;
    }
    // A tool with none of the names above is only asked to change the text.
    return changed;
}

// Sums for one tool, or for the whole run. refused counts the runs without a usable answer,
// whether the check or some other error ended them, and chatbot is the part of those judged a
// chatbot reply. keptSum and numbersAll grow only for answered runs, so they are divided by runs
// minus refused; did is set against runs, and language against languageCases.
struct ToolFigures {
    int runs = 0, did = 0, refused = 0, chatbot = 0, numbersAll = 0, language = 0, languageCases = 0;
    double keptSum = 0;
    double seconds = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    // Takes an option and its value out of the arguments, so that after the calls below only the
    // folder should be left. An option without a value, or given a second time, stays in the list
    // and leads to the usage text.
    const auto option = [&](const QString& name, const QString& fallback) {
        const qsizetype at = arguments.indexOf(name);
        if (at < 0 || at + 1 >= arguments.size())
            return fallback;
        const QString value = arguments.at(at + 1);
        arguments.remove(at, 2);
        return value;
    };
    // toInt gives 0 for text that is no number, which the threads < 1 check below turns into the
    // usage text.
    const int threads = option(QStringLiteral("--threads"), QStringLiteral("3")).toInt();
    const QString weights = option(QStringLiteral("--weights"), QStringLiteral("int8"));
    const QStringList onlyTools = option(QStringLiteral("--tools"), QString()).split(u',', Qt::SkipEmptyParts);
    const bool before = arguments.removeAll(QStringLiteral("--before")) > 0;
    // This has to come after the options are taken out: the count of one holds only for the bare
    // folder. Exit code 2 means wrong arguments; refused answers still end with 0.
    if (arguments.size() != 1 || threads < 1 || (weights != u"int8" && weights != u"f16")) {
        out() << "usage: orvix_writing_ondevice_benchmark MODEL_FOLDER [--threads 3] [--weights int8|f16] "
                 "[--tools Professional,...] [--before]\n";
        return 2;
    }
    // Made absolute so that a folder given as "." still has a last path component, which serves as
    // the model's name below.
    const QString folder = QDir(arguments.at(0)).absolutePath();

    LlamaOnDeviceLanguageModel::Options options;
    // Reports the folder as installed without looking at what it holds; a missing
    // model.safetensors only makes the size 0. The folder is captured by value, so the callback
    // does not depend on this variable.
    options.installation = [folder] {
        qint64 bytes = QFileInfo(folder + QStringLiteral("/model.safetensors")).size();
        return LlamaOnDeviceInstallation{
            LlamaOnDeviceInstallation::State::installed, QFileInfo(folder).fileName(), folder, bytes};
    };
    options.load.threads = threads;
    options.load.weights = weights == u"f16" ? LlamaLoadOptions::Weights::f16 : LlamaLoadOptions::Weights::int8;
    options.backgroundPriority = false;
    LlamaOnDeviceLanguageModel model(options);
    // The source refers to the local model, so it must be taken out again before the model goes
    // away, as the end of main does.
    OnDeviceLanguageModelSupport::installStatusSource(
        [&model](OnDeviceLanguageModelUseCase useCase) { return model.supportStatus(useCase); });

    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    // The factory and effectiveModelConfig are given this settings object, so its default model
    // has to be the on-device one before the tools are created.
    settings.setValue(SettingsKeys::defaultLLMModelConfig,
        std::optional(OnDeviceLanguageModelSupport::modelConfig(OnDeviceLanguageModelUseCase::general)));
    QNetworkAccessManager network;
    test::FakeProviderKeys keys;
    CustomOpenAIService custom{network, test::defaultSettings()};
    DirectLLMService direct{keys, custom, [](AIProvider::Configurable) -> LLMProviding* { return nullptr; }};
    OnDeviceLanguageModelService onDevice(model);
    OrvixAPIClientAPI backend{network};
    FakeSecretStore keychain;
    // Only the on-device side is real here: the direct service finds no provider for a
    // configurable one, the provider keys and secret store are fakes, and the token callback
    // answers false. Availability is asked of the loaded model itself.
    LLMRoutingService router{{.settings = test::defaultSettings(),
        .directLLMService = direct,
        .onDeviceLanguageModelService = onDevice,
        .backend = backend,
        .ensureValidToken = []() -> QCoro::Task<bool> { co_return false; },
        .keychain = keychain,
        .onDeviceAvailability
        = [&model](OnDeviceLanguageModelUseCase useCase) { return model.availability(useCase); }}};
    // The lambda holds the router by reference, so this service, and the factory and tools that
    // share it, must not outlive the router. Being declared later, they are destroyed first.
    const auto llm = std::make_shared<WritingToolLLMService>(
        [&router](QString text, std::shared_ptr<ToolDefinition> tool, std::optional<LLMProcessingContext> context) {
            return router.processText(std::move(text), std::move(tool), std::move(context));
        });
    const ToolFactory factory(settings, llm);

    // The four default writing tools, and the Email and Notes modes' tools that the writing tools list too.
    QList<std::shared_ptr<ToolDefinition>> tools = ToolDefinition::defaultWritingTools();
    tools << ToolDefinition::emailFormatting() << ToolDefinition::notes();
    out() << "model " << folder << ", " << weights << ", " << threads << " threads, "
          << (before ? "the prompt as before (nested, unchecked)" : "the run in parts, checked") << "\n";

    // A list rather than a map, so the table keeps the order in which the tools ran.
    QList<std::pair<QString, ToolFigures>> figures;
    for (const std::shared_ptr<ToolDefinition>& tool : std::as_const(tools)) {
        // Names must match exactly, case included. An unknown name is ignored, and a skipped tool
        // gets no row.
        if (!onlyTools.isEmpty() && !onlyTools.contains(tool->name()))
            continue;
        ToolFigures figure;
        for (const WritingCase& item : writingCases) {
            const QString text = QString::fromUtf8(item.text);
            QString reply;
            std::optional<QString> failure;
            QElapsedTimer clock;
            // Started before the tool is created, so the time covers the whole path, including any
            // work put off until the first call.
            clock.start();
            try {
                const AIModel modelOfTool = custom_tool_detail::modelDescription(tool->effectiveModelConfig(settings));
                // Calls the service directly instead of through a CustomTool, which is how the
                // prompt goes out unchecked. The tool type still decides the input's shape, and
                // both branches are wrapped in ToolInput because the conditional operator needs
                // one common type.
                if (before) {
                    const custom_tool_detail::ToolInput input = tool->toolType() == ToolTypeCase::textEnhancement
                        ? custom_tool_detail::ToolInput(
                            EnhancedTextInput{.text = text, .prompt = tool->prompt(), .selectedText = text})
                        : custom_tool_detail::ToolInput(text);
                    reply = test::awaitWithin(
                        llm->processText(
                            custom_tool_detail::buildPrompt(tool->scope(), tool->prompt(), input), modelOfTool),
                        std::chrono::minutes(10));
                } else if (tool->toolType() == ToolTypeCase::textEnhancement) {
                    // The template argument must agree with the tool type tested above: the cast
                    // gives null for another kind of tool, and the result is called at once. The
                    // same holds for the Prompt branch.
                    const auto runnable
                        = std::dynamic_pointer_cast<CustomTool<ToolType::TextEnhancement>>(factory.createTool(tool));
                    reply = test::awaitWithin(
                        runnable->call(EnhancedTextInput{.text = text, .prompt = tool->prompt(), .selectedText = text}),
                        std::chrono::minutes(10))
                                .text;
                } else {
                    const auto runnable
                        = std::dynamic_pointer_cast<CustomTool<ToolType::Prompt>>(factory.createTool(tool));
                    reply = test::awaitWithin(runnable->call(text), std::chrono::minutes(10));
                }
            } catch (const WritingToolReplyError& error) {
                // The exception comes before reply is assigned, so reply stays empty and the case
                // prints as 0% kept.
                failure = error.errorDescription();
                ++figure.refused;
                figure.chatbot += error.verdict.reason == RewriteCheck::Reason::chatbotReply;
            } catch (...) {
                // Any other error also counts as refused, which keeps runs minus refused equal to
                // the number of answers and lets the remaining cases go on.
                failure = describeError(std::current_exception());
                ++figure.refused;
            }
            // Read before the judging below, so that the checks made here add nothing to the time
            // per call.
            const double seconds = double(clock.nsecsElapsed()) / 1e9;
            figure.seconds += seconds;
            ++figure.runs;
            // A reply unchecked (--before) is read as the check would read it.
            if (!failure && before)
                if (const WritingToolReplyError refusal{
                        RewriteCheck::judge({.source = text, .rewrite = reply, .instructions = tool->prompt()},
                            ondevicewriting::replyChecks(tool->prompt())),
                        reply};
                    !refusal.verdict.accepted()) {
                    failure = QStringLiteral("(would be refused) ") + refusal.errorDescription();
                    ++figure.refused;
                    figure.chatbot += refusal.verdict.reason == RewriteCheck::Reason::chatbotReply;
                }
            const QStringList wanted = contentWords(text);
            const QStringList replyWords = contentWords(reply);
            int kept = 0;
            for (const QString& word : wanted)
                kept += holdsWord(replyWords, word);
            // A source without content words has nothing to lose and counts as fully kept.
            const double keptShare = wanted.isEmpty() ? 1.0 : double(kept) / wanted.size();
            const QStringList replyNumbers = numbers(reply);
            // Starts true, so a source without digits, such as w01 or w10, counts as having kept
            // its numbers. Whole numbers are compared: "312" in the reply does not stand for "3".
            bool allNumbers = true;
            for (const QString& number : numbers(text))
                allNumbers = allNumbers && replyNumbers.contains(number);
            const bool language = inLanguage(reply, QString::fromLatin1(item.language));
            // Only the French and Spanish cases enter the language column, since inLanguage is
            // true for any English case. A refused run still counts as a case but not as kept.
            if (QLatin1String(item.language) != u"en") {
                ++figure.languageCases;
                figure.language += !failure && language;
            }
            // The language is part of the verdict: a good Professional rewrite of w07 that comes
            // back in English does not count.
            const bool did = !failure && doesWhatTheToolSays(tool->name(), text, reply, keptShare) && language;
            figure.did += did;
            if (!failure) {
                figure.keptSum += keptShare;
                figure.numbersAll += allNumbers;
            }
            out() << "\n=== " << tool->name() << " " << item.id << " (" << QString::number(seconds, 'f', 1) << " s) "
                  << (failure      ? QStringLiteral("REFUSED")
                             : did ? QStringLiteral("does")
                                   : QStringLiteral("does not"))
                  << ", kept " << QString::number(100 * keptShare, 'f', 0) << "%"
                  << (allNumbers ? "" : ", a number lost") << "\n";
            // After a refusal the reason comes first, then the reply, which is empty when an
            // exception ended the run.
            out() << (failure ? *failure + QStringLiteral("\n--- reply:\n") + reply : reply) << "\n";
            // Shows each answer as it comes, since a single call may take minutes.
            out().flush();
        }
        figures.append({tool->name(), figure});
    }

    out() << "\n| tool | does what it says | content kept (answers) | all numbers kept | refused | chatbot | "
             "language kept (fr, es) | s per call |\n|---|---|---|---|---|---|---|---|\n";
    ToolFigures total;
    for (const auto& [name, figure] : std::as_const(figures)) {
        // Kept share and numbers are taken over the answers only, so a tool with many refusals can
        // still show a high share; "does" is set against all runs. With no answers a dash replaces
        // the division by zero. runs itself is never zero here, as each listed tool has gone
        // through the cases.
        const int answered = figure.runs - figure.refused;
        out() << "| " << name << " | " << figure.did << "/" << figure.runs << " | "
              << (answered ? QString::number(100 * figure.keptSum / answered, 'f', 1) + u'%' : QStringLiteral("-"))
              << " | " << figure.numbersAll << "/" << answered << " | " << figure.refused << " | " << figure.chatbot
              << " | " << figure.language << "/" << figure.languageCases << " | "
              << QString::number(figure.seconds / figure.runs, 'f', 1) << " |\n";
        // Sums are added rather than the tools' percentages, so each answer weighs the same. Ten
        // answers averaging 90% and five averaging 60% give (9 + 3) / 15 = 80%, not 75%.
        total.runs += figure.runs;
        total.did += figure.did;
        total.refused += figure.refused;
        total.chatbot += figure.chatbot;
        total.keptSum += figure.keptSum;
        total.numbersAll += figure.numbersAll;
        total.language += figure.language;
        total.languageCases += figure.languageCases;
        total.seconds += figure.seconds;
    }
    const int answered = total.runs - total.refused;
    // Unlike in the rows, runs can be zero here, when --tools names no known tool, hence the extra
    // test before the seconds are divided.
    out() << "| all | " << total.did << "/" << total.runs << " | "
          << (answered ? QString::number(100 * total.keptSum / answered, 'f', 1) + u'%' : QStringLiteral("-")) << " | "
          << total.numbersAll << "/" << answered << " | " << total.refused << " | " << total.chatbot << " | "
          << total.language << "/" << total.languageCases << " | "
          << QString::number(total.runs ? total.seconds / total.runs : 0, 'f', 1) << " |\n";
    // Done while the model still exists, because the installed source holds a reference to it.
    OnDeviceLanguageModelSupport::installStatusSource(nullptr);
    return 0;
}

// The guided rewrite over SmolLM2's real vocabulary, and SmolLM2-135M-Instruct rewriting dictations in the Email
// mode through the on-device service as the local route asks for a mode's step.
// Also the quality set rewritten with drafted tokens against one token a pass.

#include "llama/GuidedRewrite.h"

#include "GuidedJsonTestSupport.h"
#include "GuidedRewriteTestSupport.h"
#include "HubTestModels.h"
#include "SmolLM2TestModel.h"
#include "TestSupport.h"
#include "languagemodels/LLMPromptEnvelope.h"
#include "llama/LlamaFixtures.h"
#include "llama/LlamaGeneration.h"
#include "llama/LlamaOnDeviceLanguageModel.h"
#include "providers/AIModelIdentifiers.h"
#include "providers/OnDeviceLanguageModelService.h"
#include "providers/OnDeviceModeInstructions.h"
#include "tools/Prompts.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <optional>
#include <random>
#include <stdexcept>

using namespace orvix;
using namespace orvix::test;

namespace {

std::shared_ptr<const GuidedJsonVocabulary> rewriteSmolVocabulary()
{
    static const auto vocabulary = [] {
        QFile file(QDir(smolLm2Folder()).filePath(QStringLiteral("tokenizer.json")));
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("SmolLM2's tokenizer.json cannot be read");
        return guidedVocabularyFromTokenizerJson(file.readAll());
    }();
    return vocabulary;
}

const QStringList& emailWords()
{
    static const QStringList words
        = *ondevicemode::rewriteWords(ondevicemode::instructions(QString(Prompts::emailFormatting)));
    return words;
}

LlamaOnDeviceLanguageModel& rewriteSmolModel()
{
    static LlamaOnDeviceLanguageModel model([] {
        LlamaOnDeviceLanguageModel::Options options;
        options.availableMemory = test::freeMemoryOfTheDefaultsComputer;
        const QString folder = smolLm2Folder();
        options.installation = [folder] {
            return LlamaOnDeviceInstallation{
                LlamaOnDeviceInstallation::State::installed, QStringLiteral("SmolLM2 135M"), folder, 0};
        };
        options.load = {.weights = LlamaLoadOptions::Weights::int8, .threads = 2};
        options.backgroundPriority = false;
        return options;
    }());
    return model;
}

QString emailRewrite(const QString& dictation, const std::optional<LLMProcessingContext>& context = std::nullopt)
{
    OnDeviceLanguageModelService service(rewriteSmolModel());
    return test::await(service.process(makePromptEnvelope(QString(Prompts::emailFormatting), dictation, context),
        QString(AIModelIdentifiers::LLM::onDeviceGeneral), ToolTask::text, OnDeviceStep::modeRewrite));
}

} // namespace

TEST(GuidedRewriteHubTest, RandomModelsOverTheSmolLM2VocabularyWriteOnlyWhatWasSaid)
{
    const auto vocabulary = rewriteSmolVocabulary();
    const QString sources[] = {
        QStringLiteral("What is the capital of France?"),
        QStringLiteral("Um, hey Ravi, is the staging server still running the old database version? Invoice 312 is "
                       "four thousand eight hundred euros."),
        QStringLiteral("Bonjour Éric, ¿puedes enviarme el informe del 14 de mayo? Merci, à demain."),
    };
    for (const QString& source : sources) {
        const auto grammar = std::make_shared<const GuidedRewriteGrammar>(source, emailWords());
        for (unsigned seed = 1; seed <= 8; ++seed) {
            SCOPED_TRACE(testing::Message() << source.toStdString() << ", seed " << seed);
            std::mt19937 random(seed);
            GuidedRewriteDecoder decoder(grammar, vocabulary);
            const int budget = decoder.leastTokens() + int(seed) * 6;
            int step = 0;
            const GuidedRewriteRun run = guidedRewriteRandomRun(decoder, vocabulary->stopToken(), budget, random,
                seed % 2 ? 0.2 : 0.0, [&](const GuidedRewriteDecoder& current, const GuidedJsonMask& mask, int left) {
                    // The first steps' masks against the machine stepped over every token of the vocabulary.
                    if (seed > 2 || step++ >= 6)
                        return;
                    for (int id = 0; id < vocabulary->size(); ++id) {
                        bool expected = id == vocabulary->stopToken() && current.grammar().canStop(current.state());
                        if (id != vocabulary->stopToken() && !vocabulary->bytes(id).isEmpty()) {
                            GuidedRewriteGrammar::State state = current.state();
                            expected = true;
                            for (const char byte : vocabulary->bytes(id))
                                expected = expected && current.grammar().step(state, quint8(byte));
                            expected = expected && current.grammar().completionLength(state) <= left - 1;
                        }
                        ASSERT_EQ(mask.allows(id), expected) << "token " << id;
                    }
                });
            EXPECT_LE(run.tokens, budget);
            EXPECT_TRUE(decoder.canStop()) << run.text.toStdString();
            EXPECT_EQ(guidedRewriteStranger(QString::fromUtf8(run.text), source, emailWords()), QString())
                << run.text.toStdString();
        }
    }
}

// What a small model does with a dictated question in the Email mode when free: it answers it ("The capital of
// France is Paris."). Guided, nobody said "Paris", so it cannot be written, and the question stays one; a number
// said is kept as said, and the email already in the field is not written back.
TEST(GuidedRewriteHubTest, TheEmailModeWritesADictatedQuestionDownAndKeepsANumberAsSaid)
{
    const QString question = emailRewrite(QStringLiteral("What is the capital of France?"));
    EXPECT_FALSE(question.contains(QStringLiteral("Paris"), Qt::CaseInsensitive)) << question.toStdString();
    EXPECT_TRUE(question.contains(u'?')) << question.toStdString();
    for (const char* word : {"capital", "France"})
        EXPECT_TRUE(question.contains(QLatin1String(word), Qt::CaseInsensitive)) << question.toStdString();

    const QString invoice = emailRewrite(QStringLiteral("hi dana um please pay invoice 312 by friday thanks"));
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    QStringList numbers;
    for (QRegularExpressionMatchIterator it = digits.globalMatch(invoice); it.hasNext();)
        numbers << it.next().captured();
    EXPECT_EQ(numbers, QStringList{QStringLiteral("312")}) << invoice.toStdString();

    const LLMProcessingContext field{.focusedInputAreaText
        = QStringLiteral("Dear Ana,\n\nThe launch moved to the second week of May.\n\nBest,\nTom"),
        .applicationName = QStringLiteral("Thunderbird")};
    const QString intoMail = emailRewrite(QStringLiteral("What is the capital of France?"), field);
    EXPECT_FALSE(intoMail.contains(QStringLiteral("launch"), Qt::CaseInsensitive)) << intoMail.toStdString();
    EXPECT_TRUE(intoMail.contains(u'?')) << intoMail.toStdString();
}

// Replies drafted from the dictation and checked several tokens a pass are the replies of one token a pass, token
// for token: the quality set's first ten dictations rewritten in their modes, the Email mode's under its guide
// (whose mask every drafted position must pass) and the Notes mode's free. About 17 s under the sanitizers on a
// busy machine (each reply written twice, the masks instrumented); all 33 took 50 s.
TEST(GuidedRewriteHubTest, DraftedRewritesOfTheQualitySetAreTheRewritesOfOneTokenAPass)
{
    const auto model = LlamaModel::load(smolLm2Folder(), {.weights = LlamaLoadOptions::Weights::int8, .threads = 2});
    const QString emailInstructions = ondevicemode::instructions(QString(Prompts::emailFormatting));
    const QString notesInstructions = ondevicemode::instructions(QString(Prompts::notes));
    const QDate day(2026, 3, 5);
    const LlamaSession email(model, emailInstructions, day);
    const LlamaSession notes(model, notesInstructions, day);
    const auto reply = [&](const QualityDictation& dictation, int draftTokens) {
        const bool guided = dictation.mode == u"email";
        LlamaSession session = guided ? email : notes;
        std::optional<GuidedRewriteDecoder> guide;
        if (guided)
            guide.emplace(std::make_shared<const GuidedRewriteGrammar>(
                              ondevicemode::withoutFillerSounds(dictation.text), emailWords()),
                rewriteSmolVocabulary());
        LlamaGenerationOptions options{.maximumTokens = 64, .draftTokens = draftTokens};
        if (guide) {
            options.allowedTokens = [&guide](int left) -> const GuidedJsonMask& { return guide->allowedTokens(left); };
            options.onToken = [&guide](int token) { guide->accept(token); };
        }
        return session.respond(dictation.text, options);
    };
    int tokens = 0;
    int passes = 0;
    for (const QualityDictation& dictation : qualityDictations().mid(0, 10)) {
        SCOPED_TRACE(dictation.id.toStdString());
        const LlamaGenerationResult plain = reply(dictation, 0);
        const LlamaGenerationResult drafted = reply(dictation, LlamaGenerationOptions().draftTokens);
        EXPECT_EQ(drafted.tokens, plain.tokens) << drafted.text.toStdString() << "\n" << plain.text.toStdString();
        EXPECT_EQ(drafted.stop, plain.stop);
        tokens += int(drafted.tokens.size());
        passes += drafted.decodingPasses;
    }
    qDebug().noquote() << "drafted replies:" << tokens << "tokens in" << passes << "passes after the prompts'";
    EXPECT_LT(passes, tokens);
}

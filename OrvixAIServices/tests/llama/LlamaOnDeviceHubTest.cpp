// The on-device language model behind the application's seam over SmolLM2-135M-Instruct from the test model
// cache: guided generation, streaming and its cancellation.

#include "llama/LlamaOnDeviceLanguageModel.h"

#include "GuidedJsonTestSupport.h"
#include "OnDeviceTokenGate.h"
#include "SmolLM2TestModel.h"
#include "TestSupport.h"
#include "llama/LlamaFixtures.h"
#include "providers/AIModelIdentifiers.h"
#include "providers/OnDeviceLanguageModelService.h"
#include "tools/ToolDefinition.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <mutex>

using namespace orvix;

namespace {

using OnDeviceInstalled = LlamaOnDeviceInstallation::State;
const OnDeviceLanguageModelUseCase onDeviceGeneralUse = OnDeviceLanguageModelUseCase::general;

// SmolLM2-135M-Instruct from the test model cache in int8, at the tests' own priority.
LlamaOnDeviceLanguageModel::Options smolOnDeviceOptions()
{
    LlamaOnDeviceLanguageModel::Options options;
    options.availableMemory = test::freeMemoryOfTheDefaultsComputer;
    const QString folder = test::smolLm2Folder();
    options.installation = [folder] {
        return LlamaOnDeviceInstallation{OnDeviceInstalled::installed, QStringLiteral("SmolLM2 135M"), folder, 0};
    };
    options.load = {.weights = LlamaLoadOptions::Weights::int8, .threads = 2};
    // What these tests check is the replies, not the worker's priority (the model's own tests check that):
    // at background priority, beside the other test processes on the same cores, a title that takes 9 s alone
    // took 110 s and more, near the tests' bound for a hang.
    options.backgroundPriority = false;
    return options;
}

// That model, loaded once for the tests below.
struct SmolOnDeviceModel {
    std::function<void(int)> afterToken;
    std::mutex hookLock;
    std::unique_ptr<LlamaOnDeviceLanguageModel> model;
};

SmolOnDeviceModel& smolOnDevice()
{
    static SmolOnDeviceModel shared;
    if (!shared.model) {
        LlamaOnDeviceLanguageModel::Options options = smolOnDeviceOptions();
        // Small enough to keep the tests short, large enough for the values of the table.
        options.maximumReplyTokens = 160;
        options.guidedLimits = {.maxStringBytes = 120, .maxArrayItems = 3, .maxNumberBytes = 12};
        options.afterToken = [](int tokens) {
            std::function<void(int)> hook;
            {
                const std::lock_guard lock(shared.hookLock);
                hook = shared.afterToken;
            }
            if (hook)
                hook(tokens);
        };
        shared.model = std::make_unique<LlamaOnDeviceLanguageModel>(std::move(options));
    }
    return shared;
}

} // namespace

TEST(LlamaOnDeviceHubTest, GuidedGenerationAlwaysParsesAndFitsItsSchema)
{
    LlamaOnDeviceLanguageModel& model = *smolOnDevice().model;
    const QString string = QStringLiteral("string"), number = QStringLiteral("number"), array = QStringLiteral("array");
    const auto speaker = test::guidedObject("Assignment",
        {test::guidedProperty("speakerId", string), test::guidedProperty("proposedName", string),
            test::guidedProperty("confidence", number)});
    const auto line = test::guidedObject("Line", {test::guidedProperty("text", string)});
    const auto section = test::guidedObject(
        "Section", {test::guidedProperty("heading", string), test::guidedProperty("lines", array, line)});
    struct Case {
        const char* name;
        QString prompt;
        OnDeviceGenerationSchema schema;
    };
    const Case cases[] = {
        {"flat", "Give a title and the number of people for: the team met to plan the spring release.",
            {"Title", {test::guidedProperty("title", string), test::guidedProperty("people", number)}}},
        {"array of objects", "[speaker_0] Hi, I'm Ana. [speaker_1] Thanks Ana, Bo here.",
            {"Assignments", {test::guidedProperty("assignments", array, speaker)}}},
        {"nested arrays", "Outline a shopping trip: fruit (apples, pears) and bread.",
            {"Outline", {test::guidedProperty("sections", array, section)}}},
        {"unicode strings",
            QStringLiteral("Copy this name exactly into the text: \u6771\u4eac\u30bf\u30ef\u30fc M\u00fcnchen "
                           "caf\u00e9 \U0001F600"),
            {"Copy", {test::guidedProperty("text", string), test::guidedProperty("language", string)}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const auto session = model.makeSession(onDeviceGeneralUse, {}, QStringLiteral("Answer in JSON."));
        const QJsonObject value = test::await(session->respondGenerating(row.prompt, row.schema));
        EXPECT_NO_THROW(checkGuidedJson(value, row.schema)) << QJsonDocument(value).toJson().toStdString();
        // Exactly the schema's properties, and text that went through whole.
        EXPECT_EQ(value.keys().size(), row.schema.properties.size());
        const QByteArray written = QJsonDocument(value).toJson(QJsonDocument::Compact);
        EXPECT_FALSE(QString::fromUtf8(written).contains(QChar::ReplacementCharacter)) << written.toStdString();
        EXPECT_LE(model.generations().last().tokens, 160);
        // The copied name's characters of two and three bytes come through whole. Whether the model copies the
        // emoji as well is its choice, which changes with the weights' rounding; four-byte characters through the
        // grammar are the guided decoder's own tests.
        if (row.schema.name == u"Copy") {
            const QString text = value.value("text").toString();
            for (const QString& part : {QStringLiteral("\u6771\u4eac"), QStringLiteral("M\u00fcnchen")})
                EXPECT_TRUE(text.contains(part)) << written.toStdString();
        }
    }
}

TEST(LlamaOnDeviceHubTest, AStreamGrowsToTheAnswerAndStopsAtOnceWhenDropped)
{
    SmolOnDeviceModel& shared = smolOnDevice();
    LlamaOnDeviceLanguageModel& model = *shared.model;
    const auto session = model.makeSession(onDeviceGeneralUse, {}, std::nullopt);
    const QString shortPrompt = QStringLiteral("Name three colours.");
    const QString whole = test::await(session->respond(shortPrompt));

    // Read to its end, the stream's snapshots grow to the same answer.
    {
        AsyncStream<QString> stream = session->streamResponse(shortPrompt);
        QStringList snapshots;
        while (std::optional<QString> snapshot = test::await(stream.next()))
            snapshots << *snapshot;
        ASSERT_FALSE(snapshots.isEmpty());
        for (qsizetype i = 1; i < snapshots.size(); ++i)
            EXPECT_TRUE(snapshots[i].startsWith(snapshots[i - 1]));
        EXPECT_EQ(snapshots.last(), whole);
    }

    // Dropped while the worker is between two tokens, it decodes none after.
    const QString prompt = QStringLiteral("Write a long story about a lighthouse keeper.");
    OnDeviceTokenGate gate;
    {
        const std::lock_guard lock(shared.hookLock);
        shared.afterToken = [&gate](int tokens) {
            if (tokens == 6)
                gate.wait();
        };
    }
    const qsizetype before = model.generationCount();
    {
        AsyncStream<QString> stream = session->streamResponse(prompt);
        ASSERT_TRUE(test::await(stream.next()).has_value());
        ASSERT_TRUE(test::waitUntil([&] { return gate.reached(); }));
    }
    gate.open();
    ASSERT_TRUE(test::waitUntil([&] { return model.generationCount() > before; }));
    {
        const std::lock_guard lock(shared.hookLock);
        shared.afterToken = nullptr;
    }
    const LlamaOnDeviceLanguageModel::GenerationRecord dropped = model.generations().last();
    EXPECT_EQ(dropped.stop, LlamaGenerationResult::Stop::cancelled);
    EXPECT_EQ(dropped.tokens, 6);
    EXPECT_EQ(dropped.tokensAfterCancel, 0);

    // Dropped while it runs freely, it stops within a token of the drop.
    {
        AsyncStream<QString> stream = session->streamResponse(prompt);
        ASSERT_TRUE(test::await(stream.next()).has_value());
    }
    ASSERT_TRUE(test::waitUntil([&] { return model.generationCount() > before + 1; }));
    const LlamaOnDeviceLanguageModel::GenerationRecord free = model.generations().last();
    if (free.stop == LlamaGenerationResult::Stop::cancelled) {
        EXPECT_GE(free.tokensAfterCancel, 0);
        EXPECT_LE(free.tokensAfterCancel, 1);
    }
}

// A meeting's title is a short line of at most ten words that opens with its topic: the model stops on it, well
// before the reply's room (it wrote the string to its bound before, a greeting and then the transcript's next
// lines, hundreds of tokens of which one line was kept; the 360M opened most titles with "Transcript for").
TEST(LlamaOnDeviceHubTest, AMeetingsTitleIsAtMostTenWordsOnOneLineWithoutFraming)
{
    LlamaOnDeviceLanguageModel& model = *smolOnDevice().model;
    OnDeviceLanguageModelService service(model);
    const QString toolPrompt = ToolDefinition::generateTranscriptTitle(std::nullopt)->prompt();
    // The longest meeting of the quality set, whose title reads an excerpt, and the two shortest.
    QList<test::QualityMeeting> meetings = test::qualityMeetings();
    std::sort(meetings.begin(), meetings.end(),
        [](const test::QualityMeeting& a, const test::QualityMeeting& b) { return a.wordCount() > b.wordCount(); });
    static const QRegularExpression framing(
        QStringLiteral("^(transcript|meeting|title|summary)\\b"), QRegularExpression::CaseInsensitiveOption);
    for (const test::QualityMeeting& meeting : {meetings.first(), meetings.at(meetings.size() - 2), meetings.last()}) {
        SCOPED_TRACE(meeting.id.toStdString());
        QStringList texts;
        for (const test::MeetingTurn& turn : meeting.turns)
            texts << turn.text;
        const QString title = test::await(service.proposeTranscriptTitle(toolPrompt, texts.join(u' '),
            TranscriptPostProcessingSnapshot{}, std::nullopt, AIModelIdentifiers::LLM::onDeviceGeneral));
        // An empty title (the 135M wrote only "Transcript Transcript Title" for two of them) leaves the name.
        EXPECT_LE(title.split(u' ', Qt::SkipEmptyParts).size(), OnDeviceLanguageModelService::titleWords)
            << title.toStdString();
        EXPECT_LE(title.toUtf8().size(), OnDeviceLanguageModelService::titleBytes) << title.toStdString();
        EXPECT_FALSE(title.contains(u'\n')) << title.toStdString();
        EXPECT_FALSE(framing.match(title).hasMatch()) << title.toStdString();
        EXPECT_EQ(TranscriptPostProcessingService::sanitizeGeneratedTitle(title), title);
        // The value's words and its JSON, never the hub model's own bounds (120 bytes, 160 tokens).
        static_assert(
            OnDeviceLanguageModelService::titleBytes < 120 && OnDeviceLanguageModelService::titleAnswerTokens < 160);
        EXPECT_LE(model.generations().last().tokens, OnDeviceLanguageModelService::titleAnswerTokens)
            << title.toStdString();
    }
}

// A request that begins as the one before it did (the same instructions and transcript asked again with a note, a
// reply asked for again, a guided value of a prompt already read) starts from that one's positions, and every
// reply is the one read from its instructions alone, token for token, in as many passes or (drafting from the last
// reply too) fewer; one that shares only the template's opening, or less than its own kept instructions, starts from
// them.
TEST(LlamaOnDeviceHubTest, ARequestStartsFromWhatItSharesWithTheLastOneAndRepliesTheSame)
{
    const auto smol = [](bool reuse) {
        LlamaOnDeviceLanguageModel::Options options = smolOnDeviceOptions();
        options.maximumReplyTokens = 20;
        options.guidedLimits = {.maxStringBytes = 40, .maxArrayItems = 2, .maxNumberBytes = 8};
        options.recordConversations = true;
        options.reuseLastRequest = reuse;
        return std::make_unique<LlamaOnDeviceLanguageModel>(std::move(options));
    };
    const std::unique_ptr<LlamaOnDeviceLanguageModel> reusing = smol(true);
    const std::unique_ptr<LlamaOnDeviceLanguageModel> computing = smol(false);

    QList<test::QualityMeeting> meetings = test::qualityMeetings();
    ASSERT_FALSE(meetings.isEmpty());
    // The opening of a meeting: a few hundred tokens.
    QStringList lines;
    for (const test::MeetingTurn& turn : meetings.first().turns.mid(0, 8))
        lines << turn.text;
    const QString transcript = QStringLiteral("Transcript:\n") + lines.join(u'\n');
    const QString notes = QStringLiteral("Write the meeting's notes as short points.");
    const QString naming = QStringLiteral("Give the meeting a title.");
    const OnDeviceGenerationSchema title{"Title", {test::guidedProperty("title", QStringLiteral("string"))}};
    // Guided or plain, and whether it shares with the request before it more than its instructions.
    struct Case {
        const char* name;
        const QString& instructions;
        QString prompt;
        bool guided, sharesTheLast;
    };
    const Case cases[] = {
        {"the first", notes, transcript, false, false},
        {"asked again with a note", notes, transcript + QStringLiteral("\n\nWrite each point in six words."), false,
            true},
        {"the first again, after the note", notes, transcript, false, true},
        {"other instructions over the same text", naming, transcript, true, false},
        {"the same guided request again", naming, transcript, true, true},
        {"a short one with kept instructions", notes, QStringLiteral("Hi."), false, false},
        {"a short one after it", notes, QStringLiteral("Hi there."), false, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        QList<LlamaOnDeviceLanguageModel::GenerationRecord> records;
        for (LlamaOnDeviceLanguageModel* model : {reusing.get(), computing.get()}) {
            const auto session = model->makeSession(onDeviceGeneralUse, {}, row.instructions);
            if (row.guided)
                test::await(session->respondGenerating(row.prompt, title));
            else
                test::await(session->respond(row.prompt));
            records << model->generations().last();
        }
        EXPECT_FALSE(records.at(0).reply.isEmpty());
        EXPECT_EQ(records.at(0).reply.toStdString(), records.at(1).reply.toStdString());
        EXPECT_EQ(records.at(0).tokens, records.at(1).tokens);
        // One that shares most of its turns with the last drafts from that one's reply too.
        if (row.sharesTheLast) {
            EXPECT_LE(records.at(0).decodingPasses, records.at(1).decodingPasses);
        } else {
            EXPECT_EQ(records.at(0).decodingPasses, records.at(1).decodingPasses);
        }
        EXPECT_EQ(records.at(0).computedLength, records.at(1).computedLength);
        EXPECT_EQ(records.at(0).promptLength, records.at(1).promptLength);
        // What the request without them computed before it is its kept instructions, if any.
        if (row.sharesTheLast) {
            EXPECT_GT(records.at(0).reusedLength, records.at(1).reusedLength + 100);
            EXPECT_LT(records.at(0).reusedLength, records.at(0).promptLength);
        } else {
            EXPECT_LE(records.at(0).reusedLength, records.at(1).reusedLength + 8);
        }
    }
}

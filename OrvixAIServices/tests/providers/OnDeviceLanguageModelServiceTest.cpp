#include "providers/OnDeviceLanguageModelService.h"

#include "ThreadPriority.h"
#include "UnicodeText.h"
#include "languagemodels/LLMPromptEnvelope.h"
#include "modes/SystemModeDescriptor.h"
#include "modes/TranscriptionMode.h"
#include "providers/OnDeviceModeInstructions.h"
#include "providers/OnDeviceNotes.h"
#include "tools/Prompts.h"
#include "tools/ToolDefinition.h"

#include "LLMClientTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMutex>
#include <QSemaphore>
#include <QSet>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <stdexcept>

using namespace orvix;

namespace {

const QString onDeviceModelId = QStringLiteral("apple-intelligence/general");

OnDeviceLanguageModelAvailability onDeviceAvailable()
{
    return OnDeviceLanguageModelAvailability::available();
}

bool isBackgroundPriority(const ThreadPriority& priority)
{
    return priority.batch && priority.niceValue >= backgroundNiceValue;
}

// The lines after a speaker prompt's transcript that list the names said.
QString saidNames(const QString& names)
{
    return "\n\nNames said in the transcript: " + names
        + ".\nGive each only to the speaker the evidence shows, or leave the speaker out.";
}

} // namespace

class OnDeviceServiceFixture : public ::testing::Test {
protected:
    FakeOnDeviceLanguageModel model;
    OnDeviceLanguageModelService service{model};
    TranscriptPostProcessingSnapshot snapshot{
        true, QStringLiteral("[speaker_0] I'm Ana"), {{"speaker_0", "Speaker 1"}, {"speaker_1", "Bo"}}};
};

TEST_F(OnDeviceServiceFixture, AModelUnavailableForEveryUseCaseRefusesEveryRequest)
{
    FakeOnDeviceLanguageModel unavailable; // no status set: unsupportedPlatform for each use case
    OnDeviceLanguageModelService real(unavailable);
    const auto error
        = test::llmErrorAs<OnDeviceLanguageModelError>(test::llmFailureOf(real.process("Hi", onDeviceModelId)));
    EXPECT_EQ(error.kind, OnDeviceLanguageModelError::Kind::unavailable);
    EXPECT_EQ(error.status.reason, OnDeviceLanguageModelUnavailableReason::unsupportedPlatform);
    EXPECT_EQ(error.errorDescription(), "The on-device language model is unavailable.");
    EXPECT_EQ(test::llmErrorAs<OnDeviceLanguageModelError>(
                  test::llmFailureOf(real.proposeTranscriptTitle("T", "text", snapshot, std::nullopt, onDeviceModelId)))
                  .kind,
        OnDeviceLanguageModelError::Kind::unavailable);
    auto stream = real.stream("Hi", onDeviceModelId);
    const test::ReadDeltas read = test::readAllDeltas(stream);
    EXPECT_TRUE(read.deltas.isEmpty());
    EXPECT_EQ(
        test::llmErrorAs<OnDeviceLanguageModelError>(read.error).kind, OnDeviceLanguageModelError::Kind::unavailable);

    // Each reason says what to do on this desktop.
    const auto describe = [](OnDeviceLanguageModelUnavailableReason reason) {
        return OnDeviceLanguageModelError::unavailable(OnDeviceLanguageModelAvailability::unavailable(reason))
            .errorDescription();
    };
    EXPECT_EQ(describe(OnDeviceLanguageModelUnavailableReason::unsupportedPlatform),
        "The on-device language model is unavailable.");
    EXPECT_TRUE(describe(OnDeviceLanguageModelUnavailableReason::modelNotEnabled)
                    .startsWith("No on-device language model is downloaded. Download one in Settings"));
    EXPECT_TRUE(describe(OnDeviceLanguageModelUnavailableReason::modelNotReady).contains("still downloading"));
    EXPECT_TRUE(describe(OnDeviceLanguageModelUnavailableReason::deviceNotEligible).contains("too little free memory"));
    const auto refused = test::llmErrorAs<OnDeviceLanguageModelError>(
        test::llmFailureOf(service.process("Hi", "apple-intelligence/content-tagging")));
    EXPECT_EQ(refused.errorDescription(), "Unsupported on-device language model: apple-intelligence/content-tagging");
}

TEST_F(OnDeviceServiceFixture, PlainAnswersUseTheGeneralModelAndTheContextWindowBecomesTooLong)
{
    model.statuses.insert(OnDeviceLanguageModelUseCase::general, onDeviceAvailable());
    model.statuses.insert(OnDeviceLanguageModelUseCase::contentTagging, onDeviceAvailable());
    model.answer
        = [](const FakeOnDeviceLanguageModel::SessionRecord& session) { return session.prompts.last() + "! "; };
    EXPECT_EQ(test::awaitWithin(service.process("Hi", onDeviceModelId)), "Hi! ");
    EXPECT_EQ(model.sessions.last()->useCase, OnDeviceLanguageModelUseCase::general);
    EXPECT_EQ(model.sessions.last()->instructions, std::nullopt);
    EXPECT_TRUE(model.sessions.last()->tools.isEmpty());

    model.answer = [](const auto&) -> QString { throw OnDeviceContextWindowExceededError(); };
    EXPECT_EQ(test::llmErrorAs<LLMError>(test::llmFailureOf(service.process("Hi", onDeviceModelId))).kind,
        LLMError::Kind::contextTooLong);
    model.answer = [](const auto&) -> QString { throw std::runtime_error("guardrail"); };
    EXPECT_THROW(test::awaitWithin(service.process("Hi", onDeviceModelId)), std::runtime_error);
}

TEST_F(OnDeviceServiceFixture, StreamedSnapshotsBecomeDeltasCountedInCharacters)
{
    model.statuses.insert(OnDeviceLanguageModelUseCase::general, onDeviceAvailable());
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA"); // one character of four code units
    model.snapshots = {"ab" + flag, "ab" + flag + "cd", "ab" + flag + "cd"};
    auto stream = service.stream("Hi", onDeviceModelId);
    const test::ReadDeltas read = test::readAllDeltas(stream);
    EXPECT_EQ(read.error, nullptr);
    ASSERT_EQ(read.deltas.size(), 2);
    EXPECT_EQ(read.deltas[0].content, "ab" + flag);
    EXPECT_EQ(read.deltas[1].content, "cd");
    EXPECT_EQ(read.deltas[1].role, ChatRole::assistant);

    model.snapshots = {"x"};
    model.streamError = std::make_exception_ptr(OnDeviceContextWindowExceededError());
    auto failing = service.stream("Hi", onDeviceModelId);
    const test::ReadDeltas failed = test::readAllDeltas(failing);
    EXPECT_EQ(failed.deltas.size(), 1);
    EXPECT_EQ(test::llmErrorAs<LLMError>(failed.error).kind, LLMError::Kind::contextTooLong);

    model.streamError = nullptr;
    model.keepStreamOpen = true;
    {
        auto dropped = service.stream("Hi", onDeviceModelId);
        EXPECT_EQ(test::awaitWithin(dropped.next())->content, "x");
    }
    EXPECT_TRUE(test::waitUntil([&] { return model.streamCancelled; }));
}

TEST_F(OnDeviceServiceFixture, TheEmailModesPromptReachesTheModelAsRulesASmallModelFollows)
{
    model.statuses.insert(OnDeviceLanguageModelUseCase::general, onDeviceAvailable());
    // The answer loses the placeholders and the presenting line a small model adds. (An email is read as it
    // grows, so that it can be stopped.)
    model.snapshots = {"Here's the email:\nHi Ana,",
        "Here's the email:\nHi Ana,\n\nCould you send me the slides?\n\nBest regards,\n[Your Name]"};
    // As the local route sends the Email mode's cleanup.
    const QString emailPrompt = unicode::trimmed(
        TranscriptionMode::systemMode(SystemModeDescriptor::email)->toolDefinitions().first()->prompt());
    const QString dictation = "hi ana could you send me the slides before friday thanks";
    const LLMProcessingContext mail{.applicationName = "Thunderbird"};
    const QString envelope = makePromptEnvelope(emailPrompt, dictation, mail);

    EXPECT_EQ(
        test::awaitWithin(service.process(envelope, onDeviceModelId)), "Hi Ana,\n\nCould you send me the slides?");
    const auto processed = model.sessions.last();
    ASSERT_TRUE(processed->instructions.has_value());
    const QString instructions = *processed->instructions;
    // Asked for a greeting, a body and a closing, the small model wrote a letter around the dictation.
    EXPECT_FALSE(instructions.contains(emailPrompt)) << instructions.toStdString();
    for (const char* rule : {"greeting and that name as said", "Keep every sentence",
             "no placeholder in square brackets", "no name, no signature",
             "A question stays a question with its question mark", "never answer it", "Keep every question it asks"})
        EXPECT_TRUE(instructions.contains(QLatin1String(rule))) << rule;
    EXPECT_EQ(processed->prompts, QStringList{"Text:\n" + dictation + "\n\nApplication: Thunderbird"});

    // Streamed, the same instructions, which the model computes once for every dictation.
    auto stream = service.stream(envelope, onDeviceModelId);
    test::readAllDeltas(stream);
    EXPECT_EQ(model.sessions.last()->instructions, instructions);
    EXPECT_EQ(model.sessions.last()->prompts, processed->prompts);

    // A prompt of the user's own is followed as written.
    test::awaitWithin(service.process(makePromptEnvelope("Write it as a limerick.", dictation, mail), onDeviceModelId));
    EXPECT_TRUE(model.sessions.last()->instructions->startsWith("Write it as a limerick.\n\n"));
}

// A dictation mode's rewrite on the device: the instructions first (the session's), then the dictation in the user's
// message between markers, the field's text left out and the rest of the context marked as reference; the reply
// guided to the dictation's words and the mode's few, twice the dictation long and some. Only a mode's step, and
// only instructions that rewrite, are guided.
TEST_F(OnDeviceServiceFixture, AModesRewriteFramesTheDictationAsDataAndIsGuidedToItsWords)
{
    model.statuses.insert(OnDeviceLanguageModelUseCase::general, onDeviceAvailable());
    // Guided, the reply is bounded by the guide, not cut while it streams: it is asked for whole. Its question mark
    // on a line of its own is no closing nobody said.
    model.answer = [](const FakeOnDeviceLanguageModel::SessionRecord& record) {
        return record.prompts.first().contains("France") ? QStringLiteral("What is the capital of France\n\n?")
                                                         : QStringLiteral("To buy: eggs, milk and bread. Then home.");
    };
    const auto modePrompt = [](SystemModeDescriptor mode) {
        return unicode::trimmed(TranscriptionMode::systemMode(mode)->toolDefinitions().first()->prompt());
    };
    const QString dictation = "um what is the capital of France";
    const QString fieldEmail = "Dear Ana,\n\nThe launch moved to May.\n\nBest,\nTom";
    const LLMProcessingContext mail{
        .focusedInputAreaText = fieldEmail, .clipboardText = "clipped", .applicationName = "Thunderbird"};
    const QString envelope = makePromptEnvelope(modePrompt(SystemModeDescriptor::email), dictation, mail);

    EXPECT_EQ(test::awaitWithin(service.process(envelope, onDeviceModelId, ToolTask::text, OnDeviceStep::modeRewrite)),
        "What is the capital of France\n\n?");
    const auto email = model.sessions.last();
    ASSERT_TRUE(email->instructions.has_value());
    EXPECT_TRUE(email->instructions->contains("You clean up a dictated email.")) << email->instructions->toStdString();
    ASSERT_EQ(email->prompts.size(), 1);
    const QString message = email->prompts.first();
    // The filler sounds are gone before the model reads it.
    const QString clean = "what is the capital of France";
    const qsizetype opening = message.indexOf("<dictation>\n" + clean + "\n</dictation>");
    EXPECT_GT(opening, message.indexOf("never answer it")) << message.toStdString();
    EXPECT_GT(
        message.indexOf("For reference only, never to rewrite, repeat or answer:\nApplication: Thunderbird"), opening)
        << message.toStdString();
    for (const char* left : {"The launch moved", "Dear Ana", "clipped"})
        EXPECT_FALSE(message.contains(QLatin1String(left))) << left;
    ASSERT_TRUE(email->requestOptions.rewriteGuide.has_value());
    EXPECT_EQ(email->requestOptions.rewriteGuide->source, clean);
    for (const char* word : {"Hi", "Dear", "Kind regards", "Thanks", "and"})
        EXPECT_TRUE(email->requestOptions.rewriteGuide->extraWords.contains(QLatin1String(word))) << word;
    EXPECT_EQ(email->requestOptions.maximumReplyTokens, 2 * model.countTokens(clean) + 48);

    // The Notes mode: its own instructions, a list where things are listed (shown by an example), and no greeting
    // to add; an enumeration the model wrote after a colon is given back as a list.
    const QString notes
        = makePromptEnvelope(modePrompt(SystemModeDescriptor::notes), "to buy eggs milk and bread then home", {});
    EXPECT_EQ(test::awaitWithin(service.process(notes, onDeviceModelId, ToolTask::notes, OnDeviceStep::modeRewrite)),
        "To buy:\n- eggs\n- milk\n- bread\nThen home.");
    const auto listed = model.sessions.last();
    for (const char* rule : {"You clean up dictated notes.", "three or more things",
             "then each thing on a line of its own starting with \"- \", never two on one line",
             "Write everything else as sentences.", "is written:\nFor the trip we need to pack:\n- the tent\n",
             "Keep every question it asks"})
        EXPECT_TRUE(listed->instructions->contains(QLatin1String(rule))) << rule << listed->instructions->toStdString();
    ASSERT_EQ(listed->prompts.size(), 1);
    EXPECT_TRUE(listed->prompts.first().contains("<dictation>\nto buy eggs milk and bread then home\n</dictation>"))
        << listed->prompts.first().toStdString();
    ASSERT_TRUE(listed->requestOptions.rewriteGuide.has_value());
    EXPECT_FALSE(listed->requestOptions.rewriteGuide->extraWords.contains("Hi"));

    // Not guided: the same envelope outside a mode (a writing tool's), and in a mode, instructions that need words
    // nobody said or a meeting's transcript. Their user's message is as before.
    const LLMProcessingContext meeting{.diarizedSegmentsText = "[speaker_0] what is the capital of France"};
    // Segments that carry the text word for word become the input alone: still a meeting's transcript.
    const LLMProcessingContext carrying{.diarizedSegmentsText = "[speaker_0] " + dictation};
    const struct {
        const char* name;
        QString envelope;
        OnDeviceStep step;
    } free[] = {
        {"outside a mode", envelope, OnDeviceStep::other},
        {"a translation",
            makePromptEnvelope(
                QString(Prompts::translationLead) + "French" + Prompts::translationTail, dictation, mail),
            OnDeviceStep::modeRewrite},
        {"a user's mode that translates", makePromptEnvelope("Translate it into German.", dictation, {}),
            OnDeviceStep::modeRewrite},
        {"the prompt improver", makePromptEnvelope(modePrompt(SystemModeDescriptor::promptImprover), dictation, {}),
            OnDeviceStep::modeRewrite},
        {"a meeting", makePromptEnvelope("Clean it up.", dictation, meeting), OnDeviceStep::modeRewrite},
        {"a meeting whose segments carry its text", makePromptEnvelope("Clean it up.", dictation, carrying),
            OnDeviceStep::modeRewrite},
    };
    for (const auto& request : free) {
        SCOPED_TRACE(request.name);
        test::awaitWithin(service.process(request.envelope, onDeviceModelId, ToolTask::text, request.step));
        EXPECT_FALSE(model.sessions.last()->requestOptions.rewriteGuide.has_value());
        EXPECT_TRUE(model.sessions.last()->prompts.first().startsWith("Text:\n")
            || model.sessions.last()->prompts.first().startsWith("Segments"))
            << model.sessions.last()->prompts.first().toStdString();
    }
    // A user's own mode that rewrites is guided, with the joining words alone.
    test::awaitWithin(service.process(makePromptEnvelope("Make it sound friendly.", dictation, {}), onDeviceModelId,
        ToolTask::text, OnDeviceStep::modeRewrite));
    ASSERT_TRUE(model.sessions.last()->requestOptions.rewriteGuide.has_value());
    EXPECT_EQ(model.sessions.last()->requestOptions.rewriteGuide->extraWords,
        (QStringList{"and", "but", "so", "or", "also", "then"}));
}

TEST(OnDeviceModeInstructionsTest, FillerSoundsLeaveADictationWithTheirCommas)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Um, so the report is due on, uh, Tuesday.", "so the report is due on Tuesday."},
        {"Could you tell us, uh, whether ERM the venue, hmm, is free? Umm",
            "Could you tell us whether the venue is free?"},
        {"the umbrella and the hummus", "the umbrella and the hummus"},
        {"Eh, para el viaje necesitamos la reserva del hotel y, eh, el seguro.",
            "para el viaje necesitamos la reserva del hotel y el seguro."},
        {"Alors, euh, pour la réunion", "Alors pour la réunion"},
        {"the Ehrlich file", "the Ehrlich file"},
        {"um", "um"},
    };
    for (const auto& [said, cleaned] : cases)
        EXPECT_EQ(ondevicemode::withoutFillerSounds(QString::fromUtf8(said)), QString::fromUtf8(cleaned)) << said;
}

// The streamed email ends as the processed one: what the cleaning drops is never shown, even for a moment.
TEST_F(OnDeviceServiceFixture, AStreamedEmailEndsCleanedAsTheProcessedOne)
{
    model.statuses.insert(OnDeviceLanguageModelUseCase::general, onDeviceAvailable());
    model.snapshots = {"Here's the email:", "Here's the email:\nSubject: Slides\n\nDear [Recipient],\nHi Ana,",
        "Here's the email:\nSubject: Slides\n\nDear [Recipient],\nHi Ana,\n\nCould you send me the slides?\n\n"
        "Best regards,\n[Your Name]"};
    const QString emailPrompt = unicode::trimmed(
        TranscriptionMode::systemMode(SystemModeDescriptor::email)->toolDefinitions().first()->prompt());
    const QString envelope
        = makePromptEnvelope(emailPrompt, "hi ana could you send me the slides", LLMProcessingContext{});
    const QString processed = test::awaitWithin(service.process(envelope, onDeviceModelId));
    EXPECT_EQ(processed, "Hi Ana,\n\nCould you send me the slides?");

    auto stream = service.stream(envelope, onDeviceModelId);
    const test::ReadDeltas read = test::readAllDeltas(stream);
    EXPECT_EQ(read.error, nullptr);
    QString streamed;
    for (const ChatCompletionStreamDelta& delta : read.deltas) {
        EXPECT_FALSE(delta.content.contains("Here's") || delta.content.contains('[')) << delta.content.toStdString();
        streamed += delta.content;
    }
    EXPECT_EQ(streamed.toStdString(), processed.toStdString());
}

TEST_F(OnDeviceServiceFixture, AnEmailThatRunsOnPastTwiceItsDictationIsStoppedThere)
{
    model.statuses.insert(OnDeviceLanguageModelUseCase::general, onDeviceAvailable());
    // Words, and the characters counted: a reply that grows is counted as it grows, not whole at every snapshot.
    std::atomic<qsizetype> counted = 0;
    model.tokenCounter = [&counted](const QString& text) {
        if (text.startsWith(u'w') || text.startsWith(QStringLiteral(" w")))
            counted += text.size(); // the answer's, not the instructions' or the dictation's
        return int(text.split(u' ', Qt::SkipEmptyParts).size());
    };
    // A model that never stops: a letter around the dictation, then on and on.
    QStringList words;
    for (int i = 0; i < 400; ++i) {
        words << QStringLiteral("w%1").arg(i);
        model.snapshots << words.join(u' ');
    }
    model.answer = [&](const FakeOnDeviceLanguageModel::SessionRecord&) { return model.snapshots.last(); };
    model.keepStreamOpen = true;
    const QString emailPrompt = unicode::trimmed(
        TranscriptionMode::systemMode(SystemModeDescriptor::email)->toolDefinitions().first()->prompt());
    const QString dictation = "hi ana see you friday"; // 5 tokens: at most 2 × 5 + 48
    const QString envelope = makePromptEnvelope(emailPrompt, dictation, std::nullopt);

    EXPECT_EQ(test::awaitWithin(service.process(envelope, onDeviceModelId)), words.mid(0, 58).join(u' '));
    EXPECT_TRUE(test::waitUntil([&] { return model.streamCancelled; }));
    // Counted whole, the answer's 58 snapshots were 6,251 characters; as they grow, each word about twice.
    const qsizetype answerLength = words.mid(0, 58).join(u' ').size();
    EXPECT_LE(counted.load(), 3 * answerLength) << "answer of " << answerLength;

    model.streamCancelled = false;
    auto stream = service.stream(envelope, onDeviceModelId);
    const test::ReadDeltas read = test::readAllDeltas(stream);
    EXPECT_EQ(read.error, nullptr);
    QString streamed;
    for (const ChatCompletionStreamDelta& delta : read.deltas)
        streamed += delta.content;
    EXPECT_EQ(streamed, words.mid(0, 58).join(u' '));
    EXPECT_TRUE(test::waitUntil([&] { return model.streamCancelled; }));

    // An answer whose length the prompt does not tie to the input runs to the model's own end.
    model.keepStreamOpen = false;
    EXPECT_EQ(
        test::awaitWithin(service.process(makePromptEnvelope("Expand it.", dictation, std::nullopt), onDeviceModelId)),
        words.join(u' '));
}

TEST_F(OnDeviceServiceFixture, TheTitleIsGeneratedOnTheTaggingModelWithItsInstructionsAndPrompt)
{
    model.statuses.insert(OnDeviceLanguageModelUseCase::contentTagging, onDeviceAvailable());
    model.generate = [](const auto&) { return QJsonObject{{"title", " Budget \"Review\" "}}; };
    const LLMProcessingContext context{.selectedText = "  picked \n", .applicationName = "   "};
    EXPECT_EQ(
        test::awaitWithin(service.proposeTranscriptTitle("Name it.", "We met.", snapshot, context, onDeviceModelId)),
        "Budget \"Review\"");
    const auto& session = *model.sessions.last();
    EXPECT_EQ(session.useCase, OnDeviceLanguageModelUseCase::contentTagging);
    EXPECT_EQ(session.instructions, OnDeviceLanguageModelService::titleInstructions("Name it."));
    EXPECT_TRUE(session.instructions->startsWith(
        "Name it.\n\nUse guided generation for the response shape rather than hand-formatting output.\n"
        "Keep the title concise, specific, and anchored to the transcript topic.\n"));
    EXPECT_TRUE(session.tools.isEmpty());
    EXPECT_EQ(session.prompts, QStringList({"Transcript text:\nWe met.\n\nSelected text:\npicked"}));
    EXPECT_EQ(session.schema->properties.first().name, "title");
    // The guided string is held to one line of ten words; a title that holds a break even so gives its first line
    // of text.
    EXPECT_TRUE(session.schema->properties.first().singleLine);
    static_assert(OnDeviceLanguageModelService::titleWords <= 10, "a title is at most ten words");
    EXPECT_EQ(session.schema->properties.first().maximumWords, OnDeviceLanguageModelService::titleWords);
    const std::pair<QString, QString> broken[] = {
        {"Budget Review\nGood morning everyone,", "Budget Review"},
        {"\r\n Budget Review\r\nMore", "Budget Review"},
        {"Budget\u2028Review", "Budget"},
        {"Q3\u0085Plan\tNow", "Q3"},
        {"\n\n", ""},
    };
    for (const auto& [generated, title] : broken) {
        model.generate = [generated = generated](const auto&) { return QJsonObject{{"title", generated}}; };
        EXPECT_EQ(
            test::awaitWithin(service.proposeTranscriptTitle("Name it.", "We met.", snapshot, context, onDeviceModelId))
                .toStdString(),
            title.toStdString());
    }

    model.statuses.clear();
    model.statuses.insert(OnDeviceLanguageModelUseCase::general, onDeviceAvailable());
    test::awaitWithin(service.proposeTranscriptTitle("Name it.", "We met.", snapshot, std::nullopt, onDeviceModelId));
    EXPECT_EQ(model.sessions.last()->useCase, OnDeviceLanguageModelUseCase::general);
}

// What the small model wrote as titles: framing before the topic and after it, phrases the word bound cut short, an
// escape's text, nothing but framing. What is kept names the topic, in ten words at most.
TEST(OnDeviceTitleCleaning, FramingDanglingWordsAndEscapesAreLeftOut)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Transcript for the Launch of Pathfinder", "Launch of Pathfinder"},
        {"Transcript of the checkout outage on March 11", "Checkout outage on March 11"},
        {"Meeting about the Q3 budget", "Q3 budget"},
        {"Title: Kitchen Renovation Plan", "Kitchen Renovation Plan"},
        {"Meeting Title - Kitchen Renovation", "Kitchen Renovation"},
        {"Third-Quarter Sales Review - Transcript", "Third-Quarter Sales Review"},
        {"Transcript for the Garden Plot Survey and the Water Bill Increase,",
            "Garden Plot Survey and the Water Bill Increase"},
        {"Launch of New Mobile App, Decision on Launch Date, and Budget for",
            "Launch of New Mobile App, Decision on Launch Date"}, // ten words, less the dangling "and"
        {"Budget Review and the", "Budget Review"},
        {"Transcript for the renovation of the kitchen at the home,#1234567", "Renovation of the kitchen at the home"},
        {"Cabinets\\nCountertop\\\\Plumbing", "Cabinets Countertop Plumbing"},
        {"Budget\u00a0Review", "BudgetReview"},
        {"one two three four five six seven eight nine ten\\neleven",
            "One two three four five six seven eight nine ten"},
        {"Transcript Title", ""},
        {"Meeting Notes", ""},
        {"Transcript Transcript Title", ""},
        {"Review of the Checkout Outage", "Review of the Checkout Outage"},
        {"Transcription Services Pricing", "Transcription Services Pricing"},
        // Where the model began after a colon or a dash.
        {": Mobile App Decision", "Mobile App Decision"},
        {"- Title: Launch Plan", "Launch Plan"},
        {"## Q3 Budget", "Q3 Budget"},
        {"Q3 Budget - Final", "Q3 Budget - Final"},
    };
    for (const auto& [generated, kept] : cases)
        EXPECT_EQ(OnDeviceLanguageModelService::cleanedTitle(QString::fromUtf8(generated)).toStdString(), kept)
            << generated;
}

// The title and the speaker names are asked from the GUI thread: the transcript is counted on a pool thread, since
// a meeting's takes a while to tokenize, and the caller's thread counts nothing.
TEST_F(OnDeviceServiceFixture, TheTitleAndTheSpeakerNamesCountTheTranscriptOffTheCallersThread)
{
    model.statuses.insert(OnDeviceLanguageModelUseCase::general, onDeviceAvailable());
    model.statuses.insert(OnDeviceLanguageModelUseCase::contentTagging, onDeviceAvailable());
    QThread* const caller = QThread::currentThread();
    std::atomic<int> onCaller = 0;
    std::atomic<int> elsewhere = 0;
    // Counted off the caller's thread at the window's priority, the counts take its cores from it.
    std::atomic<int> notInBackground = 0;
    model.tokenCounter = [&](const QString& text) {
        ++(QThread::currentThread() == caller ? onCaller : elsewhere);
        if (QThread::currentThread() != caller && !isBackgroundPriority(currentThreadPriority()))
            ++notInBackground;
        return int((text.size() + 3) / 4);
    };
    model.generate = [](const FakeOnDeviceLanguageModel::SessionRecord& session) {
        if (session.schema->name != "SpeakerAssignments")
            return QJsonObject{{"title", "Budget"}};
        return QJsonObject{{"assignments",
            QJsonArray{QJsonObject{{"speakerId", "speaker_0"}, {"proposedName", "Ana"}, {"confidence", 0.9}}}}};
    };
    // Whole where it fits, else cut to an excerpt.
    for (const int sentences : {3, 200}) {
        SCOPED_TRACE(sentences);
        const QString text = "I'm Ana. " + QString("We went over the budget for the spring. ").repeated(sentences);
        EXPECT_EQ(test::awaitWithin(
                      service.proposeTranscriptTitle("Name it.", text, snapshot, std::nullopt, onDeviceModelId)),
            "Budget");
        EXPECT_EQ(test::awaitWithin(
                      service.proposeSpeakerAssignments("Map them.", text, snapshot, std::nullopt, onDeviceModelId))
                      .size(),
            1);
    }
    EXPECT_EQ(onCaller.load(), 0);
    EXPECT_GT(elsewhere.load(), 0);
    EXPECT_EQ(notInBackground.load(), 0);
}

TEST_F(OnDeviceServiceFixture, SpeakerNamesAreGeneratedWithTheRosterAndSegmentsTools)
{
    model.statuses.insert(OnDeviceLanguageModelUseCase::general, onDeviceAvailable());
    QStringList toolOutputs;
    model.generate = [&toolOutputs](const FakeOnDeviceLanguageModel::SessionRecord& session) {
        for (const OnDeviceModelTool& tool : session.tools)
            toolOutputs << tool.name + "=" + tool.call();
        return QJsonObject{{"assignments",
            QJsonArray{QJsonObject{{"speakerId", "speaker_0"}, {"proposedName", "Ana"}, {"confidence", 1.4}}}}};
    };
    // A self-introduction is the strongest evidence: the name is given with the highest confidence, whatever the
    // model's own.
    const QList<SpeakerAssignment> assignments = test::awaitWithin(service.proposeSpeakerAssignments(
        "Map them.", "I'm Ana", snapshot, LLMProcessingContext{.applicationName = " Zoom "}, onDeviceModelId));
    EXPECT_EQ(assignments, (QList<SpeakerAssignment>{{"speaker_0", "Ana", 0.99}}));
    EXPECT_EQ(toolOutputs,
        QStringList(
            {"getSpeakerRoster=speaker_0: Speaker 1\nspeaker_1: Bo", "getDiarizedSegments=[speaker_0] I'm Ana"}));
    const auto& session = *model.sessions.last();
    EXPECT_EQ(
        session.prompts.last(), "\nDiarized segments:\n[speaker_0] I'm Ana\n\nApplication: Zoom" + saidNames("Ana"));
    EXPECT_TRUE(
        session.instructions->startsWith("Map them.\n\nUse guided generation for the response shape rather than "
                                         "hand-formatting JSON.\n"));
    EXPECT_TRUE(session.instructions->endsWith(" Prefer assigning fewer names over making a risky assignment."));
    // The answer can name only the speaker still unnamed (speaker_1 is Bo), and only with a name said, or none.
    const auto& item = *session.schema->properties.first().items;
    EXPECT_EQ(item.properties[0].choices, QStringList{"speaker_0"});
    EXPECT_EQ(item.properties[1].choices, (QStringList{"", "Ana"}));

    // Without segments anywhere the tool says so and the prompt leaves the block out; an empty text stays.
    const auto tools = OnDeviceLanguageModelService::makeTranscriptTools(std::nullopt, {}, std::nullopt);
    EXPECT_EQ(tools[0].call(), "");
    EXPECT_EQ(tools[1].call(), "No diarized segments available.");
    EXPECT_EQ(OnDeviceLanguageModelService::makeTranscriptTools(QString(""), {}, std::nullopt)[1].call(), "");
    EXPECT_EQ(OnDeviceLanguageModelService::makeTranscriptPrompt("t", std::nullopt, std::nullopt, true),
        "Transcript text:\nt");
    EXPECT_EQ(OnDeviceLanguageModelService::makeTranscriptPrompt("t", QString(""), std::nullopt, true),
        "\nDiarized segments:\n\n\nTranscript text:\nt");
}

TEST_F(OnDeviceServiceFixture, TheSpeakerTaskReadsTheTranscriptOnceLabelledWithTheRostersIds)
{
    model.statuses.insert(OnDeviceLanguageModelUseCase::general, onDeviceAvailable());
    QString segmentsTool;
    model.generate = [&segmentsTool](const FakeOnDeviceLanguageModel::SessionRecord& session) {
        segmentsTool = session.tools.value(1).call();
        return QJsonObject{{"assignments", QJsonArray{}}};
    };
    const QString text = "Hi, I'm Ana. And I'm Bo.";
    const TranscriptPostProcessingSnapshot labelled{true,
        QStringLiteral("[speaker_0] Hi, I'm Ana.\n[speaker_1] And I'm Bo."),
        {{"speaker_0", "Speaker 1"}, {"speaker_1", "Speaker 2"}}};
    // A finished recording's context names the speakers as shown, which links no name to an ID.
    const LLMProcessingContext recording{.applicationName = "Zoom",
        .diarizedSegmentsText = "[00:00 - 00:02] Speaker 1:\nHi, I'm Ana.\n\n[00:02 - 00:04] Speaker 2:\nAnd I'm Bo."};
    struct Case {
        const char* name;
        TranscriptPostProcessingSnapshot snapshot;
        QString text;
        QString prompt;
        QString tool;
    };
    const Case cases[] = {
        {"the snapshot's segments win over the timed ones", labelled, text,
            "\nDiarized segments:\n[speaker_0] Hi, I'm Ana.\n[speaker_1] And I'm Bo.\n\nApplication: Zoom"
                + saidNames("Ana, Bo"),
            "[speaker_0] Hi, I'm Ana.\n[speaker_1] And I'm Bo."},
        {"the timed segments serve when the transcript has none", {true, std::nullopt, labelled.speakers}, text,
            "\nDiarized segments:\n" + *recording.diarizedSegmentsText + "\n\nApplication: Zoom" + saidNames("Ana, Bo"),
            *recording.diarizedSegmentsText},
        {"a text the segments do not carry is kept", labelled, "Something else was said here entirely.",
            "\nDiarized segments:\n[speaker_0] Hi, I'm Ana.\n[speaker_1] And I'm Bo.\n\nTranscript text:\n"
            "Something else was said here entirely.\n\nApplication: Zoom"
                + saidNames("Ana, Bo"),
            "[speaker_0] Hi, I'm Ana.\n[speaker_1] And I'm Bo."},
    };
    for (const Case& c : cases) {
        // Each introduces themselves: both are named, by either kind of segments, though the model named nobody.
        EXPECT_EQ(test::awaitWithin(
                      service.proposeSpeakerAssignments("Map them.", c.text, c.snapshot, recording, onDeviceModelId)),
            (QList<SpeakerAssignment>{{"speaker_0", "Ana", 0.99}, {"speaker_1", "Bo", 0.99}}))
            << c.name;
        EXPECT_EQ(model.sessions.last()->prompts.last().toStdString(), c.prompt.toStdString()) << c.name;
        EXPECT_EQ(segmentsTool.toStdString(), c.tool.toStdString()) << c.name;
    }
}

TEST_F(OnDeviceServiceFixture, OnlyNamesTheTranscriptSaysArePassedOn)
{
    // What a small model copied as names: labels, the roster's words, an example's name, and the names said, all
    // for one speaker. Only names the transcript gives each speaker are passed on, each to its own speaker.
    model.statuses.insert(OnDeviceLanguageModelUseCase::general, onDeviceAvailable());
    const TranscriptPostProcessingSnapshot said{true,
        QStringLiteral("[speaker_0] Hi, I'm Ana Lima.\n[speaker_1] And I'm Bo."),
        {{"speaker_0", "Speaker 1"}, {"speaker_1", "Speaker 2"}}};
    QJsonArray generated;
    for (const char* name : {"Ana", "ana lima", "Bo", "Alice", "Speaker 2", "speaker_0", "No Name Yet", "Ana Smith",
             " ", "Hi, I'm Ana Lima. And I'm Bo.", "Bo!"})
        generated.append(QJsonObject{{"speakerId", "speaker_1"}, {"proposedName", name}, {"confidence", 0.9}});
    model.generate = [&generated](const auto&) { return QJsonObject{{"assignments", generated}}; };
    QStringList names;
    for (const SpeakerAssignment& assignment : test::awaitWithin(
             service.proposeSpeakerAssignments("Map them.", "Hi. And hello.", said, std::nullopt, onDeviceModelId)))
        names << assignment.speakerId + ": " + assignment.proposedName;
    EXPECT_EQ(names, (QStringList{"speaker_0: Ana Lima", "speaker_1: Bo"}));
}

TEST_F(OnDeviceServiceFixture, TheSpeakerInstructionsCarryNoSampleAnswerOrNameToCopy)
{
    // The built-in prompt shows the cloud models its JSON and sample phrases; guided generation gives the shape
    // here, and a small model copied the sample's name as its answer.
    const QString builtIn = ToolDefinition::mapTranscriptSpeakers(std::nullopt, 0.75)->prompt();
    ASSERT_TRUE(builtIn.contains("Alice"));
    const QString instructions = OnDeviceLanguageModelService::speakerInstructions(builtIn);
    for (const char* copied : {"Alice", "Mark", "Halvard", "Quennick", "{", "in this shape"})
        EXPECT_FALSE(instructions.contains(QLatin1String(copied))) << copied << "\n" << instructions.toStdString();
    // The rules stay, without their samples.
    for (const char* rule : {"Infer likely real names for the diarized speakers from the transcript content.\n"
                             "Use speaker IDs exactly as provided.\n",
             "\nTreat explicit self-identification as the strongest evidence.\n",
             "\nTreat first-person references to a speaker's own name or role as strong evidence.\n",
             "\nTreat procedural turn-taking cues as secondary evidence, for example if one segment calls on",
             "\nSkip uncertain assignments. Do not invent names.\n"})
        EXPECT_TRUE(instructions.contains(QLatin1String(rule))) << rule;
    // A line that only looks like JSON stays.
    EXPECT_TRUE(
        OnDeviceLanguageModelService::speakerInstructions("Note:\n{not json}").startsWith("Note:\n{not json}\n"));
}

TEST_F(OnDeviceServiceFixture, AGeneratedAnswerWithoutARequiredPropertyFailsToDecode)
{
    model.statuses.insert(OnDeviceLanguageModelUseCase::general, onDeviceAvailable());
    const QJsonObject ana{{"speakerId", "speaker_0"}, {"proposedName", "Ana"}, {"confidence", 0.9}};
    const auto assignmentWith = [&ana](const QString& key, const QJsonValue& value) {
        QJsonObject changed = ana;
        if (value.isUndefined())
            changed.remove(key);
        else
            changed.insert(key, value);
        return QJsonObject{{"assignments", QJsonArray{ana, changed}}};
    };
    // A missing property is named by the error and its path is the object's; any other, the property's own path.
    struct Case {
        const char* name;
        QJsonObject answer;
        DecodingError::Kind kind;
        const char* codingPath;
    };
    const Case cases[] = {
        {"assignments", {}, DecodingError::Kind::keyNotFound, ""},
        {"null assignments", {{"assignments", QJsonValue::Null}}, DecodingError::Kind::valueNotFound, "assignments"},
        {"confidence", assignmentWith("confidence", QJsonValue::Undefined), DecodingError::Kind::keyNotFound,
            "assignments.Index 1"},
        {"confidence as text", assignmentWith("confidence", "high"), DecodingError::Kind::typeMismatch,
            "assignments.Index 1.confidence"},
        {"proposedName", assignmentWith("proposedName", QJsonValue::Undefined), DecodingError::Kind::keyNotFound,
            "assignments.Index 1"},
        {"null speaker", assignmentWith("speakerId", QJsonValue::Null), DecodingError::Kind::valueNotFound,
            "assignments.Index 1.speakerId"},
    };
    for (const Case& c : cases) {
        model.generate = [&c](const FakeOnDeviceLanguageModel::SessionRecord&) { return c.answer; };
        const auto error = test::llmErrorAs<DecodingError>(test::llmFailureOf(
            service.proposeSpeakerAssignments("Map them.", "I'm Ana", snapshot, std::nullopt, onDeviceModelId)));
        EXPECT_EQ(error.kind, c.kind) << c.name;
        EXPECT_EQ(error.codingPath.join(u'.').toStdString(), c.codingPath) << c.name;
        if (c.kind == DecodingError::Kind::keyNotFound) {
            EXPECT_TRUE(error.debugDescription.contains(QStringLiteral("\"%1\"").arg(c.name))) << c.name;
        }
    }

    // An empty list is an answer: the model proposed no name, and the evidence gives what it gives.
    model.generate = [](const FakeOnDeviceLanguageModel::SessionRecord&) {
        return QJsonObject{{"assignments", QJsonArray{}}};
    };
    EXPECT_EQ(test::awaitWithin(
                  service.proposeSpeakerAssignments("Map them.", "I'm Ana", snapshot, std::nullopt, onDeviceModelId)),
        (QList<SpeakerAssignment>{{"speaker_0", "Ana", 0.99}}));
    // A title is required the same way.
    model.generate = [](const FakeOnDeviceLanguageModel::SessionRecord&) { return QJsonObject{{"name", "Budget"}}; };
    EXPECT_EQ(test::llmErrorAs<DecodingError>(test::llmFailureOf(service.proposeTranscriptTitle(
                                                  "Name it.", "We met.", snapshot, std::nullopt, onDeviceModelId)))
                  .kind,
        DecodingError::Kind::keyNotFound);
}

// MARK: - Input longer than the context

namespace {

QString longMeetingSentences(int count)
{
    QStringList sentences;
    for (int i = 0; i < count; ++i)
        sentences << QStringLiteral("Sentence %1 tells fact %1.").arg(i);
    return sentences.join(u' ');
}

bool isCombiningPrompt(const QString& prompt)
{
    return prompt.contains(QStringLiteral("The input holds the answers to these instructions"));
}

// The text a call was given to work on: its message after the instructions, without the heading and the
// application line that come with a context.
QString envelopeText(const QString& prompt)
{
    QString message = prompt.mid(prompt.indexOf(QStringLiteral("</instructions>\n")) + 16);
    if (!message.startsWith(QStringLiteral("Text:\n")))
        return message;
    message = message.mid(6);
    const qsizetype application = message.lastIndexOf(QStringLiteral("\n\nApplication: "));
    return application < 0 ? message : message.left(application);
}

} // namespace

class OnDeviceLongInputFixture : public OnDeviceServiceFixture {
protected:
    void SetUp() override
    {
        model.statuses.insert(OnDeviceLanguageModelUseCase::general, onDeviceAvailable());
        model.statuses.insert(OnDeviceLanguageModelUseCase::contentTagging, onDeviceAvailable());
        model.contextTokenCount = 700;
    }
    // The prompts of the parts, in order: every prompt but the combining ones.
    QStringList partPrompts() const
    {
        QStringList prompts;
        for (const auto& session : model.sessions)
            for (qsizetype i = 0; i < session->prompts.size(); ++i)
                if (const QString whole = test::wholeOnDeviceCall(*session, i); !isCombiningPrompt(whole))
                    prompts << whole;
        return prompts;
    }
    int promptCount() const
    {
        int count = 0;
        for (const auto& session : model.sessions)
            count += int(session->prompts.size());
        return count;
    }
    const LLMProcessingContext mailContext{.applicationName = "Mail"};
};

TEST_F(OnDeviceLongInputFixture, ALongPromptIsAnsweredInPartsWhoseAnswersAreCombined)
{
    // A short prompt is one call, sent as it came.
    model.answer = [](const FakeOnDeviceLanguageModel::SessionRecord&) { return QStringLiteral("short"); };
    const QString shortPrompt = makePromptEnvelope("Summarise the meeting.", longMeetingSentences(3), mailContext);
    EXPECT_EQ(test::awaitWithin(service.process(shortPrompt, onDeviceModelId)), "short");
    ASSERT_EQ(model.sessions.size(), 1);
    ASSERT_EQ(model.sessions[0]->prompts.size(), 1);
    // Its instructions are the session's own, computed once for every call that gives them; the message is the
    // input without the envelope's markup, which the small model wrote back.
    EXPECT_TRUE(model.sessions[0]->instructions->startsWith(QStringLiteral("Summarise the meeting.\n\n")));
    EXPECT_EQ(model.sessions[0]->prompts[0], "Text:\n" + longMeetingSentences(3) + "\n\nApplication: Mail");
    model.sessions.clear();

    // Each part answers with the first fact it holds; the combining step with one line.
    QStringList combined;
    model.answer = [&combined](const FakeOnDeviceLanguageModel::SessionRecord& session) {
        const QString prompt = test::wholeOnDeviceCall(session);
        if (isCombiningPrompt(prompt)) {
            combined << envelopeText(prompt);
            return QStringLiteral("All facts.");
        }
        return QStringLiteral("Fact ") + envelopeText(prompt).section(u' ', 1, 1) + u'.';
    };
    const QString transcript = longMeetingSentences(200);
    const QString prompt = makePromptEnvelope("Summarise the meeting.", transcript, mailContext);
    EXPECT_EQ(test::awaitWithin(service.process(prompt, onDeviceModelId, ToolTask::summary)), "All facts.");

    const QStringList parts = partPrompts();
    ASSERT_GE(parts.size(), 3);
    EXPECT_EQ(promptCount(), parts.size() + 1);
    for (const QString& part : parts) {
        // The same instructions and context; a prompt and an answer as long as its piece fit the context.
        EXPECT_TRUE(part.startsWith("  <instructions>Summarise the meeting.\n\n")) << part.toStdString();
        // The context, then the request again: a small model given only the instructions, long before, wrote
        // about them instead of notes.
        EXPECT_TRUE(part.contains("\n\nApplication: Mail\n\nWrite the notes of the text above now"));
        EXPECT_LE(model.countTokens(part) + model.countTokens(envelopeText(part)), model.contextTokenCount);
    }
    for (int i = 0; i < 200; ++i) {
        const QString sentence = QStringLiteral("Sentence %1 tells fact %1.").arg(i);
        EXPECT_EQ(
            std::count_if(parts.begin(), parts.end(), [&](const QString& part) { return part.contains(sentence); }), 1)
            << sentence.toStdString();
    }
    // The combining step reads every part's answer, in order.
    ASSERT_EQ(combined.size(), 1);
    QStringList expected;
    for (const QString& part : parts)
        expected << QStringLiteral("Fact ") + envelopeText(part).section(u' ', 1, 1) + u'.';
    EXPECT_TRUE(combined[0].startsWith(expected.join("\n\n---\n\n") + "\n\nWrite the notes of the whole now"))
        << combined[0].toStdString();

    // Every part and the combining step get their instructions as the session's, none in the message.
    for (const auto& session : model.sessions) {
        ASSERT_TRUE(session->instructions.has_value());
        for (const QString& sent : session->prompts)
            EXPECT_FALSE(sent.contains("<instructions>")) << sent.toStdString();
    }
    EXPECT_TRUE(model.sessions.first()->instructions->startsWith(QStringLiteral("Summarise the meeting.\n\n")));
    EXPECT_TRUE(model.sessions.last()->instructions->startsWith(
        OnDeviceLanguageModelService::combiningInstructions(QStringLiteral("Summarise the meeting."))));
    // A summary's parts are background work that writes a few points each: asked for notes, not a copy, and
    // bounded well below the whole reply limit, which the small model filled copying its part.
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const auto& session = *model.sessions.at(i);
        EXPECT_TRUE(session.instructions->startsWith(
            OnDeviceLanguageModelService::partSummaryInstructions(QStringLiteral("Summarise the meeting."))));
        EXPECT_TRUE(session.requestOptions.isBackground);
        ASSERT_TRUE(session.requestOptions.maximumReplyTokens);
        EXPECT_LE(*session.requestOptions.maximumReplyTokens, 256);
    }
}

// Whether a long input's parts condense is what the caller asks for, never the instructions' words: a mode of the
// user's that speaks of a summary is followed as a rewrite, and notes worded otherwise are condensed. (A meeting's
// notes are read part by part as guided values.)
TEST_F(OnDeviceLongInputFixture, TheCallersTaskDecidesWhetherALongInputsPartsCondense)
{
    model.answer = [](const FakeOnDeviceLanguageModel::SessionRecord&) { return QStringLiteral("Noted."); };
    const struct {
        const char* instructions;
        ToolTask task;
        bool condenses;
    } cases[] = {
        {"Summarise the meeting.", ToolTask::text, false},
        {"Fix the spelling and keep the summary at the top as it is.", ToolTask::text, false},
        {"Boil it down for the board.", ToolTask::notes, true},
        {"Tell me what happened.", ToolTask::summary, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instructions);
        model.sessions.clear();
        test::awaitWithin(service.process(
            makePromptEnvelope(c.instructions, longMeetingSentences(200), std::nullopt), onDeviceModelId, c.task));
        ASSERT_GE(partPrompts().size(), 2);
        const auto& part = *model.sessions.first();
        EXPECT_EQ(part.instructions->startsWith(OnDeviceLanguageModelService::partSummaryInstructions(c.instructions)),
            c.condenses);
        EXPECT_EQ(part.requestOptions.maximumReplyTokens.has_value(), c.condenses);
    }
}

// A long input is counted on a pool thread, never the GUI thread that asked (its handlers stalled a frame for
// tens of milliseconds), and the counting gives the parts the GUI thread would have given.
TEST_F(OnDeviceLongInputFixture, ALongInputIsCountedOffTheGuiThreadIntoTheSameParts)
{
    QMutex guard;
    QSet<QThread*> countingThreads;
    std::atomic<int> notInBackground = 0;
    model.tokenCounter = [&](const QString& text) {
        {
            const QMutexLocker locked(&guard);
            countingThreads.insert(QThread::currentThread());
        }
        if (!isBackgroundPriority(currentThreadPriority()))
            ++notInBackground;
        return int((text.size() + 3) / 4);
    };
    model.answer = [](const FakeOnDeviceLanguageModel::SessionRecord& session) {
        return isCombiningPrompt(test::wholeOnDeviceCall(session)) ? QStringLiteral("All facts.")
                                                                   : QStringLiteral("Fact.");
    };
    model.snapshots = {"All", "All facts"};
    const QString prompt = makePromptEnvelope("Summarise the meeting.", longMeetingSentences(400), mailContext);
    EXPECT_EQ(test::awaitWithin(service.process(prompt, onDeviceModelId, ToolTask::summary)), "All facts.");
    auto stream = service.stream(prompt, onDeviceModelId, ToolTask::summary);
    EXPECT_EQ(test::readAllDeltas(stream).error, nullptr);
    {
        const QMutexLocker locked(&guard);
        EXPECT_FALSE(countingThreads.isEmpty());
        EXPECT_FALSE(countingThreads.contains(QThread::currentThread()));
    }
    // The parts' counts ran below the window's priority, as the model's threads do.
    EXPECT_EQ(notInBackground.load(), 0);
    // The parts as planned here, counted on this thread.
    const auto plan = service.planLongPrompt(prompt, ToolTask::summary);
    ASSERT_TRUE(plan);
    const QStringList parts = partPrompts();
    ASSERT_EQ(parts.size(), 2 * plan->pieces.size());
    for (qsizetype i = 0; i < plan->pieces.size(); ++i) {
        EXPECT_TRUE(parts.at(i).contains("Text:\n" + plan->pieces.at(i) + "\n\nApplication: Mail"));
        EXPECT_EQ(parts.at(i), parts.at(i + plan->pieces.size()));
    }
}

// A long input is counted piece by piece on a pool thread; a consumer that goes away meanwhile stops the counting
// at the next piece instead of leaving it to read the whole input.
TEST_F(OnDeviceLongInputFixture, AStreamDroppedWhileItsLongInputIsCountedStopsTheCounting)
{
    QThread* const testThread = QThread::currentThread();
    QSemaphore counting;
    QSemaphore dropped;
    std::atomic<bool> held = false;
    std::atomic<bool> consumerGone = false;
    std::atomic<int> countedAfterwards = 0;
    model.tokenCounter = [&](const QString& text) {
        // The first count on the pool waits there until the consumer has gone.
        if (QThread::currentThread() != testThread && !held.exchange(true)) {
            counting.release();
            dropped.acquire();
        }
        if (consumerGone)
            ++countedAfterwards;
        return int((text.size() + 3) / 4);
    };
    model.answer = [](const auto&) { return QStringLiteral("Fact."); };
    const QString prompt = makePromptEnvelope("Summarise the meeting.", longMeetingSentences(400), mailContext);
    {
        auto stream = service.stream(prompt, onDeviceModelId, ToolTask::summary);
        ASSERT_TRUE(test::waitUntil([&] { return counting.tryAcquire(); }));
    }
    consumerGone = true;
    dropped.release();
    OnDeviceLanguageModelService::countingPool().waitForDone();
    // The stream's producer takes the counting's end on this thread, and ends there.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_LE(countedAfterwards.load(), 1) << "the count in hand ends; no further piece is counted";
    EXPECT_EQ(promptCount(), 0);
}

TEST_F(OnDeviceLongInputFixture, AnswersTooLongToCombineAtOnceAreCombinedInRounds)
{
    // Each part's answer is about a third of its piece: condensed, but too much to combine in one call.
    int combining = 0;
    model.answer = [&combining](const FakeOnDeviceLanguageModel::SessionRecord& session) {
        const QString prompt = test::wholeOnDeviceCall(session);
        if (isCombiningPrompt(prompt)) {
            ++combining;
            return QStringLiteral("Combined %1.").arg(combining);
        }
        const QString piece = envelopeText(prompt);
        return piece.left(piece.size() / 3);
    };
    const QString prompt = makePromptEnvelope("Summarise the meeting.", longMeetingSentences(400), std::nullopt);
    const QString answer = test::awaitWithin(service.process(prompt, onDeviceModelId, ToolTask::summary));
    EXPECT_GE(combining, 3) << "a round of groups, then the last step";
    EXPECT_EQ(answer, QStringLiteral("Combined %1.").arg(combining));
    for (const auto& session : model.sessions)
        for (qsizetype i = 0; i < session->prompts.size(); ++i) {
            const QString sent = test::wholeOnDeviceCall(*session, i);
            EXPECT_LE(model.countTokens(sent) + model.countTokens(envelopeText(sent)), model.contextTokenCount);
        }
}

TEST_F(OnDeviceLongInputFixture, PartsThatKeepTheirLengthAreJoinedInOrder)
{
    // A rewrite answers each piece with the piece itself: the parts together are the answer, with no
    // combining step.
    model.answer = [](const FakeOnDeviceLanguageModel::SessionRecord& session) {
        return envelopeText(test::wholeOnDeviceCall(session)).toUpper();
    };
    const QString transcript = longMeetingSentences(150);
    const QString answer = test::awaitWithin(
        service.process(makePromptEnvelope("Make it loud.", transcript, std::nullopt), onDeviceModelId));
    EXPECT_EQ(answer.simplified(), transcript.toUpper());
    EXPECT_EQ(promptCount(), partPrompts().size());
    // A rewrite's parts keep the whole reply limit and their instructions as given.
    for (const auto& session : model.sessions) {
        EXPECT_TRUE(session->requestOptions.isBackground);
        EXPECT_EQ(session->requestOptions.maximumReplyTokens, std::nullopt);
        EXPECT_TRUE(session->instructions->startsWith(QStringLiteral("Make it loud.\n\nThe user's message")));
    }
    EXPECT_GE(partPrompts().size(), 2);
}

TEST_F(OnDeviceLongInputFixture, ALongStreamAnswersThePartsThenStreamsTheLastStep)
{
    model.answer = [](const FakeOnDeviceLanguageModel::SessionRecord&) { return QStringLiteral("Part."); };
    model.snapshots = {"All", "All facts"};
    auto stream = service.stream(
        makePromptEnvelope("Summarise.", longMeetingSentences(200), std::nullopt), onDeviceModelId, ToolTask::summary);
    const test::ReadDeltas read = test::readAllDeltas(stream);
    EXPECT_EQ(read.error, nullptr);
    ASSERT_EQ(read.deltas.size(), 2);
    EXPECT_EQ(read.deltas[0].content, "All");
    EXPECT_EQ(read.deltas[1].content, " facts");
    // The streamed session got the combining prompt over every part's answer.
    const QString streamed = test::wholeOnDeviceCall(*model.sessions.last());
    ASSERT_TRUE(isCombiningPrompt(streamed));
    EXPECT_EQ(envelopeText(streamed).count(QStringLiteral("Part.")), partPrompts().size());
}

// The notes of the whole are bounded as a combining round is: a model that would write on stops there, whether the
// notes are asked whole or streamed. A rewrite's last step keeps the model's own limit.
TEST_F(OnDeviceLongInputFixture, ALongSummarysLastStepEndsWithinTheCombiningBound)
{
    constexpr int combinedBound = 448;
    model.answer = [](const FakeOnDeviceLanguageModel::SessionRecord& session) {
        if (!isCombiningPrompt(test::wholeOnDeviceCall(session)))
            return QStringLiteral("Fact.");
        // Four characters a token: it writes to its reply limit, or on and on.
        return QStringLiteral("fact").repeated(session.requestOptions.maximumReplyTokens.value_or(5000));
    };
    const QString prompt = makePromptEnvelope("Summarise the meeting.", longMeetingSentences(200), std::nullopt);
    const QString notes = test::awaitWithin(service.process(prompt, onDeviceModelId, ToolTask::summary));
    ASSERT_TRUE(isCombiningPrompt(test::wholeOnDeviceCall(*model.sessions.last())));
    EXPECT_GT(model.countTokens(notes), 0);
    EXPECT_LE(model.countTokens(notes), combinedBound);

    model.sessions.clear();
    model.snapshots = {"All", "All facts"};
    auto stream = service.stream(prompt, onDeviceModelId, ToolTask::summary);
    EXPECT_EQ(test::readAllDeltas(stream).error, nullptr);
    ASSERT_TRUE(isCombiningPrompt(test::wholeOnDeviceCall(*model.sessions.last())));
    EXPECT_EQ(model.sessions.last()->requestOptions.maximumReplyTokens, combinedBound);
}

TEST_F(OnDeviceLongInputFixture, SegmentsThatCarryTheTextAreTheOnlyInputOfTheParts)
{
    // Meeting notes give the transcript twice: as text, and as segments with who said what.
    QStringList turns;
    for (int i = 0; i < 120; ++i)
        turns << QStringLiteral("%1: Sentence %2 tells fact %2.").arg(i % 2 ? "Bo" : "Ana").arg(i);
    const LLMProcessingContext context{.diarizedSegmentsText = turns.join("\n\n")};
    // Room for a part's instructions and its guided value beside a part.
    model.contextTokenCount = 1600;
    model.generate = [](const FakeOnDeviceLanguageModel::SessionRecord&) {
        return QJsonObject{{QStringLiteral("overview"), QStringLiteral("Noted.")}};
    };
    test::awaitWithin(service.process(makePromptEnvelope("Write meeting notes.", longMeetingSentences(120), context),
        onDeviceModelId, ToolTask::meetingNotes));
    const QStringList parts = partPrompts();
    ASSERT_GE(parts.size(), 2);
    for (int i = 0; i < 120; ++i) {
        const QString sentence = QStringLiteral("Sentence %1 tells fact %1.").arg(i);
        int seen = 0;
        for (const QString& part : parts)
            seen += int(part.count(sentence));
        EXPECT_EQ(seen, 1) << sentence.toStdString();
    }
    for (const QString& part : parts)
        EXPECT_FALSE(part.contains("<diarized_segments>"));
    EXPECT_TRUE(parts.first().contains("Ana: Sentence 0"));
}

TEST_F(OnDeviceServiceFixture, NotesWhoseSegmentsCarryTheTextReadTheTranscriptOnceWithoutItsTimes)
{
    model.statuses.insert(OnDeviceLanguageModelUseCase::general, onDeviceAvailable());
    model.generate = [](const FakeOnDeviceLanguageModel::SessionRecord&) {
        return QJsonObject{{QStringLiteral("overview"), QStringLiteral("The team ships on Friday.")}};
    };
    const QString text = "We ship on Friday. Bo writes the notes.";
    const QString segments = "[00:00 - 00:02] Speaker 1:\nWe ship on Friday.\n\n[00:02 - 00:04] Speaker 2:\nBo writes "
                             "the notes.";
    const LLMProcessingContext recording{.applicationName = "Zoom", .diarizedSegmentsText = segments};
    EXPECT_EQ(test::awaitWithin(service.process(makePromptEnvelope("Write meeting notes.", text, recording),
                  onDeviceModelId, ToolTask::meetingNotes)),
        "## Summary\n\nThe team ships on Friday.");
    EXPECT_EQ(model.sessions.last()->prompts.last().toStdString(),
        "Transcript part:\nSpeaker 1:\nWe ship on Friday.\n\nSpeaker 2:\nBo writes the notes.");
    ASSERT_TRUE(model.sessions.last()->schema);
    EXPECT_EQ(model.sessions.last()->schema->name, QStringLiteral("MeetingNotesPart"));
    // Background work that gives way to what someone waits for, its value bounded.
    EXPECT_TRUE(model.sessions.last()->requestOptions.isBackground);
    EXPECT_TRUE(model.sessions.last()->requestOptions.maximumReplyTokens.has_value());

    // Segments of another recognition are more than the text: both stay. Streamed, the notes come whole.
    const LLMProcessingContext other{.diarizedSegmentsText = "[00:00 - 00:04] Speaker 1:\nSomething else entirely."};
    auto stream = service.stream(
        makePromptEnvelope("Write meeting notes.", text, other), onDeviceModelId, ToolTask::meetingNotes);
    const test::ReadDeltas read = test::readAllDeltas(stream);
    ASSERT_FALSE(read.error);
    ASSERT_EQ(read.deltas.size(), 1);
    EXPECT_EQ(read.deltas[0].content, "## Summary\n\nThe team ships on Friday.");
    EXPECT_EQ(model.sessions.last()->prompts.last().toStdString(),
        "Transcript part:\nSpeaker 1:\nSomething else entirely.\n\n" + text.toStdString());
}

TEST_F(OnDeviceServiceFixture, AnActionItemsOwnerIsOneOfTheNamesTheTranscriptSays)
{
    model.statuses.insert(OnDeviceLanguageModelUseCase::general, onDeviceAvailable());
    model.generate = [](const FakeOnDeviceLanguageModel::SessionRecord&) {
        return QJsonObject{{QStringLiteral("overview"), QStringLiteral("The slides are due.")}};
    };
    test::awaitWithin(service.process(makePromptEnvelope("Write meeting notes.",
                                          "Speaker 1: Thanks, Priya. Can Li Wei send the slides to Ana?", std::nullopt),
        onDeviceModelId, ToolTask::meetingNotes));
    ASSERT_EQ(model.sessions.size(), 1);
    const auto& schema = *model.sessions.last()->schema;
    const auto actions = std::find_if(schema.properties.begin(), schema.properties.end(),
        [](const auto& property) { return property.name == u"actionItems"; });
    ASSERT_NE(actions, schema.properties.end());
    const auto& fields = actions->items->properties;
    const auto owner
        = std::find_if(fields.begin(), fields.end(), [](const auto& field) { return field.name == u"owner"; });
    ASSERT_NE(owner, fields.end());
    EXPECT_EQ(owner->choices,
        (QStringList{QString(), QStringLiteral("Priya"), QStringLiteral("Li"), QStringLiteral("Wei"),
            QStringLiteral("Ana"), QStringLiteral("Li Wei")}));
}

TEST_F(OnDeviceServiceFixture, ALinksSummaryIsReadAsGuidedNotesOfATextAndTheSummarizeToolIsNot)
{
    model.statuses.insert(OnDeviceLanguageModelUseCase::general, onDeviceAvailable());
    model.generate = [](const FakeOnDeviceLanguageModel::SessionRecord&) {
        return QJsonObject{{QStringLiteral("overview"), QStringLiteral("Tides follow the moon.")},
            {QStringLiteral("points"),
                QJsonArray{QJsonObject{{QStringLiteral("point"), QStringLiteral("Spring tides come twice a month")}},
                    QJsonObject{{QStringLiteral("point"), QStringLiteral("Neap tides reach 40 cm in May")}}}}};
    };
    model.answer = [](const FakeOnDeviceLanguageModel::SessionRecord&) { return QStringLiteral("Free text."); };
    const QString article
        = "Tides follow the moon. Spring tides come twice a month, when the sun and the moon line up.";
    const QString instructions = "Summarize the text. Target length: around 600 characters.\nReturn only the summary.";
    const QString prompt = makePromptEnvelope(
        instructions, article, LLMProcessingContext{.selectedText = "Title: Tides\nURL: https://example.org/tides"});
    // Under the default headings, with what the article does not say (a figure, a month) dropped.
    const std::string notes = "## Summary\n\nTides follow the moon.\n\n- Spring tides come twice a month";
    EXPECT_EQ(
        test::awaitWithin(service.process(prompt, onDeviceModelId, ToolTask::sourceSummary)).toStdString(), notes);
    auto stream = service.stream(prompt, onDeviceModelId, ToolTask::sourceSummary);
    const test::ReadDeltas read = test::readAllDeltas(stream);
    ASSERT_FALSE(read.error);
    ASSERT_EQ(read.deltas.size(), 1);
    EXPECT_EQ(read.deltas[0].content.toStdString(), notes);
    // The conversation the model is given: the notes' instructions for a text, the article as the part's data.
    ASSERT_EQ(model.sessions.size(), 2);
    for (const auto& session : model.sessions) {
        ASSERT_TRUE(session->schema);
        EXPECT_EQ(session->schema->name, QStringLiteral("MeetingNotesPart"));
        const QString system = session->instructions.value_or(QString());
        EXPECT_TRUE(system.startsWith("You take notes of one part of a text")) << system.toStdString();
        EXPECT_FALSE(system.contains("meeting")) << system.toStdString();
        EXPECT_FALSE(system.contains("speaker labels")) << system.toStdString();
        EXPECT_EQ(session->prompts, QStringList{"Text part:\n" + article});
    }

    // The Summarize writing tool on a selection stays a free answer.
    model.sessions.clear();
    EXPECT_EQ(test::awaitWithin(service.process(makePromptEnvelope("Summarise the text.", article, std::nullopt),
                  onDeviceModelId, ToolTask::summary)),
        "Free text.");
    ASSERT_FALSE(model.sessions.isEmpty());
    EXPECT_FALSE(model.sessions.last()->schema);
}

TEST_F(OnDeviceServiceFixture, NotesThatCopyTheTranscriptOrSayOneThingInEveryItemAreAskedAgainAndMended)
{
    model.statuses.insert(OnDeviceLanguageModelUseCase::general, onDeviceAvailable());
    const QString transcript = "Speaker 1: We looked at the crash reports from the beta and the sync engine still "
                               "fails on older phones every single day of the week. Speaker 2: Marcus will merge "
                               "the fix by Friday. Speaker 3: The plots cost 40 dollars, and the shed gets a new lock.";
    const QString copied = "We looked at the crash reports from the beta and the sync engine still fails on older "
                           "phones every single day";
    const auto points = [](const QStringList& texts) {
        QJsonArray list;
        for (const QString& text : texts)
            list.append(QJsonObject{{QStringLiteral("point"), text}});
        return list;
    };
    // A small model writes one sentence as every item.
    const QJsonArray repeating = points({"The team discussed the garden plots.", "The team discussed the garden plots.",
        "The team discussed the plots of the garden.", "The plots cost 40 dollars."});
    struct Case {
        const char* name;
        QList<QJsonArray> answers; // the points of each ask, in turn
        qsizetype asks;
        std::optional<QString> notes; // none: the notes fail
        const char* note = "copied its sentences"; // what the second ask says was wrong
    };
    const Case cases[] = {
        {"asked again, written in its own words", {points({copied}), points({"Sync crashes on older phones"})}, 2,
            "## Summary\n\n- Sync crashes on older phones"},
        {"still copying: the copy is dropped, the rest kept",
            {points({copied}), points({copied, "Marcus merges the fix by Friday"})}, 2,
            "## Summary\n\n- Marcus merges the fix by Friday"},
        {"nothing but copies", {points({copied}), points({copied})}, 2, std::nullopt},
        {"its own words at once", {points({"Sync crashes on older phones"})}, 1,
            "## Summary\n\n- Sync crashes on older phones"},
        {"repeats, asked again: distinct items",
            {repeating, points({"The plots cost 40 dollars.", "The shed gets a new lock."})}, 2,
            "## Summary\n\n- The plots cost 40 dollars.\n- The shed gets a new lock.",
            "said one thing in several items"},
        // The answer with more distinct items is kept, each once.
        {"repeats, and fewer distinct items the second time",
            {repeating, points({"The plots cost 40 dollars.", "The plots cost 40 dollars."})}, 2,
            "## Summary\n\n- The team discussed the garden plots.\n- The plots cost 40 dollars.",
            "said one thing in several items"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.sessions.clear();
        model.generate = [&](const FakeOnDeviceLanguageModel::SessionRecord&) {
            const qsizetype ask = std::min(model.sessions.size(), c.answers.size()) - 1;
            return QJsonObject{{QStringLiteral("points"), c.answers[ask]}};
        };
        QCoro::Task<QString> noting
            = service.process(makePromptEnvelope("Write meeting notes.", transcript, std::nullopt), onDeviceModelId,
                ToolTask::meetingNotes);
        if (c.notes) {
            EXPECT_EQ(test::awaitWithin(std::move(noting)), *c.notes);
        } else {
            EXPECT_EQ(test::llmErrorAs<LLMError>(test::llmFailureOf(std::move(noting))).kind,
                LLMError::Kind::invalidResponse);
        }
        ASSERT_EQ(model.sessions.size(), c.asks);
        if (c.asks > 1)
            EXPECT_TRUE(model.sessions.last()->prompts.last().contains(c.note));
    }
}

TEST_F(OnDeviceLongInputFixture, ATranscriptThatFitsIsReadInOnePartWithRoomForItsNotes)
{
    model.generate = [](const FakeOnDeviceLanguageModel::SessionRecord&) {
        return QJsonObject{{QStringLiteral("overview"), QStringLiteral("Noted.")}};
    };
    // Some 2,200 tokens of transcript in a context of 4,096: more than half the room a part has, so that it was
    // read in two halves, whose notes lost what only the whole said.
    model.contextTokenCount = 4096;
    const QString transcript = longMeetingSentences(300);
    ASSERT_GT(model.countTokens(transcript), 2000);
    test::awaitWithin(service.process(
        makePromptEnvelope("Write meeting notes.", transcript, std::nullopt), onDeviceModelId, ToolTask::meetingNotes));
    ASSERT_EQ(model.sessions.size(), 1);
    EXPECT_TRUE(model.sessions[0]->prompts[0].endsWith(transcript));
    // Its notes have a third of its tokens.
    EXPECT_EQ(model.sessions[0]->requestOptions.maximumReplyTokens,
        ondevicenotes::notesReplyTokens(model.countTokens(transcript), 4096));
    EXPECT_GT(*model.sessions[0]->requestOptions.maximumReplyTokens, ondevicenotes::leastNotesReplyTokens);

    // Longer than a part: parts about equally long, each with the notes it needs.
    model.sessions.clear();
    const QString longer = longMeetingSentences(600);
    test::awaitWithin(service.process(
        makePromptEnvelope("Write meeting notes.", longer, std::nullopt), onDeviceModelId, ToolTask::meetingNotes));
    ASSERT_EQ(model.sessions.size(), 2);
    for (const auto& session : model.sessions)
        EXPECT_LE(model.countTokens(session->instructions.value_or(QString())) + model.countTokens(session->prompts[0])
                + *session->requestOptions.maximumReplyTokens,
            4096);
}

TEST_F(OnDeviceLongInputFixture, WhatCannotFitEvenInPartsIsTooLongBeforeAnyCall)
{
    model.answer = [](const FakeOnDeviceLanguageModel::SessionRecord&) { return QStringLiteral("x"); };
    struct Case {
        const char* name;
        QString prompt;
    };
    const Case cases[] = {
        {"instructions alone", makePromptEnvelope(QString(3000, u'i'), "Short text.", std::nullopt)},
        {"context alone",
            makePromptEnvelope("Do it.", "Short text.", LLMProcessingContext{.clipboardText = QString(2400, u'c')})},
        {"one word longer than a part",
            makePromptEnvelope("Do it.", "Some words " + QString(1400, u'w'), std::nullopt)},
        {"not an envelope", longMeetingSentences(200)},
    };
    for (const Case& c : cases) {
        model.sessions.clear();
        EXPECT_EQ(test::llmErrorAs<LLMError>(test::llmFailureOf(service.process(c.prompt, onDeviceModelId))).kind,
            LLMError::Kind::contextTooLong)
            << c.name;
        auto stream = service.stream(c.prompt, onDeviceModelId);
        const test::ReadDeltas read = test::readAllDeltas(stream);
        EXPECT_TRUE(read.deltas.isEmpty()) << c.name;
        EXPECT_EQ(test::llmErrorAs<LLMError>(read.error).kind, LLMError::Kind::contextTooLong) << c.name;
        EXPECT_EQ(promptCount(), 0) << c.name;
    }
}

TEST_F(OnDeviceLongInputFixture, AModelThatFindsAPartTooLongFailsTheWholeAsTooLong)
{
    // The counts are an estimate: when the model still finds a part past its context, the request says so.
    int calls = 0;
    model.answer = [&calls](const FakeOnDeviceLanguageModel::SessionRecord&) -> QString {
        if (++calls == 2)
            throw OnDeviceContextWindowExceededError();
        return QStringLiteral("Part.");
    };
    const QString prompt = makePromptEnvelope("Summarise.", longMeetingSentences(200), std::nullopt);
    EXPECT_EQ(test::llmErrorAs<LLMError>(test::llmFailureOf(service.process(prompt, onDeviceModelId))).kind,
        LLMError::Kind::contextTooLong);
    EXPECT_EQ(calls, 2) << "no part is asked after the failure";
}

TEST_F(OnDeviceLongInputFixture, ALongTranscriptsTitleReadsAnExcerptWithinItsReadingBudget)
{
    model.contextTokenCount = 4096;
    model.generate = [](const auto&) { return QJsonObject{{"title", "Robotics Budget"}}; };
    QStringList sentences{"Welcome to the robotics budget review."};
    for (int i = 0; i < 400; ++i)
        sentences << QStringLiteral("We went over point %1 of the robotics budget.").arg(i);
    const QString text = sentences.join(u' ');
    ASSERT_GT(model.countTokens(text), 3000);
    EXPECT_EQ(
        test::awaitWithin(service.proposeTranscriptTitle("Name it.", text, snapshot, std::nullopt, onDeviceModelId)),
        "Robotics Budget");
    const QString prompt = model.sessions.last()->prompts.last();
    // Read soon even though the context could hold more: the title's reading budget.
    EXPECT_LE(model.countTokens(prompt), 768);
    EXPECT_TRUE(prompt.startsWith("Transcript text:\nWelcome to the robotics budget review.")) << prompt.toStdString();
    EXPECT_TRUE(prompt.contains(QStringLiteral("\n\u2026")));

    // Instructions that leave no room to read anything are too long.
    model.contextTokenCount = 300;
    EXPECT_EQ(test::llmErrorAs<LLMError>(test::llmFailureOf(service.proposeTranscriptTitle(
                                             QString(800, u'n'), text, snapshot, std::nullopt, onDeviceModelId)))
                  .kind,
        LLMError::Kind::contextTooLong);
}

TEST_F(OnDeviceLongInputFixture, LongSegmentsGiveTheSpeakerTaskTheNamesEvidenceAndToolsThatFit)
{
    model.contextTokenCount = 1200;
    QStringList lines;
    for (int i = 0; i < 150; ++i) {
        lines << QStringLiteral("[speaker_%1] We talked about item %2 and it was fine.").arg(i % 2).arg(i);
        if (i == 100)
            lines << "[speaker_1] Sorry, I'm Carla, I should have said.";
    }
    const TranscriptPostProcessingSnapshot longSnapshot{
        true, lines.join(u'\n'), {{"speaker_0", "Speaker 1"}, {"speaker_1", "Speaker 2"}}};
    QStringList toolOutputs;
    model.generate = [&toolOutputs](const FakeOnDeviceLanguageModel::SessionRecord& session) {
        for (const OnDeviceModelTool& tool : session.tools)
            toolOutputs << tool.call();
        return QJsonObject{{"assignments", QJsonArray{}}};
    };
    test::awaitWithin(service.proposeSpeakerAssignments(
        "Map them.", longMeetingSentences(150), longSnapshot, std::nullopt, onDeviceModelId));
    const auto& session = *model.sessions.last();
    const QString prompt = test::wholeOnDeviceCall(session);
    ASSERT_EQ(toolOutputs.size(), 2);
    EXPECT_TRUE(prompt.contains("[speaker_1] Sorry, I'm Carla, I should have said.")) << prompt.toStdString();
    EXPECT_TRUE(toolOutputs[1].contains("[speaker_1] Sorry, I'm Carla, I should have said."));
    EXPECT_TRUE(prompt.contains(toolOutputs[1])) << "the segments tool gives the excerpt the prompt holds";
    EXPECT_FALSE(prompt.contains("Sentence 0 tells")) << "the plain text is left to the segments";
    int used = model.countTokens(prompt) + model.countTokens(*session.instructions);
    for (const QString& output : toolOutputs)
        used += model.countTokens(output);
    EXPECT_LE(used, model.contextTokenCount);

    // A short transcript keeps the prompt and tools as they were.
    test::awaitWithin(
        service.proposeSpeakerAssignments("Map them.", "I'm Ana", snapshot, std::nullopt, onDeviceModelId));
    EXPECT_EQ(model.sessions.last()->prompts.last(), "\nDiarized segments:\n[speaker_0] I'm Ana" + saidNames("Ana"));
}

/*
 * Runs the regeneration of a stored transcript's summary against a scripted language model and
 * checks both the shown result and the database file. A run goes from SummaryRegeneration through
 * URLSummarizationService to the fixture's stream or whole answer, and back into a
 * SummarizationResult and the Transcript. The fixture records the changes a panel would see, and
 * reads the stored transcript over a second connection so that unsaved changes cannot pass for
 * saved ones. Answers must be scripted before a run starts, and the run awaited before its outcome
 * is checked.
 */
#include "writing/SummaryRegeneration.h"

#include "AsyncStream.h"
#include "AwaitWithin.h"
#include "TestSupport.h"
#include "TransportError.h"
#include "intake/SummarizerMode.h"
#include "languagemodels/LLMError.h"
#include "languagemodels/LLMProviding.h"
#include "schema/AppSchema6.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "shell/AppState.h"
#include "store/ModelContainer.h"
#include "store/StoreDatabase.h"
#include "tools/ToolDefinition.h"
#include "transcripts/Transcript.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

using RegenerationDelta = ChatCompletionStreamDelta;

// A stored link transcript, a summary shown for it, and a language model whose stream the test feeds.
struct SummaryRegenerationFixture {
    // Declared first so that the directory outlives both containers that have the store file in it
    // open.
    test::TempDir dir;
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    QString storePath = dir.filePath(QStringLiteral("store.sqlite"));
    std::unique_ptr<store::ModelContainer> container
        = std::make_unique<store::ModelContainer>(AppSchema6::versioned(), store::ModelConfiguration::file(storePath));
    // Refers into container, so it is valid just as long as that container is.
    store::ModelContext& context = container->mainContext();
    // Fixed, so that processedAt can be compared exactly.
    QDateTime now = QDateTime(QDate(2026, 5, 6), QTime(7, 8), Qt::UTC);

    // The model's answer: pieces, then an end or a failure; `holding` keeps the stream open for the test.
    QStringList pieces;
    // Null means a normal end. It has no effect while holding is set, since that branch is taken
    // first.
    std::exception_ptr endsWith = nullptr;
    bool holding = false;
    // Filled when a held stream is created; the test finishes it through this copy to let the run
    // end.
    std::optional<AsyncStream<RegenerationDelta>::Continuation> open;
    // Tells two absences apart: a context without selected text is recorded as nullopt, a call
    // without any context as "(no context)".
    QList<std::optional<QString>> selectedTexts;
    QStringList texts;

    URLSummarizationService summaries{{.settings = settings,
        .processTextStream = [this](QString text, URLSummarizationService::Tool tool,
                                 std::optional<LLMProcessingContext> llm) -> QCoro::Task<LLMProcessingStream> {
            texts.append(text);
            selectedTexts.append(llm ? llm->selectedText : std::optional<QString>(QStringLiteral("(no context)")));
            // The pieces are put into the stream before the reader has it, so they wait there and
            // are read in order once the run consumes it.
            auto [stream, continuation] = AsyncStream<RegenerationDelta>::makeStream();
            for (const QString& piece : std::as_const(pieces))
                continuation.yield(RegenerationDelta{.content = piece});
            if (holding)
                open = continuation;
            else if (endsWith)
                continuation.finish(endsWith);
            else
                continuation.finish();
            // The prompt is the one of the tool passed in, which lets a test see from the stored
            // transcript which summary length was used.
            co_return LLMProcessingStream{
                .stream = std::move(stream), .prompt = tool->prompt(), .modelId = QStringLiteral("stream-model")};
        },
        .processText = [](QString, URLSummarizationService::Tool,
                           std::optional<LLMProcessingContext>) -> QCoro::Task<LLMProcessingResult> {
            // The answer for a model that cannot stream. Its surrounding spaces show where
            // trimming happens, and its own model id shows which of the two paths supplied the
            // result.
            co_return LLMProcessingResult{.processedText = QStringLiteral(" Whole summary "),
                .llmDurationMs = 42,
                .prompt = QStringLiteral("whole prompt"),
                .modelId = QStringLiteral("plain-model")};
        },
        .transcribeAudio = {},
        .clock = [this] { return now; }}};

    // Resummarizing is forwarded to the real service, so a test covers the two classes together
    // and replaces just the language model.
    SummaryRegeneration regeneration{{.context = context,
        .resummarize = [this](std::shared_ptr<Transcript> transcript, store::ModelContext& ctx,
                           SummaryRegeneration::UpdateHandler onUpdate) {
            return summaries.resummarize(std::move(transcript), ctx, std::move(onUpdate));
        }}};

    // Calls stored() during construction, which uses settings and context; both have to be
    // declared above it.
    std::shared_ptr<Transcript> transcript = stored();
    SummarizationResult result{QUuid::createUuid()};
    // What the panel saw: each change of the shown summary, " (final)" marking a finished one.
    QStringList shown;

    // The starting values are set before the connection is made, so they do not appear in shown.
    // The first entry comes from the run itself.
    SummaryRegenerationFixture()
    {
        result.setSummary(QStringLiteral("Old summary"));
        result.setIsSummaryFinal(true);
        result.setTranscriptId(transcript->id());
        QObject::connect(&result, &SummarizationResult::changed, [this] {
            // For a streamed " Part ", the finished text "Part" is first added as an entry of its
            // own, then the final mark turns that entry into "Part (final)". Repeated signals with
            // nothing new to show add no entry.
            const QString entry = result.summary() + (result.isSummaryFinal() ? QStringLiteral(" (final)") : QString());
            // The text and the mark are set one after the other: a text finished at once counts as one change.
            if (!shown.isEmpty() && result.isSummaryFinal() && shown.last() == result.summary())
                shown.last() = entry;
            else if (shown.isEmpty() || shown.last() != entry)
                shown.append(entry);
        });
    }

    // The text mixes a double space, a newline and U+2028, with spaces at both ends, to test the
    // word count and to show that the text is stored unchanged.
    std::shared_ptr<Transcript> stored()
    {
        auto made = Transcript::make({.audioRecording = nullptr,
                                         .transcriptionMode = nullptr,
                                         .text = QStringLiteral(" one  two\nthree\u2028four "),
                                         .processedText = QStringLiteral("Old summary")},
            settings);
        made->setName(QStringLiteral("Launch talk"));
        made->setContextSelectedText(QStringLiteral("Title: Launch talk"));
        made->setLlmModelId(QStringLiteral("old-model"));
        context.insert(made);
        // Saved at once, because the second connection in reread() sees committed data alone.
        context.save();
        return made;
    }

    void awaitRun() { test::awaitWithin(regeneration.takeRun(transcript->id())); }

    // The transcript as the file holds it, read afresh over another connection.
    std::shared_ptr<Transcript> reread()
    {
        // Kept in a member so that the context behind the returned transcript stays alive after
        // the return. A further call replaces it with a new container.
        otherContainer = std::make_unique<store::ModelContainer>(
            AppSchema6::versioned(), store::ModelConfiguration::file(storePath));
        const auto found = otherContainer->mainContext().fetch(
            store::FetchDescriptor<Transcript>{Transcript::idKey == transcript->id(), {}, 1});
        return found.isEmpty() ? nullptr : found.first();
    }
    std::unique_ptr<store::ModelContainer> otherContainer;
};

// Builds the expected failure text from the same prefix and description functions, so the cases
// check how they are combined and not the wording.
QString regenerationFailureText(const std::exception_ptr& error)
{
    return SummaryRegeneration::failurePrefix() + describeError(error);
}

} // namespace

TEST(SummaryRegenerationTest, TheShownSummaryIsClearedThenStreamsInAndTheOutcomeIsStored)
{
    SummaryRegenerationFixture f;
    // Changed after the transcript was stored, so the prompt checked below must come from the
    // setting at the time of the run.
    f.settings.setValue(SettingsKeys::summarizerSummaryLength, SummarizerSummaryLength(SummarizerSummaryLength::long_));
    // An open stream keeps the run going, which makes the state in the middle of it observable.
    f.holding = true;
    f.pieces = {QStringLiteral("New "), QStringLiteral("summary\n")};
    QSignalSpy finished(&f.regeneration, &SummaryRegeneration::finished);

    ASSERT_TRUE(f.regeneration.summarizeStoredTranscript(&f.result));
    EXPECT_TRUE(f.regeneration.isResummarizing(&f.result));
    EXPECT_EQ(f.regeneration.runningTranscriptIds(), QStringList{f.transcript->id().toString(QUuid::WithoutBraces)});
    // The refusal applies to the transcript, not to the way it is named: with a run active, the
    // result and the bare id are both turned down.
    EXPECT_FALSE(f.regeneration.summarizeStoredTranscript(&f.result)) << "one run at a time";
    EXPECT_FALSE(f.regeneration.summarizeTranscript(f.transcript->id().toString(QUuid::WithoutBraces)));
    // While streaming, the text is shown as it arrives, trailing newline included; trimming waits
    // for the end.
    ASSERT_TRUE(test::waitUntil([&] { return f.result.summary() == QStringLiteral("New summary\n"); }));
    EXPECT_FALSE(f.result.isSummaryFinal());
    f.open->finish();
    f.awaitRun();

    // The first entry has the old text without the final mark: the mark is removed before the text
    // is cleared, so the panel passes through both states.
    EXPECT_EQ(f.shown,
        (QStringList{QStringLiteral("Old summary"), QString(), QStringLiteral("New "), QStringLiteral("New summary\n"),
            QStringLiteral("New summary (final)")}));
    EXPECT_EQ(f.result.transcriptWordCount(), 4) << "runs of non-separators, U+2028 one of them";
    EXPECT_FALSE(f.regeneration.isResummarizing(&f.result));
    ASSERT_EQ(finished.size(), 1);
    // The second argument of finished tells whether the run produced a summary.
    EXPECT_TRUE(finished[0][1].toBool());
    // The stored text alone is summarized, with the captured source as its context, by the length of now.
    EXPECT_EQ(f.texts, QStringList{QStringLiteral(" one  two\nthree\u2028four ")});
    EXPECT_EQ(f.selectedTexts, (QList<std::optional<QString>>{QStringLiteral("Title: Launch talk")}));

    const auto stored = f.reread();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->processedText(), QStringLiteral("New summary"));
    EXPECT_EQ(stored->prompt(), SummarizerMode::summaryPrompt(SummarizerSummaryLength::long_));
    EXPECT_EQ(stored->processedAt(), f.now);
    EXPECT_FALSE(stored->processingErrorMessage().has_value());
    EXPECT_EQ(stored->llmModelId(), QStringLiteral("stream-model"));
    EXPECT_EQ(stored->text(), QStringLiteral(" one  two\nthree\u2028four "));
    EXPECT_EQ(stored->name(), QStringLiteral("Launch talk"));
}

TEST(SummaryRegenerationTest, WhatEachKindOfAnswerLeavesOnThePanelAndTheTranscript)
{
    // One scripted answer with what must follow from it. The shown list leaves out the leading
    // "Old summary" entry; a nullopt processedText means no summary is stored, and a nullopt
    // errorMessage that an earlier error is cleared.
    struct Case {
        const char* name;
        QStringList pieces;
        std::exception_ptr endsWith;
        QStringList shown;
        std::optional<QString> processedText;
        std::optional<QString> errorMessage;
        QString modelId;
    };
    // The same exception object is used for the script and, for the rate limit, to build the
    // expected text.
    const auto cut = std::make_exception_ptr(TransportError(QNetworkReply::RemoteHostClosedError, "closed"));
    const auto limited = std::make_exception_ptr(LLMError(LLMError::Kind::rateLimitExceeded));
    const QList<Case> cases{
        {"a stream cut after some text keeps it", {QStringLiteral(" Part ")}, cut,
            {QString(), QStringLiteral(" Part "), QStringLiteral("Part (final)")}, QStringLiteral("Part"),
            QStringLiteral("The summary was interrupted: Network connection was interrupted. Please retry."),
            QStringLiteral("stream-model")},
        {"a model that cannot stream answers once, whole", {},
            std::make_exception_ptr(LLMError::unsupportedFeature(LLMFeature::streaming)),
            {QString(), QStringLiteral(" Whole summary  (final)")}, QStringLiteral("Whole summary"), std::nullopt,
            QStringLiteral("plain-model")},
        {"a failure before any text keeps the old summary", {}, limited,
            {QString(), regenerationFailureText(limited) + QStringLiteral(" (final)")}, QStringLiteral("Old summary"),
            QStringLiteral("Too many requests right now. Wait a moment, then retry."), QStringLiteral("old-model")},
        {"an empty answer stores no summary", {QStringLiteral("  \n")}, nullptr,
            {QString(), QStringLiteral("  \n (final)")}, std::nullopt, std::nullopt, QStringLiteral("stream-model")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, since a run changes the stored transcript and the recorded
        // entries.
        SummaryRegenerationFixture f;
        // An error already in the file shows that a successful run removes it, which an empty
        // field could not.
        f.transcript->setProcessingErrorMessage(QStringLiteral("an earlier failure"));
        f.context.save();
        f.pieces = c.pieces;
        f.endsWith = c.endsWith;
        QSignalSpy finished(&f.regeneration, &SummaryRegeneration::finished);
        ASSERT_TRUE(f.regeneration.summarizeStoredTranscript(&f.result));
        f.awaitRun();
        // Drops the "Old summary" entry made when the final mark is taken away, the same in every
        // case. The list is not empty here, because a started run has changed the result.
        f.shown.removeFirst();
        EXPECT_EQ(f.shown, c.shown);
        ASSERT_EQ(finished.size(), 1);
        // A run counts as successful if it had no error or left some text. The cut stream has an
        // error but one piece, so true is expected; the rate limit has an error and no pieces, so
        // false.
        EXPECT_EQ(finished[0][1].toBool(), !c.errorMessage || c.pieces.size() > 0);
        const auto stored = f.reread();
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->processedText(), c.processedText);
        EXPECT_EQ(stored->processingErrorMessage(), c.errorMessage);
        EXPECT_EQ(stored->processedAt(), f.now) << "a failure records its time too";
        // The model id follows the summary: a failure that keeps the old summary also keeps
        // "old-model", while a partial or empty answer takes the id of the model that gave it.
        EXPECT_EQ(stored->llmModelId(), c.modelId);
    }
}

TEST(SummaryRegenerationTest, ARefusedSaveEndsInTheFailureTextAndTheFileKeepsTheOldSummary)
{
    SummaryRegenerationFixture f;
    f.pieces = {QStringLiteral("Fresh")};
    // The file refuses any change of the transcript, as a full disk would.
    f.container->database()->execute(QStringLiteral(
        "CREATE TRIGGER refuse_transcript BEFORE UPDATE ON Transcript BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    // The trigger was added after the fixture's insert and acts on updates, so the transcript
    // exists and the run starts normally; the failure comes when the new summary is saved.
    ASSERT_TRUE(f.regeneration.summarizeStoredTranscript(&f.result));
    f.awaitRun();
    EXPECT_TRUE(f.result.isSummaryFinal());
    EXPECT_TRUE(f.result.summary().startsWith(SummaryRegeneration::failurePrefix()))
        << f.result.summary().toStdString();
    // The database's own message has to reach the user, as the text raised by the trigger does
    // here.
    EXPECT_TRUE(f.result.summary().contains(QStringLiteral("disk full"))) << f.result.summary().toStdString();
    // The object in memory and the file now differ: the failed save does not roll the object back.
    EXPECT_EQ(f.transcript->processedText(), QStringLiteral("Fresh")) << "left in the context, unsaved";
    EXPECT_EQ(f.reread()->processedText(), QStringLiteral("Old summary"));
    EXPECT_FALSE(f.regeneration.isResummarizing(&f.result)) << "the button is enabled again";
}

TEST(SummaryRegenerationTest, NothingStartsForAResultWithoutAStoredTranscript)
{
    SummaryRegenerationFixture f;
    SummarizationResult unknown{QUuid::createUuid()};
    unknown.setSummary(QStringLiteral("Kept"));
    // A fresh id that no stored transcript has, so the lookup fails although the result does name
    // a transcript.
    unknown.setTranscriptId(QUuid::createUuid());
    EXPECT_FALSE(f.regeneration.summarizeStoredTranscript(&unknown));
    EXPECT_FALSE(f.regeneration.summarizeStoredTranscript(nullptr));
    EXPECT_FALSE(f.regeneration.summarizeTranscript(QStringLiteral("not an id")));
    // The result still holds the id after the removal, so the refusal has to come from looking in
    // the store.
    f.context.remove(f.transcript);
    f.context.save();
    EXPECT_FALSE(f.regeneration.summarizeStoredTranscript(&f.result)) << "deleted since the panel opened";
    EXPECT_EQ(unknown.summary(), QStringLiteral("Kept"));
    EXPECT_EQ(f.result.summary(), QStringLiteral("Old summary"));
    // The model was not asked in any of these attempts, and no transcript was left marked as
    // running.
    EXPECT_TRUE(f.texts.isEmpty());
    EXPECT_TRUE(f.regeneration.runningTranscriptIds().isEmpty());
}

TEST(SummaryRegenerationTest, ATranscriptSummarizedAgainByItsIdAloneAndAClosedPanelStillGetsItsOutcomeStored)
{
    SummaryRegenerationFixture f;
    f.pieces = {QStringLiteral("By id")};
    // Without a result there is nothing to display the stream in, so the outcome goes to the
    // transcript alone.
    ASSERT_TRUE(f.regeneration.summarizeTranscript(f.transcript->id().toString(QUuid::WithoutBraces)));
    f.awaitRun();
    EXPECT_EQ(f.reread()->processedText(), QStringLiteral("By id"));
    EXPECT_EQ(f.result.summary(), QStringLiteral("Old summary")) << "no panel was named";

    // Held by a unique_ptr so that the test can destroy it in the middle of the run, as closing a
    // panel does.
    auto closing = std::make_unique<SummarizationResult>(QUuid::createUuid());
    closing->setTranscriptId(f.transcript->id());
    f.holding = true;
    f.pieces = {QStringLiteral("After close")};
    ASSERT_TRUE(f.regeneration.summarizeStoredTranscript(closing.get()));
    // The stream is still open at this point, so the run has to finish without touching the
    // destroyed result.
    closing.reset();
    // Used without a wait: the call that started the run has already gone as far as creating the
    // stream, and so has filled open.
    f.open->finish();
    f.awaitRun();
    EXPECT_EQ(f.reread()->processedText(), QStringLiteral("After close"));
}

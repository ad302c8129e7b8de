/*
 * Covers the transcript record from creation to deletion: how missing settings are filled in, how
 * texts and durations are derived, how status changes affect other fields, and what a store keeps
 * or removes. Creation takes its values from the arguments first, then from the mode, then from
 * the default settings. The store tests write in one scope and reopen the same file in another, so
 * they compare loaded records and not the objects still in memory. Deletion follows ownership from
 * the recording down to speakers, segments, sessions and messages, while a mode is only
 * referenced.
 */
#include "DefaultSettings.h"
#include "RecordTestSchema.h"

#include "TestSupport.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <gtest/gtest.h>

using namespace orvix;
using namespace recordtest;
using orvix::test::TempDir;

namespace {
// With no recording and no mode, the provider, model and switches of this transcript come from the
// default settings alone.
std::shared_ptr<Transcript> plainTranscript(QString text = QStringLiteral("hello"))
{
    return Transcript::make(
        {.audioRecording = nullptr, .transcriptionMode = nullptr, .text = std::move(text)}, test::defaultSettings());
}
} // namespace

TEST(Transcript, EveryPropertyReopensFromTheFile)
{
    TempDir dir;
    const QString path = dir.filePath("records.store");
    // The 250 ms part shows whether dates keep their milliseconds in the file.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'700'000'000'250, Qt::UTC);
    const QUuid parent = QUuid::createUuid();
    DiarizedTranscript diarized{{SpeakerSegmentData{.speakerId = 1,
                                    .speakerName = "Host",
                                    .text = "Hi",
                                    .startTime = 0,
                                    .endTime = 1.5,
                                    .startFormatted = "00:00",
                                    .endFormatted = "00:01",
                                    .wordCount = 1,
                                    .avgConfidence = 0.9}},
        1, 12.5, 1};
    // Declared outside the block so that the id can be compared once the first store and its
    // objects are out of scope.
    QUuid transcriptId;
    {
        auto store = openStore(path);
        auto mode = std::make_shared<TranscriptionMode>();
        mode->setName("Meeting");
        auto recording = AudioRecording::make(
            {.filename = "a.wav", .filePath = "/tmp/a.wav", .duration = 3, .audioFormat = "wav"});
        // The values differ from what creation would choose by itself, such as inactive and
        // version 3, so a column that is not stored cannot pass by falling back to a default.
        auto t = Transcript::make({.audioRecording = recording,
                                      .transcriptionMode = mode,
                                      .text = "raw",
                                      .processedText = "done",
                                      .prompt = "Fix",
                                      .language = "de",
                                      .sttProviderId = "deepgram",
                                      .sttModelId = "nova",
                                      .enableDiarization = true,
                                      .includeTimestamps = false,
                                      .numberOfSpeakers = 2,
                                      .status = TranscriptionStatus::processing,
                                      .jobId = "job-1",
                                      .isActive = false,
                                      .version = 3,
                                      .parentTranscriptionId = parent,
                                      .createdAt = when},
            test::defaultSettings());
        transcriptId = t->id();
        t->setName("Standup");
        t->setCompletedAt(when.addSecs(1));
        t->setProcessedAt(when.addSecs(2));
        t->setErrorMessage("e1");
        t->setProcessingErrorMessage("e2");
        t->setTranscriptionDurationMs(1234);
        t->setLlmDurationMs(567);
        // This sets the stored diarization value. The later setDiarizedTranscript call takes the
        // same data and also builds the speaker and segment records checked at the end.
        t->setDiarizedTranscriptValue(diarized);
        // The second word has neither confidence nor speaker, so the list is also written with
        // absent optional values.
        t->setWords(QList<TranscriptionWord>{{"Hi", 0, 0.5, 0.8, "1"}, {"there", 0.5, 1, std::nullopt, std::nullopt}});
        t->setSupersededAt(when.addSecs(3));
        t->setLocalFilePath("/tmp/t.txt");
        t->setIsExportedToFile(true);
        t->setContextSelectedText("sel");
        t->setContextFocusedInputText("focus");
        t->setContextCapturedAt(when.addSecs(4));
        t->setSubmittedText("sent");
        t->setSubmittedAt(when.addSecs(5));
        t->setLlmModelId("gpt");
        t->setLlmProviderId("openai");
        t->setSourceAppBundleId("org.example.app");
        t->setSourceAppName("App");
        t->setSourceWindowTitle("Window");
        t->setSourceWebDomain("example.org");
        t->setSourceURL("https://example.org/page");
        t->setContextClipboardText("clip");
        t->setTranscriptionSource(TranscriptionSourceType::file);
        t->setMetadataJson(QByteArray(R"({"custom":1})"));
        t->setEmbeddingModelId("em");
        t->setEmbeddingTextVersion("v2");
        t->setEmbeddingState("ready");
        t->setEmbeddingId("emb-1");
        t->setDiarizedTranscript(diarized);
        auto session = std::make_shared<ConversationSession>();
        session->setTitle("Chat");
        t->setConversationSessions({session});
        // Only the recording is inserted. The transcript, its mode and its session reach the file
        // through their links to it, so this also tests that inserting follows relationships.
        store->mainContext().insert(recording);
        store->mainContext().save();
    }
    auto store = openStore(path);
    auto list = store->mainContext().fetch<Transcript>();
    // Stops the test if nothing was loaded, since first() on an empty list is not allowed.
    ASSERT_EQ(list.size(), 1);
    const auto t = list.first();
    EXPECT_EQ(t->id(), transcriptId);
    EXPECT_EQ(t->audioRecording()->filename(), "a.wav");
    EXPECT_EQ(t->transcriptionMode()->name(), "Meeting");
    EXPECT_EQ(t->conversationSessions().first()->title(), "Chat");
    EXPECT_EQ(t->text(), "raw");
    EXPECT_EQ(t->name(), "Standup");
    EXPECT_EQ(t->processedText(), "done");
    EXPECT_EQ(t->prompt(), "Fix");
    EXPECT_EQ(t->language(), "de");
    EXPECT_EQ(t->provider(), "deepgram");
    EXPECT_EQ(t->model(), "nova");
    EXPECT_TRUE(t->enableDiarization());
    // The explicit false is kept although diarization is on, so the stored choice is not worked
    // out again on loading.
    EXPECT_FALSE(t->includeTimestamps());
    EXPECT_EQ(t->numberOfSpeakers(), 2);
    EXPECT_EQ(t->createdAt(), when);
    EXPECT_EQ(t->completedAt(), when.addSecs(1));
    EXPECT_EQ(t->processedAt(), when.addSecs(2));
    // The status is still processing although completion and processing dates were set: the plain
    // setters do not influence one another.
    EXPECT_EQ(t->status(), TranscriptionStatus::processing);
    EXPECT_EQ(t->jobId(), "job-1");
    EXPECT_EQ(t->errorMessage(), "e1");
    EXPECT_EQ(t->processingErrorMessage(), "e2");
    EXPECT_EQ(t->transcriptionDurationMs(), 1234);
    EXPECT_EQ(t->llmDurationMs(), 567);
    ASSERT_TRUE(t->diarizedTranscript());
    EXPECT_EQ(t->diarizedTranscript()->segments.first().speakerName, "Host");
    EXPECT_EQ(t->diarizedTranscript()->totalDuration, 12.5);
    ASSERT_TRUE(t->words());
    EXPECT_EQ(t->words()->at(0), (TranscriptionWord{"Hi", 0, 0.5, 0.8, "1"}));
    EXPECT_EQ(t->wordCountFromWords(), 2);
    EXPECT_FALSE(t->isActive());
    EXPECT_EQ(t->version(), 3);
    EXPECT_EQ(t->parentTranscriptionId(), parent);
    EXPECT_EQ(t->supersededAt(), when.addSecs(3));
    EXPECT_EQ(t->localFilePath(), "/tmp/t.txt");
    EXPECT_TRUE(t->isExportedToFile());
    EXPECT_EQ(t->contextSelectedText(), "sel");
    EXPECT_EQ(t->contextFocusedInputText(), "focus");
    EXPECT_EQ(t->contextCapturedAt(), when.addSecs(4));
    EXPECT_EQ(t->submittedText(), "sent");
    EXPECT_EQ(t->submittedAt(), when.addSecs(5));
    EXPECT_EQ(t->llmModelId(), "gpt");
    EXPECT_EQ(t->llmProviderId(), "openai");
    EXPECT_EQ(t->sourceAppBundleId(), "org.example.app");
    EXPECT_EQ(t->sourceAppName(), "App");
    EXPECT_EQ(t->sourceWindowTitle(), "Window");
    EXPECT_EQ(t->sourceWebDomain(), "example.org");
    EXPECT_EQ(t->sourceURL(), "https://example.org/page");
    EXPECT_EQ(t->contextClipboardText(), "clip");
    EXPECT_EQ(t->transcriptionSource(), TranscriptionSourceType::file);
    // The document comes back byte for byte, and it was replaced after many of the values above
    // had been set. Those values therefore do not live in it.
    EXPECT_EQ(t->metadataJson(), QByteArray(R"({"custom":1})"));
    EXPECT_EQ(t->embeddingModelId(), "em");
    EXPECT_EQ(t->embeddingTextVersion(), "v2");
    EXPECT_EQ(t->embeddingState(), "ready");
    EXPECT_EQ(t->embeddingId(), "emb-1");
    ASSERT_EQ(t->speakers().size(), 1);
    EXPECT_EQ(t->speakers().first()->displayName(), "Host");
    ASSERT_EQ(t->sortedSpeakerSegments().size(), 1);
    // The link from segment to speaker is stored as well, not just the two records.
    EXPECT_EQ(t->sortedSpeakerSegments().first()->speaker()->displayName(), "Host");
}

TEST(Transcript, NewTranscriptDefaultsAndResolution)
{
    auto speaking = std::make_shared<TranscriptionMode>();
    speaking->setIdentifySpeakers(true);
    speaking->setSttModelConfig(ModelConfig("nova-3", "deepgram", ModelAccessType::direct));

    auto fromMode = Transcript::make(
        {.audioRecording = nullptr, .transcriptionMode = speaking, .text = {}}, test::defaultSettings());
    // Creation was given no switches, so the mode's speaker identification turns on both
    // diarization and timestamps.
    EXPECT_TRUE(fromMode->enableDiarization());
    EXPECT_TRUE(fromMode->includeTimestamps());
    EXPECT_EQ(fromMode->provider(), "deepgram");
    EXPECT_EQ(fromMode->model(), "nova-3");

    // Provider, model and switches are filled in one by one. Giving only a provider keeps the
    // model of the mode, and turning diarization off leaves timestamps on, because that default
    // follows the mode and not the final diarization value.
    auto partly = Transcript::make({.audioRecording = nullptr,
                                       .transcriptionMode = speaking,
                                       .text = {},
                                       .sttProviderId = "groq",
                                       .enableDiarization = false},
        test::defaultSettings());
    EXPECT_EQ(partly->provider(), "groq");
    EXPECT_EQ(partly->model(), "nova-3");
    EXPECT_FALSE(partly->enableDiarization());
    EXPECT_TRUE(partly->includeTimestamps());

    auto plain = plainTranscript();
    // Without a mode the provider and model come from the default settings, and both switches are
    // off.
    EXPECT_EQ(plain->provider(), "openai");
    EXPECT_EQ(plain->model(), "openai/gpt-4o-mini-transcribe");
    EXPECT_FALSE(plain->enableDiarization());
    EXPECT_FALSE(plain->includeTimestamps());
    EXPECT_EQ(plain->transcriptionSource(), TranscriptionSourceType::dictation);
    EXPECT_EQ(plain->transcriptionDurationMs(), 0);
    EXPECT_EQ(plain->llmDurationMs(), 0);
    EXPECT_TRUE(plain->speakers().isEmpty());
    EXPECT_FALSE(plain->words());
    EXPECT_FALSE(plain->diarizedTranscript());

    // Identity is the id alone.
    auto twin = plainTranscript(QStringLiteral("other"));
    twin->setId(plain->id());
    EXPECT_TRUE(*plain == *twin);
    // Equal objects must have equal hashes, or QSet and QHash would treat the twins as different
    // keys. The hash may therefore not include the text.
    EXPECT_EQ(qHash(*plain), qHash(*twin));
}

TEST(Transcript, TextDerivedValues)
{
    auto t = plainTranscript(QStringLiteral("well, hello there"));
    EXPECT_EQ(t->finalText(), "well, hello there");
    t->setProcessedText(std::optional<QString>(QString("")));
    // An empty processed text still replaces the raw one: what counts is whether it is set, not
    // whether it has content.
    EXPECT_EQ(t->finalText(), "");

    // Only spaces separate words, and empty pieces are not counted. "one  two" is 2 and " a b c "
    // is 3, while a line break or tab leaves a single word.
    struct Case {
        QString text;
        int words;
    } cases[] = {{"", 0}, {"one  two", 2}, {"one\ntwo", 1}, {" a b c ", 3}, {"tab\tsep", 1}};
    for (const auto& c : cases) {
        auto w = plainTranscript(c.text);
        EXPECT_EQ(w->wordCount(), c.words) << c.text.toStdString();
    }

    auto s = plainTranscript(QStringLiteral("well, hello there"));
    EXPECT_TRUE(s->matchesSearchQuery("HELLO"));
    // An empty query matches nothing, although every string contains the empty string.
    EXPECT_FALSE(s->matchesSearchQuery(""));
    EXPECT_FALSE(s->matchesSearchQuery("summary"));
    s->setProcessedText(std::optional<QString>(QString("A Summary")));
    // The search also covers the processed text, since the raw text still lacks the word.
    EXPECT_TRUE(s->matchesSearchQuery("summary"));

    auto e = plainTranscript(QStringLiteral("body"));
    e->setPrompt("Summarize");
    EXPECT_EQ(e->embedDoc(), "TASK: Summarize\nTEXT:\nbody");
    // An empty prompt drops both labels, not just the task line.
    e->setPrompt("");
    EXPECT_EQ(e->embedDoc(), "body");
    // The submitted text comes before the processed and raw text even when it is empty, so the
    // result is empty.
    e->setSubmittedText("");
    e->setProcessedText(std::optional<QString>(QString("processed")));
    EXPECT_EQ(e->embedDoc(), "");

    // A meeting is a completed transcript with segments.
    auto m = plainTranscript();
    m->setSpeakerSegments({SpeakerSegment::make("x", 0, 1, 1, 1, 0)});
    // Segments alone are not enough while the status is still pending.
    EXPECT_FALSE(m->isMeeting());
    m->complete("x");
    EXPECT_TRUE(m->isMeeting());
}

TEST(Transcript, StatusTransitions)
{
    // Taken before the transcript is made, and the creation time is set 2500 ms earlier, so the
    // duration has a known lower limit without any waiting.
    const QDateTime start = QDateTime::currentDateTimeUtc();
    auto t = Transcript::make(
        {.audioRecording = nullptr, .transcriptionMode = nullptr, .text = {}, .createdAt = start.addMSecs(-2500)},
        test::defaultSettings());
    t->markAsFailed("boom");
    EXPECT_TRUE(t->isFailed());
    EXPECT_EQ(t->errorMessage(), "boom");
    // A failure also stamps the completion time, not only a success.
    EXPECT_TRUE(t->completedAt());
    t->complete("text");
    EXPECT_TRUE(t->isCompleted());
    // Completing after a failure clears the old error.
    EXPECT_FALSE(t->errorMessage());
    EXPECT_GE(t->transcriptionDurationMs(), 2500) << "from the creation to the completion";
    // The completion time gives the exact upper limit: the 2500 ms before start plus the time from
    // start to completion. A slow machine moves both sides, so the check does not depend on speed.
    EXPECT_LE(t->transcriptionDurationMs(), 2500 + start.msecsTo(*t->completedAt()));

    auto kept = plainTranscript();
    kept->setTranscriptionDurationMs(42);
    kept->complete("x");
    // complete() measures the time only when no duration is present; a value of 42 set beforehand
    // is kept.
    EXPECT_EQ(kept->sttDurationMs(), 42);

    auto job = plainTranscript();
    job->setErrorMessage("old");
    job->updateStatus(TranscriptionStatus::processing);
    // Moving to processing does not clear the error here. The later move does, with a job id set
    // and a failed status before it.
    EXPECT_EQ(job->errorMessage(), "old");
    job->setJobId("j");
    job->updateStatus(TranscriptionStatus::failed);
    EXPECT_EQ(job->errorMessage(), "old");
    job->updateStatus(TranscriptionStatus::processing);
    EXPECT_FALSE(job->errorMessage());
    job->updateStatus(TranscriptionStatus::completed);
    // updateStatus changes the status without stamping a completion time; complete() is the call
    // that does both.
    EXPECT_FALSE(job->completedAt());

    auto p = plainTranscript();
    p->setProcessedText("out", QStringLiteral("prompt"));
    p->setProcessedText("out2", std::nullopt);
    // The form with two arguments replaces the prompt too, so passing no prompt removes the
    // earlier one. It stamps the processing time but leaves the status pending.
    EXPECT_FALSE(p->prompt());
    EXPECT_TRUE(p->processedAt());
    EXPECT_EQ(p->status(), TranscriptionStatus::pending);

    p->setVersion(4);
    p->markAsSuperseded();
    EXPECT_FALSE(p->isActive());
    EXPECT_TRUE(p->supersededAt());
    // Superseding marks the transcript inactive and dates it; the version number is left to the
    // caller.
    EXPECT_EQ(p->version(), 4);

    // Below one second, negatives included, one fixed text is used. Up to a minute the seconds are
    // rounded, so 59600 ms reads "60 seconds" and not 1:00. From 60000 ms on the form is minutes
    // and seconds without hours: 3725 s = 62 * 60 + 5. There is no singular form for one second.
    struct Case {
        qint64 ms;
        const char* label;
    } cases[] = {{0, "< 1 second"}, {999, "< 1 second"}, {1000, "1 seconds"}, {59400, "59 seconds"},
        {59600, "60 seconds"}, {60000, "1:00"}, {3725000, "62:05"}, {-5, "< 1 second"}};
    for (const auto& c : cases) {
        p->setTranscriptionDurationMs(c.ms);
        EXPECT_EQ(p->formattedTranscriptionDuration(), c.label) << c.ms;
    }
}

TEST(Transcript, CascadesAndNullifyInTheStore)
{
    TempDir dir;
    const QString path = dir.filePath("records.store");
    {
        auto store = openStore(path);
        auto& context = store->mainContext();
        auto mode = std::make_shared<TranscriptionMode>();
        auto recording = AudioRecording::make({.filename = "a.wav", .filePath = {}, .audioFormat = "wav"});
        // Both transcripts share one mode and one recording, so a single removal has to act on two
        // owners' links at once.
        auto t = Transcript::make(
            {.audioRecording = recording, .transcriptionMode = mode, .text = {}}, test::defaultSettings());
        // Two speakers with one segment each let the counts below show which side of the link is
        // deleted.
        t->setDiarizedTranscript({{SpeakerSegmentData{.speakerId = 0, .speakerName = "A", .text = "x"},
                                      SpeakerSegmentData{.speakerId = 1, .speakerName = "B", .text = "y"}},
            2, 2, 2});
        auto session = std::make_shared<ConversationSession>();
        auto message = std::make_shared<ConversationMessage>();
        session->setMessages({message});
        t->setConversationSessions({session});
        auto other = Transcript::make(
            {.audioRecording = recording, .transcriptionMode = mode, .text = {}}, test::defaultSettings());
        // The second transcript is never inserted by name; it is found through the shared
        // recording, which gives the count of 2 below.
        context.insert(recording);
        context.save();

        // Deleting a mode leaves its transcripts without one.
        context.remove(mode);
        context.save();
        EXPECT_EQ(countOf<Transcript>(context), 2);
        // The object already in memory loses its mode too, not only the stored row.
        EXPECT_FALSE(t->transcriptionMode());

        // A speaker takes its segments; a segment leaves its speaker.
        auto speakerA = t->sortedSpeakers().first();
        context.remove(speakerA);
        context.save();
        // Removing speaker A takes its segment along, leaving the one of speaker B.
        EXPECT_EQ(countOf<SpeakerSegment>(context), 1);
        context.remove(t->sortedSpeakerSegments().first());
        context.save();
        // In the other direction nothing is taken along: speaker B stays without segments.
        EXPECT_EQ(countOf<Speaker>(context), 1);
        EXPECT_TRUE(t->speakerSegments().isEmpty());
    }
    // Reopening makes the next removal work on records loaded from the file, so the cascade cannot
    // rely on objects built above.
    auto store = openStore(path);
    auto& context = store->mainContext();
    EXPECT_EQ(countOf<Transcript>(context), 2);
    context.remove(context.fetch<AudioRecording>().first());
    context.save();
    // One removal clears the whole chain: the recording takes both transcripts, they take the
    // remaining speaker and the session, and the session takes its message.
    EXPECT_EQ(countOf<Transcript>(context), 0);
    EXPECT_EQ(countOf<Speaker>(context), 0);
    EXPECT_EQ(countOf<ConversationSession>(context), 0);
    EXPECT_EQ(countOf<ConversationMessage>(context), 0);
}

TEST(Transcript, UnknownStoredSourceReadsAsNone)
{
    TempDir dir;
    const QString path = dir.filePath("records.store");
    {
        // This block ends before the file is opened directly below, so the test does not hold its
        // own store open during the edit.
        auto store = openStore(path);
        store->mainContext().insert(plainTranscript());
        store->mainContext().save();
    }
    {
        // Opened without the create flag, so a wrong path throws instead of quietly making a new
        // empty database.
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        // Writes a value the enum does not have, which the typed setter cannot produce. The
        // statement depends on the table and column names, so renaming either means changing it
        // here too.
        db.exec(R"(UPDATE "Transcript" SET "transcriptionSource" = 'voice')");
    }
    auto store = openStore(path);
    // The transcript still loads, and its source is empty instead of falling back to dictation,
    // the value it was created with.
    EXPECT_FALSE(store->mainContext().fetch<Transcript>().first()->transcriptionSource());
}

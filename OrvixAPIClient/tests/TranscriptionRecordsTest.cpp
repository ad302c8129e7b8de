/*
 * Checks that the transcription backend's answers (sync results, jobs, job lists, upload receipts,
 * realtime sessions and health reports) survive decoding and encoding. Fixtures or short literals
 * are decoded into typed records, checked by field, written back to JSON and compared with the
 * input minus nulls and unlisted keys. Failure tables then break one part of an otherwise valid
 * document and expect the error kind and the path to that part. The tests share no state; within a
 * test, optionals are asserted present before they are dereferenced.
 */
#include "Models/GithubComAudioTranscriptionBackendInternalModelsHealthResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsJobListResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsJobResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsRealtimeSessionRequest.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsRealtimeSessionResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsSyncTranscriptionResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsTranscriptionJobResponse.h"
#include "WireRecordTesting.h"

#include <gtest/gtest.h>

#include <string>

using namespace orvix;
using ActionResult = GithubComAudioTranscriptionBackendInternalModelsActionResult;
using DiarizedTranscriptRecord = GithubComAudioTranscriptionBackendInternalModelsDiarizedTranscript;
using EnhancedTranscript = GithubComAudioTranscriptionBackendInternalModelsEnhancedTranscript;
using HealthResponse = GithubComAudioTranscriptionBackendInternalModelsHealthResponse;
using JobListResponse = GithubComAudioTranscriptionBackendInternalModelsJobListResponse;
using JobResponse = GithubComAudioTranscriptionBackendInternalModelsJobResponse;
using JobStatus = GithubComAudioTranscriptionBackendInternalModelsJobStatus;
using RealtimeSessionRequest = GithubComAudioTranscriptionBackendInternalModelsRealtimeSessionRequest;
using RealtimeSessionResponse = GithubComAudioTranscriptionBackendInternalModelsRealtimeSessionResponse;
using SpeakerSegmentRecord = GithubComAudioTranscriptionBackendInternalModelsSpeakerSegment;
using SyncTranscriptionResponse = GithubComAudioTranscriptionBackendInternalModelsSyncTranscriptionResponse;
using TranscriptRecord = GithubComAudioTranscriptionBackendInternalModelsTranscript;
using TranscriptionJobResponse = GithubComAudioTranscriptionBackendInternalModelsTranscriptionJobResponse;
using WordRecord = GithubComAudioTranscriptionBackendInternalModelsWord;
using Kind = DecodingError::Kind;
using test::jsonObject;

namespace {

// The fixture as the record writes it back: without the keys it does not list, nor the nulls.
QJsonObject transcriptionWithoutUnlisted(QJsonObject json, std::initializer_list<const char*> keys)
{
    // json is taken by value, so the caller's object keeps its keys. Only top-level members are
    // removed, and a key that is not there is passed over.
    for (const char* key : keys)
        json.remove(QLatin1StringView(key));
    return json;
}

} // namespace

TEST(TranscriptionRecords, TheSyncAnswerFixtureReadsWithItsWordsSpeakersAndActions)
{
    const QByteArray text = test::wireFixture("sync-transcription.json");
    const auto answer = decodeJson<SyncTranscriptionResponse>(text);
    EXPECT_EQ(answer.provider, "deepgram");
    EXPECT_EQ(answer.transcriptionDurationMs, 1880);
    const TranscriptRecord& transcript = answer.transcript;
    ASSERT_TRUE(transcript.words && transcript.diarizedTranscript && answer.actionResults);
    EXPECT_EQ(transcript.words->size(), 480);
    EXPECT_EQ(transcript.wordCount, 480);
    // The first segment below counts 37 words, so index 36 is the last word of that turn and index
    // 37 the first of the next, whose speaker "1" goes with segments[1] and its id "speaker_1".
    // Not every word carries a punctuated form: word 0 has none and must read as nullopt, not as
    // an empty string or a copy of its text.
    EXPECT_EQ(transcript.words->at(36).punctuatedText, "proper.");
    EXPECT_EQ(transcript.words->at(0).punctuatedText, std::nullopt);
    EXPECT_EQ(transcript.words->at(37).speaker, "1");

    const DiarizedTranscriptRecord& diarized = *transcript.diarizedTranscript;
    EXPECT_EQ(diarized.speakerCount, 3);
    ASSERT_EQ(diarized.segments.size(), 13);
    EXPECT_EQ(diarized.segments[1].speakerId, "speaker_1");
    EXPECT_EQ(diarized.segments[2].speakerId, std::nullopt); // the fixture's third speaker has no id
    EXPECT_EQ(diarized.segments[0].wordCount, 37);
    qint64 words = 0;
    for (const SpeakerSegmentRecord& segment : diarized.segments)
        words += segment.wordCount;
    EXPECT_EQ(words, diarized.totalWords);

    const QList<ActionResult>& actions = *answer.actionResults;
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0].toolKind, "generateTitle");
    EXPECT_EQ(actions[0].tokensUsed, 826);
    EXPECT_EQ(actions[1].content, R"({"0":"Ana","1":"Ben","2":"Chloe"})");
    // A failed action is data, not a decoding error: success is false, content is absent and the
    // answer as a whole still reads.
    EXPECT_FALSE(actions[2].success);
    EXPECT_EQ(actions[2].content, std::nullopt);
    EXPECT_EQ(actions[2].processedAt, "2026-12-17 09:41:09"); // time stamps stay text, whatever their form

    // Comparing as QJsonObject ignores key order and white space. The record does not write
    // request_id back, so that key is taken out of the expected side first.
    EXPECT_EQ(toJson(answer).toObject(), transcriptionWithoutUnlisted(parseJson(text).toObject(), {"request_id"}));
    EXPECT_EQ(fromJson<SyncTranscriptionResponse>(toJson(answer)), answer);
}

TEST(TranscriptionRecords, ASyncAnswerFailsAsAWholeOnAnyBadPart)
{
    // Holds the required keys and nothing else; the failure rows below are built from it by
    // changing one key.
    const std::string minimal = R"({"audio_format":"wav","audio_size_bytes":10,"model":"m","processing_time_ms":5,
        "provider":"p","transcript":{"text":"hi"}})";
    test::expectRoundTrips<SyncTranscriptionResponse>({minimal.c_str()});
    const auto read = decodeJson<SyncTranscriptionResponse>(QByteArray::fromStdString(minimal));
    // An optional converts to bool by presence, not by value, so one holding 0 or an empty list
    // would also fail this check.
    EXPECT_FALSE(read.actionResults || read.audioDurationSec || read.llmDurationMs || read.transcriptionDurationMs
        || read.transcript.confidence || read.transcript.diarizedTranscript || read.transcript.durationSeconds
        || read.transcript.language || read.transcript.wordCount || read.transcript.words);
    // A null for an optional key reads as absent and is not written back, so the output equals
    // minimal, which lacks llm_duration_ms.
    EXPECT_EQ(toJson(fromJson<SyncTranscriptionResponse>(jsonObject(R"({"audio_format":"wav","audio_size_bytes":10,
        "model":"m","processing_time_ms":5,"provider":"p","transcript":{"text":"hi"},"llm_duration_ms":null})"))),
        jsonObject(minimal.c_str()));

    // Builds one document per row from minimal. A null pointer removes the key, while the text
    // "null" puts a JSON null there, which is how the transcript rows get keyNotFound from one and
    // valueNotFound from the other. Other text is parsed and replaces the key's value, or adds the
    // key if minimal lacks it, as with action_results. The result is a std::string, which owns its
    // bytes after the temporary QByteArray is gone.
    const auto minimalWith = [&](const char* key, const char* value) {
        QJsonObject json = jsonObject(minimal.c_str());
        if (value)
            json[QLatin1StringView(key)] = parseJson(value);
        else
            json.remove(QLatin1StringView(key));
        return std::string(serializeJson(json).constData());
    };
    // The kind follows from how the value is wrong. 12.5 for duration_seconds is a number, as it
    // should be, but does not fit an integer, so it is dataCorrupted; "0.9" for confidence is a
    // string where a number is due, so it is typeMismatch. In paths a list position is written as
    // Index n, counting from 0: the second word lacks confidence, giving transcript.words.Index
    // 1.confidence.
    const struct {
        const char* key;
        const char* value; // null: the key is removed
        Kind kind;
        const char* path;
    } cases[] = {
        {"audio_format", nullptr, Kind::keyNotFound, "audio_format"},
        {"audio_size_bytes", nullptr, Kind::keyNotFound, "audio_size_bytes"},
        {"model", nullptr, Kind::keyNotFound, "model"},
        {"processing_time_ms", nullptr, Kind::keyNotFound, "processing_time_ms"},
        {"provider", nullptr, Kind::keyNotFound, "provider"},
        {"transcript", nullptr, Kind::keyNotFound, "transcript"},
        {"transcript", "null", Kind::valueNotFound, "transcript"},
        {"transcript", "{}", Kind::keyNotFound, "transcript.text"},
        {"transcript", R"({"text":"t","duration_seconds":12.5})", Kind::dataCorrupted, "transcript.duration_seconds"},
        {"transcript", R"({"text":"t","confidence":"0.9"})", Kind::typeMismatch, "transcript.confidence"},
        {"transcript", R"({"text":"t","words":[{"confidence":1,"end":1,"start":0,"text":"a"},{"end":1,"start":0,
            "text":"b"}]})",
            Kind::keyNotFound, "transcript.words.Index 1.confidence"},
        {"transcript", R"({"text":"t","diarized_transcript":{"segments":[{"avg_confidence":1,"end_formatted":"0:01",
            "end_time":1,"start_formatted":"0:00","start_time":0,"text":"a","word_count":1}],"speaker_count":1,
            "total_duration":1,"total_words":1}})",
            Kind::keyNotFound, "transcript.diarized_transcript.segments.Index 0.speaker_name"},
        {"transcript", R"({"text":"t","diarized_transcript":{"segments":[],"speaker_count":1,"total_duration":1}})",
            Kind::keyNotFound, "transcript.diarized_transcript.total_words"},
        {"audio_size_bytes", "10.5", Kind::dataCorrupted, "audio_size_bytes"},
        {"audio_size_bytes", R"("10")", Kind::typeMismatch, "audio_size_bytes"},
        {"action_results", R"([{"model":"m","processed_at":"t","prompt":"p"}])", Kind::keyNotFound,
            "action_results.Index 0.success"},
        {"action_results", R"([{"model":"m","processed_at":"t","prompt":"p","success":1}])", Kind::typeMismatch,
            "action_results.Index 0.success"},
    };
    for (const auto& c : cases) {
        const std::string text = minimalWith(c.key, c.value);
        test::expectDecodingFailures<SyncTranscriptionResponse>({{text.c_str(), c.kind, c.path}});
    }
    // 12.5 seconds of audio is a number, not an integer.
    EXPECT_EQ(
        decodeJson<SyncTranscriptionResponse>(QByteArray::fromStdString(minimalWith("audio_duration_sec", "12.5")))
            .audioDurationSec,
        12.5);
}

TEST(TranscriptionRecords, TranscriptPartsCompareByEveryFieldAndPresence)
{
    const auto transcript = fromJson<TranscriptRecord>(jsonObject(R"({"text":"t","words":[]})"));
    // An empty optional is unequal to a plain list, so this also shows that words is present and
    // empty.
    EXPECT_EQ(transcript.words, QList<WordRecord>{});
    EXPECT_NE(transcript, TranscriptRecord{.text = "t"});
    // Equality alone would not demand this, since unequal values may share a hash. The check pins
    // that the mere presence of an empty list changes the hash.
    EXPECT_NE(qHash(transcript), qHash(TranscriptRecord{.text = "t"}));

    const WordRecord word{.confidence = 1, .end = 2, .start = 1, .text = "a"};
    WordRecord emptySpeaker = word;
    // An empty string counts as present, so this word differs from one without a speaker.
    emptySpeaker.speaker = "";
    WordRecord punctuated = word;
    punctuated.punctuatedText = "a.";
    EXPECT_NE(emptySpeaker, word);
    EXPECT_NE(punctuated, word);

    const SpeakerSegmentRecord first{.avgConfidence = 0.9,
        .endFormatted = "0:01",
        .endTime = 1,
        .speakerName = "A",
        .startFormatted = "0:00",
        .startTime = 0,
        .text = "a",
        .wordCount = 1};
    SpeakerSegmentRecord second = first;
    second.speakerId = "speaker_1";
    second.speakerName = "B";
    const DiarizedTranscriptRecord inOrder{
        .segments = {first, second}, .speakerCount = 2, .totalDuration = 2, .totalWords = 2};
    DiarizedTranscriptRecord swapped = inOrder;
    // Counts and totals are the same in both transcripts, so the order of the segments is the one
    // thing that can set them apart.
    swapped.segments = {second, first};
    EXPECT_NE(swapped, inOrder);
    test::expectWrites(second, R"({"avg_confidence":0.9,"end_formatted":"0:01","end_time":1,"speaker_id":"speaker_1",
        "speaker_name":"B","start_formatted":"0:00","start_time":0,"text":"a","word_count":1})");
}

TEST(TranscriptionRecords, AJobAnswerInEachStateReadsFromItsFixture)
{
    // One row per job state, with the values its fixture must give. A transcript is expected from
    // enhancing on, before the job completes; the failed and cancelled rows stand at 40 and 10 and
    // have none.
    const struct {
        const char* fixture;
        JobStatus status;
        qint64 progress;
        bool hasTranscript;
    } cases[] = {
        {"job-queued.json", JobStatus::StatusQueued, 0, false},
        {"job-processing.json", JobStatus::StatusProcessing, 5, false},
        {"job-transcribing.json", JobStatus::StatusTranscribing, 40, false},
        {"job-enhancing.json", JobStatus::StatusEnhancing, 80, true},
        {"job-completed.json", JobStatus::StatusCompleted, 100, true},
        {"job-failed.json", JobStatus::StatusFailed, 40, false},
        {"job-cancelled.json", JobStatus::StatusCancelled, 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const QByteArray text = test::wireFixture(c.fixture);
        const auto job = decodeJson<JobResponse>(text);
        EXPECT_EQ(job.status, c.status);
        EXPECT_EQ(job.jobId, "job_01JFQ2M7W3");
        EXPECT_EQ(job.progress, c.progress);
        EXPECT_EQ(job.transcript.has_value(), c.hasTranscript);
        // The expected output is the fixture itself without its nulls and without worker, a key
        // the record does not write back. keys() returns a separate list, so removing members
        // inside the loop does not disturb the iteration. Only top-level members are visited, so a
        // null nested deeper would stay in expected.
        QJsonObject expected = parseJson(text).toObject();
        for (const QString& key : expected.keys()) {
            if (expected[key].isNull() || key == "worker")
                expected.remove(key);
        }
        EXPECT_EQ(toJson(job).toObject(), expected);
        EXPECT_EQ(fromJson<JobResponse>(toJson(job)), job);
    }

    const auto completed = decodeJson<JobResponse>(test::wireFixture("job-completed.json"));
    ASSERT_TRUE(completed.enhancedTranscript && completed.audioMetadata && completed.actionResults);
    EXPECT_EQ(completed.enhancedTranscript->sentiment, EnhancedTranscript::Sentiment::positive);
    EXPECT_EQ(completed.audioMetadata->format, "m4a");
    EXPECT_EQ(completed.actionResults->size(), 3);
    EXPECT_EQ(completed.completedAt, "2026-12-17T09:40:09.412Z");
    EXPECT_EQ(decodeJson<JobResponse>(test::wireFixture("job-failed.json")).processingTimeSeconds, 4.0);
    const auto cancelled = decodeJson<JobResponse>(test::wireFixture("job-cancelled.json"));
    // A cancelled job has neither a completion time nor an error, so an empty completedAt does not
    // mean that the job is still running.
    EXPECT_EQ(cancelled.completedAt, std::nullopt);
    EXPECT_EQ(cancelled.error, std::nullopt);

    // Action results keep their order.
    JobResponse reordered = completed;
    // The copy shares its list data with completed until it is changed; the non-const access
    // detaches it, so completed keeps its order. The check needs the first two results to differ
    // from each other, or the swap would leave the lists equal.
    std::swap((*reordered.actionResults)[0], (*reordered.actionResults)[1]);
    EXPECT_NE(reordered, completed);
}

TEST(TranscriptionRecords, AJobAnswerFailsAsAWholeOnAnyBadPart)
{
    const char* minimal = R"({"created_at":"c","job_id":"j","progress":0,"status":"queued","updated_at":"u"})";
    // The second text carries an empty action_results, which must come back as [] and not vanish
    // like an unset optional.
    test::expectRoundTrips<JobResponse>({minimal, R"({"action_results":[],"created_at":"c","job_id":"j","progress":1,
        "status":"completed","updated_at":"u"})"});
    // Status names are matched with case, so Completed fails just as the unknown done does, both
    // as dataCorrupted because the value is a string but not one of the names. Errors inside
    // optional parts are not softened to an absent part: an enhanced_transcript without text fails
    // the whole job, with the path leading into that part.
    test::expectDecodingFailures<JobResponse>({
        {R"({"job_id":"j","progress":0,"status":"queued","updated_at":"u"})", Kind::keyNotFound, "created_at"},
        {R"({"created_at":"c","progress":0,"status":"queued","updated_at":"u"})", Kind::keyNotFound, "job_id"},
        {R"({"created_at":"c","job_id":"j","status":"queued","updated_at":"u"})", Kind::keyNotFound, "progress"},
        {R"({"created_at":"c","job_id":"j","progress":0,"updated_at":"u"})", Kind::keyNotFound, "status"},
        {R"({"created_at":"c","job_id":"j","progress":0,"status":"queued"})", Kind::keyNotFound, "updated_at"},
        {R"({"created_at":"c","job_id":"j","progress":42.5,"status":"queued","updated_at":"u"})", Kind::dataCorrupted,
            "progress"},
        {R"({"created_at":"c","job_id":"j","progress":0,"status":"Completed","updated_at":"u"})", Kind::dataCorrupted,
            "status"},
        {R"({"created_at":"c","job_id":"j","progress":0,"status":"done","updated_at":"u"})", Kind::dataCorrupted,
            "status"},
        {R"({"created_at":"c","job_id":"j","progress":0,"status":"queued","updated_at":"u",
            "audio_metadata":{"duration_seconds":1,"format":"wav"}})",
            Kind::keyNotFound, "audio_metadata.size_bytes"},
        {R"({"created_at":"c","job_id":"j","progress":0,"status":"queued","updated_at":"u",
            "enhanced_transcript":{"summary":"s"}})",
            Kind::keyNotFound, "enhanced_transcript.text"},
        {R"({"created_at":"c","job_id":"j","progress":0,"status":"queued","updated_at":"u",
            "enhanced_transcript":{"text":"t","sentiment":"mixed"}})",
            Kind::dataCorrupted, "enhanced_transcript.sentiment"},
        {R"({"created_at":"c","job_id":"j","progress":0,"status":"queued","updated_at":"u",
            "action_results":[{"processed_at":"t","prompt":"p","success":true}]})",
            Kind::keyNotFound, "action_results.Index 0.model"},
        {R"({"created_at":"c","job_id":"j","progress":0,"status":"queued","updated_at":"u","transcript":{"words":[]}})",
            Kind::keyNotFound, "transcript.text"},
    });
}

TEST(TranscriptionRecords, AJobListFailsWithAnyOfItsSummaries)
{
    // An empty list is page 1 of 0 pages. In the second text 4 jobs at 2 per page make 2 pages,
    // and page 2 holds two of them; only the first has completed_at, so the other must be written
    // back without that key.
    test::expectRoundTrips<JobListResponse>({
        R"({"jobs":[],"pagination":{"page":1,"per_page":20,"total":0,"total_pages":0}})",
        R"({"jobs":[{"created_at":"c","job_id":"a","progress":100,"status":"completed","updated_at":"u",
            "completed_at":"d"},{"created_at":"c","job_id":"b","progress":3,"status":"processing","updated_at":"u"}],
            "pagination":{"page":2,"per_page":2,"total":4,"total_pages":2}})",
    });
    // One bad summary fails the whole list instead of being skipped: the job at index 0 is valid,
    // yet Queued at index 1 gives jobs.Index 1.status.
    test::expectDecodingFailures<JobListResponse>({
        {R"({"jobs":[]})", Kind::keyNotFound, "pagination"},
        {R"({"jobs":[],"pagination":{"page":1,"per_page":20,"total":0}})", Kind::keyNotFound, "pagination.total_pages"},
        {R"({"jobs":[{"created_at":"c","job_id":"a","progress":1,"status":"queued","updated_at":"u"},
            {"created_at":"c","job_id":"b","progress":1,"status":"Queued","updated_at":"u"}],
            "pagination":{"page":1,"per_page":20,"total":2,"total_pages":1}})",
            Kind::dataCorrupted, "jobs.Index 1.status"},
    });
}

TEST(TranscriptionRecords, AJobUploadAnswerNeedsAllSixKeys)
{
    // Required means present, not filled: an empty job_id and a latency of 0 are accepted and
    // written back.
    const char* answer = R"({"created_at":"2026-12-17T09:40:00Z","job_id":"","latency_ms":0,"status":"completed",
        "status_url":"/api/v1/jobs/j","websocket_url":"wss://backend/ws/j"})";
    test::expectRoundTrips<TranscriptionJobResponse>({answer});
    EXPECT_EQ(fromJson<TranscriptionJobResponse>(jsonObject(answer)).jobId, "");
    EXPECT_EQ(fromJson<TranscriptionJobResponse>(jsonObject(R"({"created_at":"c","job_id":"j","latency_ms":1,
        "status":"queued","status_url":"s","websocket_url":"w","extra":true})"))
                  .status,
        JobStatus::StatusQueued);

    TranscriptionJobResponse other = fromJson<TranscriptionJobResponse>(jsonObject(answer));
    other.status = JobStatus::StatusFailed;
    EXPECT_NE(other, fromJson<TranscriptionJobResponse>(jsonObject(answer)));
    EXPECT_NE(qHash(other), qHash(fromJson<TranscriptionJobResponse>(jsonObject(answer))));

    // A null in a required key is reported as valueNotFound, a missing key as keyNotFound.
    // latency_ms takes whole numbers, so 12.5 is refused rather than rounded.
    test::expectDecodingFailures<TranscriptionJobResponse>({
        {R"({"created_at":"c","job_id":"j","latency_ms":1,"status":"queued","status_url":"s"})", Kind::keyNotFound,
            "websocket_url"},
        {R"({"created_at":"c","job_id":"j","latency_ms":1,"status":"queued","status_url":null,"websocket_url":"w"})",
            Kind::valueNotFound, "status_url"},
        {R"({"created_at":"c","job_id":"j","latency_ms":12.5,"status":"queued","status_url":"s","websocket_url":"w"})",
            Kind::dataCorrupted, "latency_ms"},
        {R"({"created_at":"c","job_id":"j","latency_ms":1,"status":"Queued","status_url":"s","websocket_url":"w"})",
            Kind::dataCorrupted, "status"},
    });

    QStringList raw;
    // Fixes the raw text of each status and also the order of allCases(); adding, renaming or
    // moving a status means changing the list below.
    for (const JobStatus status : JobStatus::allCases())
        raw.append(status.rawValue());
    EXPECT_EQ(
        raw, (QStringList{"queued", "processing", "transcribing", "enhancing", "completed", "failed", "cancelled"}));
}

TEST(TranscriptionRecords, RealtimeSessionsAndHealthReports)
{
    // Unset optionals leave no key, while enableSpeakerLabels = false in the next request is
    // written, so switching labels off stays distinct from saying nothing about them.
    test::expectWrites(RealtimeSessionRequest{.model = "nova-3"}, R"({"model":"nova-3"})");
    test::expectWrites(RealtimeSessionRequest{.enableSpeakerLabels = false, .model = "m", .provider = "deepgram"},
        R"({"enable_speaker_labels":false,"model":"m","provider":"deepgram"})");

    const char* session = R"({"enable_speaker_labels":true,"expires_at":"2026-12-17T10:40:00Z","model":"m",
        "provider":"p","sample_rate":16000,"session_id":"s","websocket_url":"wss://backend/ws"})";
    test::expectRoundTrips<RealtimeSessionResponse>({session});
    EXPECT_EQ(fromJson<RealtimeSessionResponse>(jsonObject(R"({"enable_speaker_labels":true,"expires_at":"e",
        "language":null,"model":"m","provider":"p","sample_rate":16000,"session_id":"s","websocket_url":"w",
        "extra":1})"))
                  .language,
        std::nullopt);
    // expires_at has to be text, so a number there is typeMismatch, whereas 16000.5 is a number
    // but not a whole one and gives dataCorrupted for sample_rate.
    test::expectDecodingFailures<RealtimeSessionResponse>({
        {R"({"enable_speaker_labels":true,"expires_at":"e","model":"m","provider":"p","session_id":"s",
            "websocket_url":"w"})",
            Kind::keyNotFound, "sample_rate"},
        {R"({"enable_speaker_labels":true,"expires_at":"e","model":"m","provider":"p","sample_rate":16000.5,
            "session_id":"s","websocket_url":"w"})",
            Kind::dataCorrupted, "sample_rate"},
        {R"({"enable_speaker_labels":true,"expires_at":1734430000,"model":"m","provider":"p","sample_rate":16000,
            "session_id":"s","websocket_url":"w"})",
            Kind::typeMismatch, "expires_at"},
    });

    // Mixes in two things that must not fail: database_error is null, and uptime is a key the
    // record does not write back. Both are missing from the expected output below. Unlike the time
    // stamps of jobs, timestamp is a number here.
    const auto health = fromJson<HealthResponse>(jsonObject(R"({"database":"disabled","database_error":null,
        "queue_capacity":100,"queue_size":3,"redis":"healthy","status":"development","timestamp":1734430000,
        "version":"1.4.2","uptime":5})"));
    EXPECT_EQ(health.status, HealthResponse::Status::development);
    EXPECT_EQ(toJson(health).toObject(), jsonObject(R"({"database":"disabled","queue_capacity":100,"queue_size":3,
        "redis":"healthy","status":"development","timestamp":1734430000,"version":"1.4.2"})"));
    const char* report = R"({"database":"%1","queue_capacity":1,"queue_size":0,"redis":"%2","status":"%3",
        "timestamp":1,"version":"v"})";
    // arg() with three arguments fills %1, %2 and %3 in that order, that is database, redis and
    // status.
    const auto healthWith = [&](const char* database, const char* redis, const char* status) {
        return QString::fromUtf8(report).arg(database, redis, status).toStdString();
    };
    // Each field has its own set of names: development is a valid status, as health above shows,
    // but is refused for redis. Case counts, so Healthy is refused too. Each row has a single bad
    // value among accepted ones, so the path must name that field. text is a std::string because
    // the documents are built at run time and their bytes must still exist when the loop takes
    // c_str().
    const struct {
        std::string text;
        const char* path;
    } failures[] = {
        {healthWith("healthy", "healthy", "unhealthy"), "status"},
        {healthWith("degraded", "healthy", "healthy"), "database"},
        {healthWith("healthy", "development", "healthy"), "redis"},
        {healthWith("healthy", "Healthy", "healthy"), "redis"},
    };
    for (const auto& f : failures)
        test::expectDecodingFailures<HealthResponse>({{f.text.c_str(), Kind::dataCorrupted, f.path}});
}

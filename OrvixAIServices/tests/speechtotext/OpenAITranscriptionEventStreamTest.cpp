/*
 * Feeds ready-made lines to the two stream readers and to the small parsing functions, without any
 * network. The committed reader reports a growing transcript for each segment and then a final
 * one, while the whole-file reader returns a single string from deltas or a done event. Both skip
 * lines that carry no payload and throw when the stream holds an error event or a payload that is
 * no JSON object or array.
 */
#include "speechtotext/OpenAITranscriptionEventStream.h"

#include "Coding.h"
#include "languagemodels/DirectProviderError.h"
#include "speechtotext/DirectSpeakerSegmentMerger.h"

#include "AwaitWithin.h"

#include <gtest/gtest.h>

using namespace orvix;
namespace stream = OpenAITranscriptionEventStream;
namespace streamEvent = DirectRealtimeTranscriptionEvent;

namespace {

// Known only to this test, so catching it shows that the whole-file reader threw what the caller's
// factory supplied and not an error of its own.
class StreamMissingText : public Error {
public:
    QString errorDescription() const override { return QStringLiteral("missing"); }
};

// Queues the lines and closes the stream before anyone reads, so a reader meets the end of input
// without a second thread or a timer.
AsyncStream<QByteArray> openAIStreamLines(const QList<QByteArray>& lines)
{
    auto [stream, producer] = AsyncStream<QByteArray>::makeStream();
    for (const QByteArray& line : lines)
        producer.yield(line);
    producer.finish();
    // A structured binding is not moved on return by itself, so the move is spelled out.
    return std::move(stream);
}

// The item is openai-commit-2 throughout. With a failure pointer the exception is stored there and
// the events reported before it are still returned; without one it is thrown on. The pointer is
// written only on failure, so an earlier value stays after a success.
QList<streamEvent::Event> committedEventsOf(
    const QList<QByteArray>& lines, std::exception_ptr* failure = nullptr, std::optional<QString> previous = {})
{
    auto events = std::make_shared<QList<streamEvent::Event>>();
    try {
        test::awaitWithin(
            stream::readCommittedChunk(openAIStreamLines(lines), QStringLiteral("openai-commit-2"), std::move(previous),
                std::make_shared<DirectSpeakerIdentityMapper>(), [events](streamEvent::Event event) -> QCoro::Task<> {
                    events->append(std::move(event));
                    co_return;
                }));
    } catch (...) {
        if (!failure)
            throw;
        *failure = std::current_exception();
    }
    return *events;
}

QString wholeFileTextOf(const QList<QByteArray>& lines)
{
    return test::awaitWithin(stream::readWholeFile(
        openAIStreamLines(lines), 200, [] { return std::make_exception_ptr(StreamMissingText()); }));
}

// The timing is inserted as raw JSON, so a test can leave out a time or write it as a string. No
// line end is added because the readers take lines already split.
QByteArray segmentLine(const char* text, const char* speaker, const char* timing = R"("start": 0.5, "end": 1.5)")
{
    return QStringLiteral(R"(data: {"type": "transcript.text.segment", "text": "%1", "speaker": "%2", %3})")
        .arg(QString::fromUtf8(text), QString::fromUtf8(speaker), QString::fromUtf8(timing))
        .toUtf8();
}

TEST(OpenAITranscriptionEventStream, OnlyDataLinesCarryPayloads)
{
    struct Case {
        QByteArray line;
        std::optional<QByteArray> payload;
    };
    // The field name is matched with its case, the space after the colon is optional, and spaces
    // and tabs around the payload are cut. A payload that is empty after that counts as none.
    const QList<Case> cases = {
        {"data: {\"a\":1}", "{\"a\":1}"},
        {"data:[DONE]", "[DONE]"},
        {"data: \t [DONE] \t", "[DONE]"},
        {"data:", std::nullopt},
        {"data:   ", std::nullopt},
        {"event: transcript", std::nullopt},
        {": comment", std::nullopt},
        {"", std::nullopt},
        {"Data: x", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stream::eventPayload(c.line), c.payload) << c.line.toStdString();
    EXPECT_TRUE(stream::isEndOfStream("[DONE]"));

    // There are three outcomes: an object is returned, an array gives an empty result that a
    // reader can skip, and a bare value or broken JSON throws.
    EXPECT_TRUE(stream::eventObject(R"({"type": "x"})"));
    EXPECT_FALSE(stream::eventObject("[1, 2]"));
    for (const QByteArray& broken : {QByteArray("42"), QByteArray("\"text\""), QByteArray("{oops"), QByteArray("null")})
        EXPECT_THROW(stream::eventObject(broken), DecodingError) << broken.toStdString();

    // Both sides are trimmed and joined by one space, which is left out when either side is blank.
    EXPECT_EQ(stream::joinedTranscriptText(QStringLiteral(" Hello "), QStringLiteral(" world ")), "Hello world");
    EXPECT_EQ(stream::joinedTranscriptText(QString(), QStringLiteral(" world ")), "world");
    EXPECT_EQ(stream::joinedTranscriptText(QStringLiteral(" Hello "), QStringLiteral("  ")), "Hello");
}

TEST(OpenAITranscriptionEventStream, SegmentsGrowTheItemAndTheEndGivesTheFinalTranscript)
{
    // Only the three segments and [DONE] cause events. The delta, the object without a type and
    // the array are passed over, and nothing is read after [DONE], so the last segment must not
    // show up.
    const QList<QByteArray> lines{
        "event: transcript.text.segment",
        segmentLine("Hello there.", "A"),
        "",
        ": keep-alive",
        segmentLine("Hi!", "B", R"("start": "1.75")"),
        segmentLine("Bye.", ""), // no label: text, no segment
        R"(data: {"type": "transcript.text.delta", "delta": "ignored"})",
        R"(data: {"text": "no type"})",
        "data: [1, 2]",
        "data: [DONE]",
        segmentLine("after the end", "A"),
    };
    const QList<streamEvent::Event> events = committedEventsOf(lines, nullptr, QStringLiteral("openai-commit-1"));
    ASSERT_EQ(events.size(), 4);
    const QString previous = QStringLiteral("openai-commit-1");
    const auto& first = std::get<streamEvent::Transcript>(events[0]);
    EXPECT_EQ(first.text, "Hello there.");
    EXPECT_FALSE(first.isFinal);
    EXPECT_EQ(first.previousItemID, previous);
    ASSERT_TRUE(first.speakerSegments);
    // The label "A" becomes id "0" and "Speaker 1", numbered by first appearance. The line carries
    // no confidence, so the 0.95 is supplied by the reader.
    EXPECT_EQ(first.speakerSegments->at(0),
        (DirectSpeakerSegment{.speakerId = "0",
            .speakerName = "Speaker 1",
            .text = "Hello there.",
            .startTime = 0.5,
            .endTime = 1.5,
            .confidence = 0.95}));
    const auto& second = std::get<streamEvent::Transcript>(events[1]);
    EXPECT_EQ(second.text, "Hello there. Hi!");
    EXPECT_EQ(second.speakerSegments->at(1).speakerName, "Speaker 2");
    // The start was sent as the string "1.75" and is still read as a number; the end was left out
    // and becomes 0.
    EXPECT_EQ(second.speakerSegments->at(1).startTime, 1.75);
    EXPECT_EQ(second.speakerSegments->at(1).endTime, 0);
    const auto& third = std::get<streamEvent::Transcript>(events[2]);
    EXPECT_EQ(third.text, "Hello there. Hi! Bye.");
    EXPECT_EQ(third.speakerSegments->size(), 2);
    EXPECT_EQ(events[3],
        streamEvent::Event(streamEvent::Transcript{
            "openai-commit-2", previous, "Hello there. Hi! Bye.", true, third.speakerSegments}));
}

TEST(OpenAITranscriptionEventStream, ADoneEventGivesTheFinalTranscriptAndFailuresDropTheRest)
{
    // A done event without text carries the segments' text; it stands for the end's final transcript.
    const QList<streamEvent::Event> done = committedEventsOf({segmentLine("One", "A"),
        R"(data: {"type": "transcript.text.done", "text": "  "})", segmentLine("Two", "A"), "data: [DONE]"});
    // The three events are "One" growing, "One" final from the done event, whose blank text gives
    // way to the segments, and one growing transcript for the second segment. [DONE] then adds no
    // second final.
    ASSERT_EQ(done.size(), 3);
    EXPECT_EQ(std::get<streamEvent::Transcript>(done[1]).text, "One");
    EXPECT_TRUE(std::get<streamEvent::Transcript>(done[1]).isFinal);
    EXPECT_FALSE(std::get<streamEvent::Transcript>(done[2]).isFinal);

    // A plain JSON answer has no data lines: nothing, and no failure.
    EXPECT_TRUE(committedEventsOf({R"({"text": "plain"})"}).isEmpty());

    std::exception_ptr failure;
    const QList<streamEvent::Event> broken = committedEventsOf({segmentLine("Kept", "A"), "data: 42"}, &failure);
    EXPECT_EQ(broken.size(), 1);
    EXPECT_THROW(std::rethrow_exception(failure), DecodingError);

    // An error inside the stream fails the commit, as it fails a whole file.
    const QList<streamEvent::Event> refused = committedEventsOf(
        {segmentLine("Kept", "A"), R"(data: {"type": "error", "error": {"message": "rate limited"}})"}, &failure);
    // The segment's transcript was already handed out before the error and is not taken back, but
    // no final one follows.
    EXPECT_EQ(refused.size(), 1);
    try {
        std::rethrow_exception(failure);
    } catch (const DirectProviderError& error) {
        // The committed reader is not given a status, so the 200 in this message is its own.
        EXPECT_EQ(error.errorDescription(), QStringLiteral("API error 200: rate limited"));
    }
}

TEST(OpenAITranscriptionEventStream, TheWholeFileReaderJoinsDeltasOrTakesTheDoneText)
{
    // The deltas are joined as they are, since "wor" and "ld " are halves of one word; only the
    // ends of the result are trimmed.
    EXPECT_EQ(wholeFileTextOf({R"(data: {"type": "transcript.text.delta", "delta": " Hello"})",
                  R"(data: {"type": "transcript.text.delta", "delta": ", wor"})",
                  R"(data: {"type": "transcript.text.delta", "delta": "ld "})", "data: [DONE]"}),
        "Hello, world");
    // The done text replaces the draft and ends the reading at once: the following 42 would throw
    // if it were read.
    EXPECT_EQ(wholeFileTextOf({R"(data: {"type": "transcript.text.delta", "delta": "draft"})",
                  R"(data: {"type": "transcript.text.done", "text": " Final text "})", "data: 42"}),
        "Final text");
    // An empty done text does not end the reading, so the later delta still counts.
    EXPECT_EQ(wholeFileTextOf({R"(data: {"type": "transcript.text.done", "text": ""})",
                  R"(data: {"type": "transcript.text.delta", "delta": "late"})"}),
        "late");

    for (const QList<QByteArray>& empty : QList<QList<QByteArray>>{{"data: [DONE]"}, {R"({"text": "plain"})"}, {}})
        EXPECT_THROW(wholeFileTextOf(empty), StreamMissingText);

    struct ErrorCase {
        QByteArray line;
        QString message;
    };
    // The message is looked up at the top level, then in the nested error, and an empty string
    // counts as absent. The delta sent before each of these lines must not turn the failure into a
    // partial result.
    const QList<ErrorCase> errors = {
        {R"(data: {"type": "error", "message": "top"})", "top"},
        {R"(data: {"type": "error", "message": "", "error": {"message": "nested"}})", "nested"},
        {R"(data: {"type": "error"})", "Unknown streamed transcription error"},
    };
    for (const ErrorCase& c : errors) {
        try {
            wholeFileTextOf({R"(data: {"type": "transcript.text.delta", "delta": "x"})", c.line});
            ADD_FAILURE() << "no failure for " << c.line.toStdString();
        } catch (const DirectProviderError& error) {
            EXPECT_EQ(error.kind, DirectProviderError::Kind::apiError);
            EXPECT_EQ(error.statusCode, 200);
            EXPECT_EQ(error.message, c.message);
        }
    }
    EXPECT_THROW(
        wholeFileTextOf({R"(data: {"type": "transcript.text.delta", "delta": "x"})", "data: \"bare\""}), DecodingError);
}

} // namespace

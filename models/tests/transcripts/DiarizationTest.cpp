/*
 * Checks how transcript words and diarization segments are coded as JSON, converted to UnifiedWord
 * and joined into readable text. Small helpers build plain word lists and turn a thrown
 * DecodingError into its kind, so that failures can be compared like values. Word records go from
 * their JSON form into UnifiedWord, where speaker labels become numbers, and TextBuilder then
 * joins the tokens of such words. Other cases pin the option presets, the time format and the
 * speaking shares. The tests share no state, so they can run in any order.
 */
#include "transcripts/DiarizationResult.h"
#include "transcripts/DiarizationSource.h"
#include "transcripts/TextBuilder.h"
#include "transcripts/WordData.h"

#include <gtest/gtest.h>

#include <limits>

using namespace orvix;
using ServerWord = GithubComAudioTranscriptionBackendInternalModelsWord;

namespace {
// Only the text and the punctuated form matter to the text tests, so times are 0, confidence is
// 1.0 and the speaker is left out. Calls with a ServerWord further down use the same name, and the
// argument type picks the overload.
UnifiedWord unifiedWord(const QString& text, std::optional<QString> punctuated = std::nullopt)
{
    return {text, std::move(punctuated), 0, 0, 1.0, std::nullopt};
}

QList<UnifiedWord> words(const QStringList& tokens)
{
    QList<UnifiedWord> list;
    for (const QString& t : tokens)
        list.append(unifiedWord(t));
    return list;
}

// Only DecodingError is caught here, so an exception of another type leaves the helper and fails
// the test by itself. When decoding succeeds, the recorded failure is what counts. The kind
// returned afterwards just gives the function a value, and a caller expecting dataCorrupted still
// fails.
DecodingError::Kind decodeFailure(auto decode)
{
    try {
        decode();
    } catch (const DecodingError& e) {
        return e.kind;
    }
    ADD_FAILURE() << "decoded";
    return DecodingError::Kind::dataCorrupted;
}
} // namespace

TEST(TranscriptionWord, JsonForm)
{
    const TranscriptionWord bare{"hello", 1.5, 2.25, std::nullopt, std::nullopt};
    // The whole object is compared, so an absent confidence or speaker must leave its key out. A
    // key holding null would make the objects differ.
    EXPECT_EQ(toJson(bare).toObject(), (QJsonObject{{"text", "hello"}, {"startTime", 1.5}, {"endTime", 2.25}}));

    const TranscriptionWord full{"world", 0, 0.5, 0.75, QString("speaker_1")};
    EXPECT_EQ(decodeJson<TranscriptionWord>(encodeJson(full)), full);
    // An explicit null for an optional field reads the same as a missing key.
    EXPECT_EQ(
        decodeJson<TranscriptionWord>(R"({"text":"a","startTime":1,"endTime":2,"confidence":null,"speakerId":null})"),
        (TranscriptionWord{"a", 1, 2, std::nullopt, std::nullopt}));

    using Kind = DecodingError::Kind;
    EXPECT_EQ(
        decodeFailure([] { decodeJson<TranscriptionWord>(R"({"startTime":1,"endTime":2})"); }), Kind::keyNotFound);
    // Numbers held in strings are not converted: "1" has the wrong type for a time even though it
    // could be parsed.
    EXPECT_EQ(decodeFailure([] { decodeJson<TranscriptionWord>(R"({"text":"a","startTime":"1","endTime":2})"); }),
        Kind::typeMismatch);
    // A numeric speaker label is not a string.
    EXPECT_EQ(
        decodeFailure([] { decodeJson<TranscriptionWord>(R"({"text":"a","startTime":1,"endTime":2,"speakerId":2})"); }),
        Kind::typeMismatch);
}

TEST(DiarizationInputSegment, JsonForm)
{
    const DiarizationInputSegment segment{3, 1.25, 4.5, "Hi there"};
    EXPECT_EQ(toJson(segment).toObject(),
        (QJsonObject{{"speakerId", 3}, {"startTime", 1.25}, {"endTime", 4.5}, {"text", "Hi there"}}));
    EXPECT_EQ(decodeJson<DiarizationInputSegment>(encodeJson(segment)), segment);

    using Kind = DecodingError::Kind;
    EXPECT_EQ(decodeFailure([] { decodeJson<DiarizationInputSegment>(R"({"startTime":1,"endTime":2,"text":""})"); }),
        Kind::keyNotFound);
    // 1.5 is a JSON number, so the type is accepted, but it cannot become a whole speaker number.
    // That is why the kind is dataCorrupted and not typeMismatch.
    EXPECT_EQ(decodeFailure([] {
        decodeJson<DiarizationInputSegment>(R"({"speakerId":1.5,"startTime":1,"endTime":2,"text":""})");
    }),
        Kind::dataCorrupted);
}

TEST(UnifiedWord, SpeakerLabelsReadAsNumbers)
{
    // A label counts as a number only if all of it is one optional sign followed by ASCII digits
    // and the value fits in 64 bits. Leading zeros are fine, so "007" gives 7. The lowest qint64
    // value is accepted, while 9223372036854775808 is one above the highest and gives no number.
    // Surrounding spaces are not trimmed away.
    const QList<std::pair<std::optional<QString>, std::optional<qint64>>> cases = {
        {QString("2"), 2},
        {QString("+2"), 2},
        {QString("-1"), -1},
        {QString("007"), 7},
        {QString("-9223372036854775808"), std::numeric_limits<qint64>::min()},
        {QString("9223372036854775808"), std::nullopt}, // beyond 64 bits
        {QString("speaker_1"), std::nullopt},
        {QString(""), std::nullopt},
        {QString(" 2"), std::nullopt},
        {QString("2 "), std::nullopt},
        {QString("+"), std::nullopt},
        {QString("+-2"), std::nullopt},
        {QString("0x1F"), std::nullopt},
        {QString::fromUtf8("\u0663"), std::nullopt}, // a digit, but not an ASCII one
        {std::nullopt, std::nullopt},
    };
    for (const auto& [label, number] : cases)
        EXPECT_EQ(speakerNumber(label), number) << (label ? label->toStdString() : "(none)");
}

// The records list their fields in different orders, which matters in these positional
// initialisers. ServerWord takes confidence, end, punctuated text, speaker, start, text, while
// UnifiedWord takes text, punctuated text, start, end, confidence, speaker. So 0.5, 3.5 and 3 in a
// ServerWord come out as confidence 0.5, end 3.5 and start 3.
TEST(UnifiedWord, ConversionsFromTheThreeWordRecords)
{
    // A direct provider's word: no punctuated form, missing confidence counts as 1.0.
    EXPECT_EQ(UnifiedWord::from(TranscriptionWord{"hi", 1, 2, std::nullopt, QString("4")}),
        (UnifiedWord{"hi", std::nullopt, 1, 2, 1.0, 4}));
    // A label that is not a number loses the speaker but not the word: the text, the times and the
    // given confidence of 0.25 stay.
    EXPECT_EQ(UnifiedWord::from(TranscriptionWord{"hi", 1, 2, 0.25, QString("Alice")}),
        (UnifiedWord{"hi", std::nullopt, 1, 2, 0.25, std::nullopt}));

    // The backend's word keeps its punctuated form and confidence.
    EXPECT_EQ(unifiedWord(ServerWord{0.5, 3.5, QString("Hi,"), QString("-1"), 3, "hi"}),
        (UnifiedWord{"hi", QString("Hi,"), 3, 3.5, 0.5, -1}));
    EXPECT_EQ(unifiedWord(ServerWord{0.5, 3.5, std::nullopt, QString("speaker_0"), 3, "hi"}).speakerId, std::nullopt);

    // The stored word record carries a speaker number already.
    EXPECT_EQ((WordData{"yes", 4, 5, std::nullopt, 9}.unifiedWord()), (UnifiedWord{"yes", std::nullopt, 4, 5, 1.0, 9}));
    EXPECT_EQ((WordData{"no", 4, 5, 0.1, std::nullopt}.unifiedWord()),
        (UnifiedWord{"no", std::nullopt, 4, 5, 0.1, std::nullopt}));
}

TEST(BackendWord, WireForm)
{
    const ServerWord w{0.9, 1.5, QString("Hello."), QString("1"), 1.0, "hello"};
    EXPECT_EQ(toJson(w).toObject(),
        (QJsonObject{{"confidence", 0.9}, {"end", 1.5}, {"punctuated_text", "Hello."}, {"speaker", "1"}, {"start", 1.0},
            {"text", "hello"}}));
    EXPECT_EQ(decodeJson<ServerWord>(encodeJson(w)), w);
    // Confidence is required in the backend's word, unlike in TranscriptionWord, where leaving it
    // out is allowed.
    EXPECT_EQ(decodeFailure([] { decodeJson<ServerWord>(R"({"end":1,"start":0,"text":"a"})"); }),
        DecodingError::Kind::keyNotFound);

    // An empty speaker label is a value, distinct from no label.
    ServerWord absent = w, empty = w;
    absent.speaker.reset();
    empty.speaker = QString();
    EXPECT_NE(absent, empty);
    // Hashing does not require unequal values to hash apart in general, but this pair must, so the
    // presence of a label has to feed the hash. The next check is the strict rule: equal words
    // hash equally, or lookups in hashed containers would miss them.
    EXPECT_NE(qHash(absent), qHash(empty));
    EXPECT_EQ(qHash(w), qHash(ServerWord(w)));
}

TEST(DiarizationSource, CarriesOneOfFourLists)
{
    const auto server = DiarizationSource::serverWords({ServerWord{1, 2, std::nullopt, std::nullopt, 1, "a"}});
    const auto segments = DiarizationSource::directSegments({DiarizationInputSegment{1, 0, 1, "x"}});
    EXPECT_EQ(server.kind(), DiarizationSource::Kind::serverWords);
    // The accessor gives a pointer to the list when the kind matches and null otherwise. The
    // assertion stops the test before the next line would dereference a null pointer.
    ASSERT_NE(server.serverWordsValue(), nullptr);
    EXPECT_EQ(server.serverWordsValue()->first().text, "a");
    EXPECT_EQ(server.directWordsValue(), nullptr);
    EXPECT_EQ(segments.kind(), DiarizationSource::Kind::directSegments);
    EXPECT_EQ(DiarizationSource::directWords({}).kind(), DiarizationSource::Kind::directWords);
    EXPECT_EQ(DiarizationSource::unifiedWords({}).kind(), DiarizationSource::Kind::unifiedWords);
    // Empty lists of different cases are different sources.
    EXPECT_NE(DiarizationSource::directWords({}), DiarizationSource::unifiedWords({}));
}

TEST(DiarizationOptions, Presets)
{
    // Presets are compared whole, so a change to one value fails here. Besides its lower numbers,
    // highPrecision is the only one of the three with the first flag off.
    EXPECT_EQ(DiarizationOptions::default_(), (DiarizationOptions{0.5, 2.0, true, true, true}));
    EXPECT_EQ(DiarizationOptions::highPrecision(), (DiarizationOptions{0.3, 1.0, false, true, true}));
    EXPECT_EQ(DiarizationOptions::conversational(), (DiarizationOptions{1.0, 3.0, true, true, true}));
}

TEST(ProcessedSpeakerSegment, TimesAndShares)
{
    // Hundredths are cut off, not rounded: 59.999 stays at 59.99 and never shows as 60 seconds.
    // Minutes do not roll over into hours, so 3725.5 seconds is 62 times 60 plus 5.5, written
    // "62:05.50". The last row needs zero padding in both the seconds and the hundredths.
    const QList<std::pair<double, QString>> times = {
        {0, "00:00.00"},
        {59.999, "00:59.99"},
        {75.25, "01:15.25"},
        {3725.5, "62:05.50"},
        {6000, "100:00.00"},
        {9.05, "00:09.05"},
    };
    for (const auto& [seconds, text] : times)
        EXPECT_EQ(formatDiarizationTime(seconds), text) << seconds;

    const ProcessedSpeakerSegment segment{1, "Speaker 1", "Hi", 59.999, 75.25, 1, 0.9, 0};
    EXPECT_EQ(segment.startFormatted(), "00:59.99");
    EXPECT_EQ(segment.endFormatted(), "01:15.25");
    EXPECT_DOUBLE_EQ(segment.duration(), 75.25 - 59.999);

    const IdentifiedSpeaker speaker{1, "Speaker 1", 2, 30, 50, 0, 90};
    // The speaker's 30 seconds out of 120 make 25 percent. A total of zero or less gives 0 instead
    // of a division by zero or a negative share.
    EXPECT_DOUBLE_EQ(speaker.speakingPercentage(120), 25);
    EXPECT_EQ(speaker.speakingPercentage(0), 0);
    EXPECT_EQ(speaker.speakingPercentage(-10), 0);
}

TEST(TextBuilder, JoinsTokensWithReadableSpacing)
{
    // Tokens are joined by one space, except before closing punctuation and after an opening
    // bracket. "Hello" and "," therefore touch, while "," and "world" are kept apart. Between "]"
    // and "{" the space stays, because the first closes and the second opens.
    const QList<std::pair<QStringList, QString>> cases = {
        {{}, ""},
        {{"Hello"}, "Hello"},
        {{"Hello", ",", "world", "!"}, "Hello, world!"},
        {{"(", "see", "above", ")"}, "(see above)"},
        {{"a", ";", "b", ":", "c", "?", "d", "."}, "a; b: c? d."},
        {{"[", "x", "]", "{", "y", "}"}, "[x] {y}"},
        // A lone straight quote hugs both neighbours.
        {{"He", "said", "\"", "hi", "\"", "twice"}, "He said\"hi\"twice"},
        {{"it", "'", "s"}, "it's"},
        // A word ending in sentence punctuation and a quote is followed by a space.
        {{"She", "said", "\"done.\"", "Then", "left", "."}, "She said \"done.\" Then left."},
        {{"Really?\"", "Yes", "!"}, "Really?\" Yes!"},
        // Only a whole one-character token counts as punctuation.
        {{"wait", "...", "what"}, "wait ... what"},
        {{"x", QString::fromUtf8(".\u0301"), "y"}, QString::fromUtf8("x .\u0301 y")},
        // Tokens are not trimmed.
        {{" a ", "b"}, " a  b"},
    };
    for (const auto& [tokens, text] : cases)
        EXPECT_EQ(TextBuilder::buildText(words(tokens), false), text) << tokens.join('|').toStdString();
}

TEST(TextBuilder, PunctuatedFormsFollowTheFlag)
{
    // The middle word has no punctuated form, so with the flag on it falls back to its plain text.
    // With the flag off, the punctuated forms are ignored even where they exist.
    const QList<UnifiedWord> list
        = {unifiedWord("hello", QString("Hello,")), unifiedWord("world"), unifiedWord("again", QString("again."))};
    EXPECT_EQ(TextBuilder::buildText(list, true), "Hello, world again.");
    EXPECT_EQ(TextBuilder::buildText(list, false), "hello world again");
}

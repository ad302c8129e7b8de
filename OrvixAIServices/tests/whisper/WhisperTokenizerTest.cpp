/*
 * Checks that the tokenizer turns text into token ids and back without loss, whichever form its
 * files take. A helper writes a small test checkpoint to a temporary folder and loads a tokenizer
 * from it; the tests then compare exact ids, decode hand-made id lists, and feed malformed input
 * to the loaders, which must throw WhisperModelError.
 */
#include "whisper/WhisperTokenizer.h"
#include "TestSupport.h"
#include "WhisperTestCheckpoint.h"
#include "whisper/WhisperCheckpoint.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

WhisperTokenizer whisperTestTokenizer(bool tokenizerJson)
{
    // The folder is local to this call, so the returned tokenizer is used after it has gone out of
    // scope.
    test::TempDir dir;
    test::WhisperTestCheckpoint checkpoint;
    checkpoint.tokenizerJson = tokenizerJson;
    checkpoint.writeTo(dir.path());
    return WhisperTokenizer::load(dir.path());
}

} // namespace

TEST(WhisperTokenizerTest, BothFileFormsMergeByRankAndRoundTripAnyText)
{
    using C = test::WhisperTestCheckpoint;
    const WhisperTokenizer fromJson = whisperTestTokenizer(true);
    const WhisperTokenizer fromFiles = whisperTestTokenizer(false);
    // " hello" merges h+e, l+l, he+ll, hell+o in rank order; the space stays its own piece.
    EXPECT_EQ(fromJson.encode(QStringLiteral(" hello")), (QList<int>{32, 261}));
    // No merge covers the final "l" and "d", so they stay single-byte tokens, whose ids here are
    // the byte values.
    EXPECT_EQ(fromJson.encode(QStringLiteral(" the world")), (QList<int>{259, 262, 263, 'l', 'd'}));
    EXPECT_EQ(fromJson.addedTokens().value("<|notimestamps|>"), C::noTimestamps);
    EXPECT_EQ(fromFiles.addedTokens().value("<|endoftext|>"), C::endOfText);
    for (const QString& text : {QStringLiteral("hello world"), QStringLiteral(" the hell, or hello?"),
             QStringLiteral("Grüße aus 東京 🎉"), QStringLiteral("  two  spaces\tand a tab\n"),
             QStringLiteral("it's 42 o'clock"), QStringLiteral("<|endoftext|> is only text here")}) {
        // The ids from the JSON form are the reference: the other form must give the same list, so
        // one decode serves for both.
        const QList<int> ids = fromJson.encode(text);
        EXPECT_EQ(fromFiles.encode(text), ids) << qPrintable(text);
        EXPECT_EQ(fromJson.decode(ids), text);
        EXPECT_FALSE(ids.contains(C::endOfText)) << "typed text became a control token";
    }
}

TEST(WhisperTokenizerTest, DecodingSkipsAddedTokensAndMendsBrokenUtf8)
{
    using C = test::WhisperTestCheckpoint;
    const WhisperTokenizer tokenizer = whisperTestTokenizer(true);
    EXPECT_EQ(tokenizer.decode({C::startOfTranscript, C::english, 'h', 'i', C::timestampBegin + 3, C::endOfText}),
        QStringLiteral("hi"));
    // "é" is two bytes, two tokens: whole when both are there, a replacement when cut.
    EXPECT_EQ(tokenizer.decode({0xC3, 0xA9}), QStringLiteral("é"));
    EXPECT_EQ(tokenizer.decode({0xC3}), QString(QChar::ReplacementCharacter));
    // Ids outside the vocabulary, negative or too large, add nothing to the text and do not throw.
    EXPECT_EQ(tokenizer.decode({-1, 100000}), QString());
}

TEST(WhisperTokenizerTest, UnreadableTokenizersFailWithAReason)
{
    EXPECT_THROW(WhisperTokenizer::fromTokenizerJson("not json"), WhisperModelError);
    // Valid JSON with a filled vocabulary, so the model type alone is the reason to refuse it; the
    // next case has the right type but no vocabulary.
    EXPECT_THROW(WhisperTokenizer::fromTokenizerJson(R"({"model": {"type": "WordPiece", "vocab": {"a": 0}}})"),
        WhisperModelError);
    EXPECT_THROW(WhisperTokenizer::fromTokenizerJson(R"({"model": {"type": "BPE", "vocab": {}}})"), WhisperModelError);
    EXPECT_THROW(WhisperTokenizer::fromVocabulary("[]", "", ""), WhisperModelError);
    test::TempDir empty;
    EXPECT_THROW(WhisperTokenizer::load(empty.path()), WhisperModelError);
}

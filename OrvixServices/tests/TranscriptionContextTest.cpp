/*
 * Pins down how the context captured around a transcription is built, coded as JSON and judged to
 * be empty or not, and how transcriber statuses and states are coded and compared. The focused
 * text is the thread through the first tests: it has a current and an older name, both of which
 * must reach one stored value.
 */
#include "TranscriptionContext.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {
// Malformed JSON gives an empty object here instead of an error, so a typo in a literal shows up
// as missing keys.
QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}
} // namespace

TEST(TranscriptionContextTest, FocusedTextTakesTheCurrentNameFirst)
{
    const auto a = QStringLiteral("a"), b = QStringLiteral("b");
    EXPECT_EQ(TranscriptionContext::make(std::nullopt, a, b).focusedInputAreaText, a);
    auto legacy = TranscriptionContext::make(std::nullopt, std::nullopt, b);
    EXPECT_EQ(legacy.focusedInputText(), b);
    // An empty string that was given still counts as given: it wins over the older argument, and
    // only nullopt falls through to b.
    EXPECT_EQ(TranscriptionContext::make(std::nullopt, QString(), b).focusedInputAreaText, QString());
    // The older accessor hands out the stored field itself, so appending c to b through it changes
    // focusedInputAreaText to bc.
    legacy.focusedInputText()->append(u'c');
    EXPECT_EQ(legacy.focusedInputAreaText, QStringLiteral("bc"));
}

TEST(TranscriptionContextTest, CodedFormWritesBothKeysAndReadsEither)
{
    TranscriptionContext context;
    context.focusedInputAreaText = QStringLiteral("x");
    context.bundleIdentifier = QStringLiteral("org.kde.kate");
    // The whole object is compared, so this also proves that unset fields are left out rather than
    // written as null.
    EXPECT_EQ(toJson(context).toObject(), parse(R"({"focusedInputAreaText":"x","focusedInputText":"x","bundleIdentifier":"org.kde.kate"})"));

    EXPECT_EQ(fromJson<TranscriptionContext>(parse(R"({"focusedInputText":"old"})")).focusedInputAreaText, QStringLiteral("old"));
    EXPECT_EQ(fromJson<TranscriptionContext>(parse(R"({"focusedInputAreaText":"new","focusedInputText":"old"})")).focusedInputAreaText,
              QStringLiteral("new"));
    // A null under the current key is treated like a missing key, so the older key's value is
    // taken.
    EXPECT_EQ(fromJson<TranscriptionContext>(parse(R"({"focusedInputAreaText":null,"focusedInputText":"old"})")).focusedInputAreaText,
              QStringLiteral("old"));
    const auto empty = fromJson<TranscriptionContext>(QJsonObject());
    EXPECT_EQ(empty, TranscriptionContext{});
    EXPECT_FALSE(empty.hasContext());
    // A value of the wrong type is an error, not a field silently left unset.
    EXPECT_THROW(fromJson<TranscriptionContext>(parse(R"({"clipboardText":3})")), DecodingError);
}

TEST(TranscriptionContextTest, HasContextIgnoresTheApplicationAlone)
{
    TranscriptionContext context;
    context.bundleIdentifier = QStringLiteral("org.kde.kate");
    context.applicationName = QStringLiteral("Kate");
    // Set but empty text is no context, whereas a single space further down is: the text is not
    // trimmed.
    context.clipboardText = QString();
    EXPECT_FALSE(context.hasContext());
    context.meetingScratchNotes = QStringLiteral("notes");
    EXPECT_TRUE(context.hasContext());
    EXPECT_TRUE(TranscriptionContext::make(QStringLiteral(" ")).hasContext());
}

TEST(TranscriptionContextTest, StatusCodingAndStateEquality)
{
    // Both version and isRetranscription are required, while unknown keys such as extra are
    // ignored.
    EXPECT_THROW(fromJson<TranscriberStatus>(parse(R"({"isRetranscription":false})")), DecodingError);
    EXPECT_THROW(fromJson<TranscriberStatus>(parse(R"({"version":2})")), DecodingError);
    EXPECT_EQ(fromJson<TranscriberStatus>(parse(R"({"version":2,"isRetranscription":true,"extra":1})")),
              (TranscriberStatus{std::nullopt, std::nullopt, true, 2}));
    EXPECT_EQ(toJson(TranscriberStatus{}).toObject(), parse(R"({"isRetranscription":false,"version":1})"));

    // States compare by kind and by payload, so equal statuses under different kinds still differ.
    const TranscriberStatus ten{10}, twenty{20};
    EXPECT_EQ(TranscriberState::transcribing(ten), TranscriberState::transcribing(ten));
    EXPECT_NE(TranscriberState::transcribing(ten), TranscriberState::transcribing(twenty));
    EXPECT_NE(TranscriberState::transcribing(ten), TranscriberState::retranscribing(ten));
    EXPECT_EQ(TranscriberState::error(QStringLiteral("x")), TranscriberState::error(QStringLiteral("x")));
    EXPECT_NE(TranscriberState::error(QStringLiteral("x")), TranscriberState::error(QStringLiteral("y")));
    EXPECT_EQ(TranscriberState::ready(), TranscriberState{});
    EXPECT_NE(TranscriberState::ready(), TranscriberState::postProcessing({}));
}

/*
 * Covers the data handed to a transcriber and the contract of the transcriber interface itself.
 * The first tests check how a context is built, converted to and from JSON and judged to be empty,
 * then how status and state values are decoded and compared. The last part uses two small
 * transcribers: one supplies just the plain operations, the other builds on it and adds a progress
 * report. Running both through the dictation and background calls shows which overload those calls
 * end up in.
 */
#include "transcription/TranscriptionContext.h"
#include "DefaultSettings.h"

#include "TestSupport.h"
#include "modes/TranscriptionMode.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {
// Yields an empty object if the text is not valid JSON, so a typo in a literal shows up as a
// failed comparison or a missing key.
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
    // What counts is whether a value is present, not whether it has text: a present but empty
    // current value still wins over b.
    EXPECT_EQ(TranscriptionContext::make(std::nullopt, QString(), b).focusedInputAreaText, QString());
    // The accessor gives access to the one stored field, not to a copy, so appending through the
    // older name changes focusedInputAreaText from "b" to "bc".
    legacy.focusedInputText()->append(u'c');
    EXPECT_EQ(legacy.focusedInputAreaText, QStringLiteral("bc"));
}

// The text is written under both names, so readers that know only one of them still find it. When
// reading, focusedInputAreaText has priority.
TEST(TranscriptionContextTest, CodedFormWritesBothKeysAndReadsEither)
{
    TranscriptionContext context;
    context.focusedInputAreaText = QStringLiteral("x");
    context.bundleIdentifier = QStringLiteral("org.kde.kate");
    EXPECT_EQ(toJson(context).toObject(),
        parse(R"({"focusedInputAreaText":"x","focusedInputText":"x","bundleIdentifier":"org.kde.kate"})"));

    EXPECT_EQ(fromJson<TranscriptionContext>(parse(R"({"focusedInputText":"old"})")).focusedInputAreaText,
        QStringLiteral("old"));
    EXPECT_EQ(fromJson<TranscriptionContext>(parse(R"({"focusedInputAreaText":"new","focusedInputText":"old"})"))
                  .focusedInputAreaText,
        QStringLiteral("new"));
    // An explicit null is treated like a missing key and falls back to the older name.
    EXPECT_EQ(fromJson<TranscriptionContext>(parse(R"({"focusedInputAreaText":null,"focusedInputText":"old"})"))
                  .focusedInputAreaText,
        QStringLiteral("old"));
    const auto empty = fromJson<TranscriptionContext>(QJsonObject());
    EXPECT_EQ(empty, TranscriptionContext{});
    EXPECT_FALSE(empty.hasContext());
    // A missing key is fine, but a value of the wrong type is an error and is not silently
    // dropped.
    EXPECT_THROW(fromJson<TranscriptionContext>(parse(R"({"clipboardText":3})")), DecodingError);
}

TEST(TranscriptionContextTest, HasContextIgnoresTheApplicationAlone)
{
    TranscriptionContext context;
    context.bundleIdentifier = QStringLiteral("org.kde.kate");
    context.applicationName = QStringLiteral("Kate");
    // Present but empty, so it does not count as context either.
    context.clipboardText = QString();
    EXPECT_FALSE(context.hasContext());
    context.meetingScratchNotes = QStringLiteral("notes");
    EXPECT_TRUE(context.hasContext());
    // A single space does count, which means the text is not trimmed before the check.
    EXPECT_TRUE(TranscriptionContext::make(QStringLiteral(" ")).hasContext());
}

TEST(TranscriptionContextTest, StatusCodingAndStateEquality)
{
    // Both isRetranscription and version are required, so leaving out either one throws. The other
    // fields may be absent and then hold no value, and unknown keys are ignored.
    EXPECT_THROW(fromJson<TranscriberStatus>(parse(R"({"isRetranscription":false})")), DecodingError);
    EXPECT_THROW(fromJson<TranscriberStatus>(parse(R"({"version":2})")), DecodingError);
    EXPECT_EQ(fromJson<TranscriberStatus>(parse(R"({"version":2,"isRetranscription":true,"extra":1})")),
        (TranscriberStatus{std::nullopt, std::nullopt, true, 2}));
    // Fields without a value are left out of the output altogether and not written as null.
    EXPECT_EQ(toJson(TranscriberStatus{}).toObject(), parse(R"({"isRetranscription":false,"version":1})"));

    const TranscriberStatus ten{10}, twenty{20};
    // States are equal only if both the kind and the payload match: the same status under
    // transcribing and retranscribing differs, and so do two errors with different messages.
    EXPECT_EQ(TranscriberState::transcribing(ten), TranscriberState::transcribing(ten));
    EXPECT_NE(TranscriberState::transcribing(ten), TranscriberState::transcribing(twenty));
    EXPECT_NE(TranscriberState::transcribing(ten), TranscriberState::retranscribing(ten));
    EXPECT_EQ(TranscriberState::error(QStringLiteral("x")), TranscriberState::error(QStringLiteral("x")));
    EXPECT_NE(TranscriberState::error(QStringLiteral("x")), TranscriberState::error(QStringLiteral("y")));
    EXPECT_EQ(TranscriberState::ready(), TranscriberState{});
    EXPECT_NE(TranscriberState::ready(), TranscriberState::postProcessing({}));
}

namespace {

// A conformer that supplies only the two plain operations; every call is noted.
class PlainTranscriber : public Transcriber {
public:
    using Transcriber::retranscribeAudio;
    using Transcriber::transcribeAudio;

    // Records the operations in the order they ran, which lets the test tell where a call was
    // finally routed.
    QStringList calls;
    std::optional<TranscriptionContext> lastContext;
    TranscriberState current;

    TranscriberState state() const override { return current; }
    void setState(TranscriberState state) override { current = std::move(state); }
    // Overriding this overload hides the inherited ones of the same name, including those with a
    // progress handler; the using declarations above make them callable again.
    Result transcribeAudio(Recording recording, Mode, std::optional<TranscriptionContext> context) override
    {
        calls << QStringLiteral("transcribe");
        lastContext = context;
        co_return Transcript::make(
            {.audioRecording = recording, .transcriptionMode = nullptr, .text = QStringLiteral("first")},
            test::defaultSettings());
    }
    Result retranscribeAudio(Recording recording, Mode) override
    {
        calls << QStringLiteral("retranscribe");
        // Version 2 sets this result apart from that of transcribeAudio, so the test can recognise
        // it by its version alone.
        co_return Transcript::make(
            {.audioRecording = recording, .transcriptionMode = nullptr, .text = QStringLiteral("again"), .version = 2},
            test::defaultSettings());
    }
};

// One that reports progress itself on the transcribing path.
class ReportingTranscriber : public PlainTranscriber {
public:
    using PlainTranscriber::transcribeAudio;
    // Reports once and then hands over to the plain overload, so a call leaves two entries in
    // calls: this one and "transcribe". The handler is not passed on.
    Result transcribeAudio(Recording recording, Mode mode, std::optional<TranscriptionContext> context,
        ProgressHandler progressHandler) override
    {
        calls << QStringLiteral("transcribe with progress");
        // The handler may be empty, and calling an empty one would fail.
        if (progressHandler)
            progressHandler(TranscriberState::transcribing({50}));
        return transcribeAudio(std::move(recording), std::move(mode), std::move(context));
    }
};

} // namespace

TEST(TranscriberTest, ProgressVariantsDefaultToThePlainOperations)
{
    const auto recording = AudioRecording::make({.filename = QStringLiteral("a.wav"),
        .filePath = QStringLiteral("/r/a.wav"),
        .audioFormat = QStringLiteral("wav")});
    const auto context = TranscriptionContext::make(QStringLiteral("selected"));
    QList<TranscriberState> reported;
    // Captures reported by reference, so the list must outlive the calls that use the handler.
    const Transcriber::ProgressHandler handler = [&](const TranscriberState& s) { reported << s; };

    PlainTranscriber plain;
    EXPECT_EQ(test::await(plain.transcribeDictationAudio(recording, nullptr, context, handler))->text(),
        QStringLiteral("first"));
    EXPECT_EQ(plain.lastContext, context);
    // Passing no context must clear what the previous call left in lastContext, which proves that
    // the argument is forwarded as it is.
    test::await(plain.transcribeBackgroundAudio(recording, nullptr, std::nullopt, handler));
    EXPECT_EQ(plain.lastContext, std::nullopt);
    EXPECT_EQ(test::await(plain.retranscribeBackgroundAudio(recording, nullptr, handler))->version(), 2);
    test::await(plain.retranscribeAudio(recording, nullptr, handler));
    EXPECT_EQ(plain.calls,
        (QStringList{QStringLiteral("transcribe"), QStringLiteral("transcribe"), QStringLiteral("retranscribe"),
            QStringLiteral("retranscribe")}));
    EXPECT_TRUE(reported.isEmpty()) << "the plain operations never report progress";

    ReportingTranscriber reporting;
    test::await(reporting.transcribeDictationAudio(recording, nullptr, context, handler));
    test::await(reporting.transcribeBackgroundAudio(recording, nullptr, context, handler));
    // Dictation and background transcription both go through the overload with progress, so
    // overriding that single method is enough to report from either.
    EXPECT_EQ(reporting.calls.count(QStringLiteral("transcribe with progress")), 2);
    EXPECT_EQ(reported, (QList<TranscriberState>(2, TranscriberState::transcribing({50}))));

    reporting.setState(TranscriberState::error(QStringLiteral("offline")));
    EXPECT_EQ(reporting.state(), TranscriberState::error(QStringLiteral("offline")));
}

/*
 * Checks how a progress model turns a summarization step and a source kind into the text shown to
 * the user. One test drives a single model through a run and follows its signals; the other looks
 * up the texts without a model. In the first, updates build on the state left by the ones before,
 * so moving or removing a call changes what later checks should expect.
 */
#include "assistant/SummarizationProgressModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;

TEST(SummarizationProgressModelTest, StepsRevealTheSourceKindAndNameTheStage)
{
    SummarizationProgressModel model(
        QStringLiteral("example.org"), SummarizationStep::preparing, SummarizationSourceKind::unknown);
    EXPECT_EQ(model.stepTitle(), QStringLiteral("Preparing summarization\u2026"));
    QSignalSpy steps(&model, &SummarizationProgressModel::stepChanged);
    QSignalSpy titles(&model, &SummarizationProgressModel::titleChanged);

    // An absent title and an absent step both mean "leave as it is", so neither signal may fire.
    model.update(std::nullopt, std::nullopt);
    EXPECT_EQ(steps.size(), 0) << "nothing given, nothing published";
    EXPECT_EQ(titles.size(), 0);

    model.update(std::nullopt, SummarizationStep::transcribingAudio);
    EXPECT_EQ(model.stepTitle(), QStringLiteral("Transcribing audio\u2026"));
    // The kind a step implies wins over one given with it.
    model.update(std::nullopt, SummarizationStep::downloadingAudio, SummarizationSourceKind::video);
    EXPECT_EQ(model.sourceKind(), SummarizationSourceKind::audio);
    model.update(QStringLiteral("Talk"), SummarizationStep::downloadingVideo);
    EXPECT_EQ(model.title(), "Talk");
    model.update(std::nullopt, SummarizationStep::transcribingAudio);
    // The text depends on the remembered kind: this step read "Transcribing audio…" while the kind
    // was unknown, and reads differently now that downloadingVideo has set it to video.
    EXPECT_EQ(model.stepTitle(), QStringLiteral("Transcribing video audio\u2026"));
    model.update(std::nullopt, SummarizationStep::extractingDocumentText);
    model.update(std::nullopt, SummarizationStep::summarizingTranscript);
    EXPECT_EQ(model.stepTitle(), QStringLiteral("Summarizing document\u2026"));
    model.update(std::nullopt, SummarizationStep::completed);
    EXPECT_EQ(model.sourceKind(), SummarizationSourceKind::document) << "a step never resets the kind";
    EXPECT_EQ(model.stepTitle(), "Summarization complete");

    // The same step twice notifies twice.
    const qsizetype before = steps.size();
    model.update(std::nullopt, SummarizationStep::failed);
    model.update(std::nullopt, SummarizationStep::failed);
    // Going from completed to failed is one change and failed to failed is none, so a model that
    // skipped equal steps would give before + 1.
    EXPECT_EQ(steps.size(), before + 2);
    EXPECT_EQ(model.stepTitle(), "Summarization failed");
}

TEST(SummarizationProgressModelTest, StageTexts)
{
    using S = SummarizationStep;
    using K = SummarizationSourceKind;
    struct Case {
        S::Value step;
        K::Value kind;
        const char16_t* text;
    };
    // Some rows pair a step with a kind that does not fit it: fetchingCaptions names video even
    // for an audio source, and transcribingAudio with a document falls back to the plain audio
    // text.
    const Case cases[] = {{S::preparing, K::video, u"Preparing video summarization\u2026"},
        {S::preparing, K::audio, u"Preparing audio summarization\u2026"},
        {S::preparing, K::document, u"Preparing document summarization\u2026"},
        {S::downloadingDependencies, K::unknown, u"Downloading summarization tools (one-time setup)\u2026"},
        {S::fetchingCaptions, K::audio, u"Trying video transcript sources\u2026"},
        {S::downloadingVideo, K::unknown, u"Downloading video audio\u2026"},
        {S::downloadingAudio, K::unknown, u"Downloading audio\u2026"},
        {S::extractingAudio, K::unknown, u"Preparing audio for transcription\u2026"},
        {S::extractingDocumentText, K::unknown, u"Extracting text from source\u2026"},
        {S::transcribingAudio, K::document, u"Transcribing audio\u2026"},
        {S::summarizingTranscript, K::video, u"Summarizing transcript\u2026"},
        {S::completed, K::video, u"Summarization complete"}, {S::failed, K::unknown, u"Summarization failed"}};
    for (const Case& c : cases)
        EXPECT_EQ(S(c.step).title(K(c.kind)), QString::fromUtf16(c.text)) << S(c.step).rawValue().toStdString();
}

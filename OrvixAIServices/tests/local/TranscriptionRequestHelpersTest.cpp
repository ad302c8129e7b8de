#include "local/TranscriptionRequestHelpers.h"

#include <gtest/gtest.h>

using namespace orvix;
using namespace orvix::TranscriptionRequestHelpers;

TEST(TranscriptionRequestHelpersTest, DiarizedModelIdFoldsEveryGpt4oTranscriber)
{
    const struct {
        QString input;
        QString expected;
    } cases[] = {
        {" OpenAI/GPT-4o-Mini-Transcribe ", "gpt-4o-transcribe-diarize"},
        {"gpt-4o-transcribe", "gpt-4o-transcribe-diarize"},
        {"gpt-4o-mini-transcribe-diarize-2025", "gpt-4o-transcribe-diarize"},
        {"gpt-4o-transcribe-diarize-x", "gpt-4o-transcribe-diarize"},
        {"gpt-4o-transcribe-diarizer", "gpt-4o-transcribe-diarizer"},
        {"whisper-1", "whisper-1"},
        {"openai/whisper-1", "whisper-1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(diarizedTranscriptionModelId(c.input), c.expected) << c.input.toStdString();
}

TEST(TranscriptionRequestHelpersTest, LanguageCodeIsTrimmedLowerCasedAndDroppedForAuto)
{
    EXPECT_EQ(normalizedLanguageCode(QString(" EN ")), QString("en"));
    EXPECT_EQ(normalizedLanguageCode(QString("Auto")), std::nullopt);
    EXPECT_EQ(normalizedLanguageCode(QString("")), std::nullopt);
    EXPECT_EQ(normalizedLanguageCode(QString("  \n")), std::nullopt);
    EXPECT_EQ(normalizedLanguageCode(std::nullopt), std::nullopt);
}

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

// A fixed language stands alone; "auto" detects among the desktop's languages and English, and with no desktop
// language among every one the engine knows. The Vocabulary goes through in its order.
TEST(TranscriptionRequestHelpersTest, OnDeviceOptionsFixTheLanguageOrNarrowItsDetectionToTheUsersLanguages)
{
    const QStringList vocabulary{"Quenby", "Orvix"};
    const struct {
        QString language;
        QStringList desktop;
        std::optional<QString> fixed;
        QStringList detectable;
    } cases[] = {
        {"en-GB", {"de-DE"}, "en-gb", {}},
        {" FR ", {}, "fr", {}},
        {"auto", {"de-DE", "de", "en-US"}, std::nullopt, {"de-de", "de", "en-us", "en"}},
        {"auto", {"fr", "en"}, std::nullopt, {"fr", "en"}},
        {"", {"pt-BR"}, std::nullopt, {"pt-br", "en"}},
        {"auto", {"C"}, std::nullopt, {}},
        {"auto", {}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        const OnDeviceRecognitionOptions options = onDeviceRecognitionOptions(c.language, c.desktop, vocabulary);
        EXPECT_EQ(options.language, c.fixed) << c.language.toStdString();
        EXPECT_EQ(options.detectableLanguages, c.detectable) << c.language.toStdString();
        EXPECT_EQ(options.vocabulary, vocabulary);
    }
}

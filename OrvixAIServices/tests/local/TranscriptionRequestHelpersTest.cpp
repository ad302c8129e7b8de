/*
 * Checks, table by table, how a transcription request's model id, language and language lists are
 * normalised before use. The functions are called with plain values and share no state, so each
 * row stands alone. The language rules build on each other: the on-device options apply the same
 * trimming, lower-casing and "auto" handling to whole lists.
 */
#include "local/TranscriptionRequestHelpers.h"

#include <gtest/gtest.h>

using namespace orvix;
using namespace orvix::TranscriptionRequestHelpers;

TEST(TranscriptionRequestHelpersTest, DiarizedModelIdFoldsEveryGpt4oTranscriber)
{
    // Trimming, lower-casing and dropping the "openai/" prefix come before the comparison, and ids
    // that are not folded get them too. The match ends at a whole part of the name: "-diarize-x"
    // folds, while "-diarizer" is left as it is.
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
    // "auto" is recognised whatever its case and gives no code, the same result as an empty, blank
    // or unset language, so callers have one case for "detect it".
    EXPECT_EQ(normalizedLanguageCode(QString("Auto")), std::nullopt);
    EXPECT_EQ(normalizedLanguageCode(QString("")), std::nullopt);
    EXPECT_EQ(normalizedLanguageCode(QString("  \n")), std::nullopt);
    EXPECT_EQ(normalizedLanguageCode(std::nullopt), std::nullopt);
}

// A fixed language stands alone; "auto" detects preferring the languages the user says they speak, as given;
// without them the desktop's languages and English, and with no desktop language every one the engine knows.
// The Vocabulary goes through in its order.
TEST(TranscriptionRequestHelpersTest, OnDeviceOptionsFixTheLanguageOrNarrowItsDetectionToTheUsersLanguages)
{
    const QStringList vocabulary{"Quenby", "Orvix"};
    // Regional tags stay beside their plain language: "de-DE", "de" and "en-US" give de-de, de and
    // en-us, with "en" added because en-us does not count as it. The desktop locale "C" names no
    // language and adds no English either. A spoken list of "" and "auto" has nothing left after
    // normalising, so the desktop's is used.
    const struct {
        QString language;
        QStringList spoken;
        QStringList desktop;
        std::optional<QString> fixed;
        QStringList detectable;
    } cases[] = {
        {"en-GB", {}, {"de-DE"}, "en-gb", {}},
        {" FR ", {"es"}, {}, "fr", {}},
        {"auto", {}, {"de-DE", "de", "en-US"}, std::nullopt, {"de-de", "de", "en-us", "en"}},
        {"auto", {}, {"fr", "en"}, std::nullopt, {"fr", "en"}},
        {"", {}, {"pt-BR"}, std::nullopt, {"pt-br", "en"}},
        {"auto", {}, {"C"}, std::nullopt, {}},
        {"auto", {}, {}, std::nullopt, {}},
        // The user's list replaces the desktop's, English only when they name it.
        {"auto", {"es", "ca"}, {"en-US"}, std::nullopt, {"es", "ca"}},
        {"auto", {" ES ", "es", "", "en"}, {"de"}, std::nullopt, {"es", "en"}},
        {"auto", {"", "auto"}, {"de"}, std::nullopt, {"de", "en"}},
    };
    for (const auto& c : cases) {
        const OnDeviceRecognitionOptions options
            = onDeviceRecognitionOptions(c.language, c.spoken, c.desktop, vocabulary);
        // Either a language is fixed or detection is narrowed, not both: a row with a fixed
        // language expects an empty detectable list.
        EXPECT_EQ(options.language, c.fixed) << c.language.toStdString();
        EXPECT_EQ(options.detectableLanguages, c.detectable) << c.spoken.join(u',').toStdString();
        EXPECT_EQ(options.vocabulary, vocabulary);
    }
}

/*
 * Pins down how transcription failures turn into the wording and codes a user sees. One table test
 * builds errors directly and checks their descriptions; the other wraps exceptions of several
 * types in std::exception_ptr, passes them through transcriptionError and checks the kind, text
 * and code that come out. Both share one expected sentence for recordings that are too short. The
 * tests keep no state between them, so they can run in any order.
 */
#include "transcription/TranscriptionErrorMapping.h"

#include "ErrorResponse.h"
#include "account/HTTPErrorMessage.h"
#include "speechtotext/DirectTranscription.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Compared as an exact string, so any change to the production wording, even punctuation, must be
// repeated here.
const char* const mappingTooShort = "Recording was too short to transcribe. Try again and speak a little longer.";

} // namespace

TEST(TranscriptionErrorMappingTest, DescriptionsMapProviderTextsAndKeepThePrefixOtherwise)
{
    // Matching ignores case but needs enough of the phrase: "SHORTER THAN the minimum for 16 kHz
    // input" is mapped, while "shorter than the minimum" alone keeps the "Invalid configuration: "
    // prefix. Text that is already the friendly sentence is not recognised again and gains the
    // prefix, and an empty message leaves the bare prefix. A JSON body is searched for its
    // message, and an apiError shows its text without a prefix.
    const struct {
        TranscriptionError error;
        QString description;
    } cases[] = {
        {TranscriptionError::invalidConfiguration("Audio too short"), mappingTooShort},
        {TranscriptionError::invalidConfiguration("The minimum duration is 0.1s"), mappingTooShort},
        {TranscriptionError::invalidConfiguration("Audio is SHORTER THAN the minimum for 16 kHz input"),
            mappingTooShort},
        {TranscriptionError::invalidConfiguration("Audio is shorter than the minimum"),
            "Invalid configuration: Audio is shorter than the minimum"},
        {TranscriptionError::invalidConfiguration(R"({"error": {"message": "Your API key is invalid"}})"),
            "Invalid API key."},
        {TranscriptionError::invalidConfiguration(""), "Invalid configuration: "},
        {TranscriptionError::invalidConfiguration("Recording was too short to transcribe. Try again and speak a "
                                                  "little longer."),
            QString("Invalid configuration: ") + mappingTooShort},
        {TranscriptionError::apiError("Rate limited", "rate_limit"), "Rate limited"},
        {TranscriptionError::jobFailed("boom"), "Transcription job failed: boom"},
        {TranscriptionError::notImplemented("x"), "Feature not implemented: x"},
        {TranscriptionError::noTranscriptInResponse(), "No transcript text in the response"},
        {TranscriptionError::timeout(), "Transcription timed out"},
        {TranscriptionError::invalidResponse(), "Invalid API response format"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the streamed raw text tells which row
    // failed.
    for (const auto& c : cases)
        EXPECT_EQ(c.error.errorDescription(), c.description) << c.error.text().toStdString();
    // Two different paths must give the same description, so the path never reaches the user.
    EXPECT_EQ(TranscriptionError::fileNotFound("/a").errorDescription(),
        TranscriptionError::fileNotFound("/b").errorDescription());
    // Checks the length in UTF-16 units instead of repeating the sentence; rewording it means
    // updating this number.
    EXPECT_EQ(TranscriptionError::fileNotFound("/a").errorDescription().size(), 146);
}

TEST(TranscriptionErrorMappingTest, CaughtErrorsBecomeTranscriptionErrorsWithTheirCodes)
{
    // Builds the exception_ptr without throwing; std::nullopt as body stands for a reply that
    // carried none.
    const auto backend = [](int status, std::optional<QByteArray> body) {
        return std::make_exception_ptr(ErrorResponse(status, std::move(body), std::nullopt, nullptr));
    };
    // The code's source depends on the origin: a provider body yields its "code"
    // ("rate_limit_exceeded", not the type "requests"), whereas a backend record yields its "type"
    // ("token_expired", not 401). A provider 401 becomes the API key message whatever "nope" says,
    // but a backend 401 keeps "Session expired". Without a usable body, the text comes from the
    // HTTP status.
    const struct {
        const char* name;
        std::exception_ptr error;
        TranscriptionError::Kind kind;
        QString text;
        std::optional<QString> code;
    } cases[] = {
        {"api error keeps its code", std::make_exception_ptr(TranscriptionError::apiError("audio too short", "c")),
            TranscriptionError::Kind::apiError, mappingTooShort, "c"},
        {"configuration unmapped stays",
            std::make_exception_ptr(TranscriptionError::invalidConfiguration("Invalid provider: x")),
            TranscriptionError::Kind::invalidConfiguration, "Invalid provider: x", std::nullopt},
        {"timeout stays", std::make_exception_ptr(TranscriptionError::timeout()), TranscriptionError::Kind::timeout, "",
            std::nullopt},
        {"provider body with a code",
            std::make_exception_ptr(DirectTranscriptionError::apiError(
                429, R"({"error": {"message": "Slow down", "type": "requests", "code": "rate_limit_exceeded"}})")),
            TranscriptionError::Kind::apiError, "Slow down", "rate_limit_exceeded"},
        {"provider 401", std::make_exception_ptr(DirectTranscriptionError::apiError(401, "nope")),
            TranscriptionError::Kind::apiError, "Invalid API key.", std::nullopt},
        {"provider status only", std::make_exception_ptr(DirectTranscriptionError::apiError(503, std::nullopt)),
            TranscriptionError::Kind::apiError, HTTPErrorMessage::userFacingMessage(503), std::nullopt},
        {"backend without body", backend(500, std::nullopt), TranscriptionError::Kind::apiError,
            HTTPErrorMessage::userFacingMessage(500), std::nullopt},
        {"backend record", backend(401, R"({"code": 401, "message": "Session expired", "type": "token_expired"})"),
            TranscriptionError::Kind::apiError, "Session expired", "token_expired"},
        {"backend body not a record", backend(502, "<html>"), TranscriptionError::Kind::apiError,
            HTTPErrorMessage::userFacingMessage(502), std::nullopt},
        {"anything else", std::make_exception_ptr(std::runtime_error("disk on fire")),
            TranscriptionError::Kind::apiError, "disk on fire", std::nullopt},
    };
    for (const auto& c : cases) {
        // Adds the row name to each failure below, since three checks share one loop body.
        SCOPED_TRACE(c.name);
        const TranscriptionError mapped = transcriptionError(c.error);
        EXPECT_EQ(mapped.kind(), c.kind);
        EXPECT_EQ(mapped.text(), c.text);
        EXPECT_EQ(mapped.code(), c.code);
    }
}

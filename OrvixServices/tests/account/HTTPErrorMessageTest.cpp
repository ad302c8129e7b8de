#include "account/HTTPErrorMessage.h"

#include "ErrorResponse.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace orvix;

namespace {

TEST(HTTPErrorMessageTest, EveryStatusCodeYieldsItsRowOrTheFallbackWithTheCode)
{
    const struct {
        qint64 code;
        const char* message;
    } cases[] = {
        {400, "Invalid request. Please try again."},
        {401, "Authentication required. Please restart the app and try again."},
        {402, "An error occurred (code: 402)"},
        {403, "An error occurred (code: 403)"},
        {404, "Resource not found."},
        {429, "Too many requests. Please wait a moment and try again."},
        {499, "An error occurred (code: 499)"},
        {500, "Server error. Please try again later."},
        {599, "Server error. Please try again later."},
        {600, "An error occurred (code: 600)"},
        {0, "An error occurred (code: 0)"},
        {-1, "An error occurred (code: -1)"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(HTTPErrorMessage::userFacingMessage(row.code), QString::fromLatin1(row.message)) << row.code;
}

TEST(HTTPErrorMessageTest, AnErrorResponseTakesItsCodesRowAndAnyOtherErrorItsOwnDescription)
{
    const ErrorResponse response(429, std::nullopt, std::nullopt, nullptr);
    EXPECT_EQ(HTTPErrorMessage::userFacingMessage(response),
        QStringLiteral("Too many requests. Please wait a moment and try again."));
    EXPECT_EQ(HTTPErrorMessage::userFacingMessage(std::make_exception_ptr(response)),
        QStringLiteral("Too many requests. Please wait a moment and try again."));

    const auto other = std::make_exception_ptr(std::runtime_error("disk full"));
    EXPECT_EQ(HTTPErrorMessage::userFacingMessage(other), describeError(other));
}

} // namespace

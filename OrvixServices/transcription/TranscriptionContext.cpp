/*
 * Builds a transcription context, tells whether it holds anything worth passing on, and carries it
 * to and from JSON. The focused text has a current and a legacy name at the edges but a single
 * field in memory. So make and decode each settle on one value, and encode writes that value under
 * both keys.
 */
#include "transcription/TranscriptionContext.h"

namespace orvix {

namespace {
bool present(const std::optional<QString>& text)
{
    // Absent and empty count alike here, unlike in make, where an empty text is still a given one.
    return text && !text->isEmpty();
}
} // namespace

TranscriptionContext TranscriptionContext::make(std::optional<QString> selectedText,
    std::optional<QString> focusedInputAreaText, std::optional<QString> focusedInputText,
    std::optional<QString> bundleIdentifier, std::optional<QString> applicationName,
    std::optional<QString> clipboardText, std::optional<QString> meetingTypeId,
    std::optional<QString> meetingScratchNotes)
{
    // The braces fill the struct by position, so this order must follow the field declarations;
    // the fields share one type, and a swap would compile unnoticed.
    return {std::move(selectedText),
        focusedInputAreaText ? std::move(focusedInputAreaText) : std::move(focusedInputText),
        std::move(bundleIdentifier), std::move(applicationName), std::move(clipboardText), std::move(meetingTypeId),
        std::move(meetingScratchNotes)};
}

bool TranscriptionContext::hasContext() const
{
    return present(selectedText) || present(focusedInputAreaText) || present(clipboardText) || present(meetingTypeId)
        || present(meetingScratchNotes);
}

TranscriptionContext TranscriptionContext::decode(const JsonDecoder& decoder)
{
    TranscriptionContext context;
    context.selectedText = decoder.decode<std::optional<QString>>("selectedText");
    context.focusedInputAreaText = decoder.decode<std::optional<QString>>("focusedInputAreaText");
    // The fallback depends on absence, not emptiness: a decoded "" stays and the legacy key is not
    // consulted.
    if (!context.focusedInputAreaText)
        context.focusedInputAreaText = decoder.decode<std::optional<QString>>("focusedInputText");
    context.bundleIdentifier = decoder.decode<std::optional<QString>>("bundleIdentifier");
    context.applicationName = decoder.decode<std::optional<QString>>("applicationName");
    context.clipboardText = decoder.decode<std::optional<QString>>("clipboardText");
    context.meetingTypeId = decoder.decode<std::optional<QString>>("meetingTypeId");
    context.meetingScratchNotes = decoder.decode<std::optional<QString>>("meetingScratchNotes");
    return context;
}

void TranscriptionContext::encode(JsonEncoder& encoder) const
{
    encoder.encode("selectedText", selectedText);
    encoder.encode("focusedInputAreaText", focusedInputAreaText);
    // Repeats the same field on purpose, so a reader that knows just the legacy key gets the text
    // too.
    encoder.encode("focusedInputText", focusedInputAreaText);
    encoder.encode("bundleIdentifier", bundleIdentifier);
    encoder.encode("applicationName", applicationName);
    encoder.encode("clipboardText", clipboardText);
    encoder.encode("meetingTypeId", meetingTypeId);
    encoder.encode("meetingScratchNotes", meetingScratchNotes);
}

} // namespace orvix

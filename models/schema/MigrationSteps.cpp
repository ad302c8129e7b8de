/*
 * Brings records mapped from version 5 in line with what the current version expects. Modes are
 * settled first, then tools without a mode, then transcripts, and one save at the end covers all
 * three.
 */
#include "schema/MigrationSteps.h"

#include "assistant/ConversationSession.h"
#include "modes/TranscriptionMode.h"
#include "tools/ToolDefinition.h"
#include "transcripts/Transcript.h"

namespace orvix::migration {

namespace {

bool isPresent(const std::optional<QString>& text)
{
    // Text of nothing but whitespace counts as absent.
    return text && !text->trimmed().isEmpty();
}

bool hasCapturedContext(const Transcript& transcript)
{
    return isPresent(transcript.contextSelectedText()) || isPresent(transcript.contextClipboardText())
        || isPresent(transcript.sourceAppBundleId()) || isPresent(transcript.sourceAppName())
        || isPresent(transcript.sourceWindowTitle()) || isPresent(transcript.sourceWebDomain());
}

void migrateMode(TranscriptionMode& mode)
{
    // Trimmed and lowercased for comparison only; a stored name changes only in the rename below.
    QString name = mode.name().trimmed().toLower();
    if (mode.isDefault() && name == QLatin1String("voice")) {
        mode.setName(QStringLiteral("Dictation"));
        name = QStringLiteral("dictation");
    }
    // The name is tested before the default mark, so a default mode called "Summarize" becomes a
    // summarizer and then loses its mark below. A mode of the user's own called "Voice" keeps its
    // name and becomes a user mode.
    const TranscriptionModeKind kind = name == QLatin1String("summarize") ? TranscriptionModeKind::summarizer
        : mode.isDefault()                                                ? TranscriptionModeKind::system
                                                                          : TranscriptionModeKind::user;
    mode.setKindRaw(kind.rawValue());

    const bool isDefault = kind == TranscriptionModeKind::system;
    if (mode.isDefault() != isDefault)
        mode.setIsDefault(isDefault);

    // User modes paste, summarizers don't, and system modes do unless named "meeting"; a user's
    // own "Meeting" mode therefore still pastes.
    bool autoPaste = true;
    if (kind == TranscriptionModeKind::summarizer)
        autoPaste = false;
    else if (kind == TranscriptionModeKind::system)
        autoPaste = name != QLatin1String("meeting");
    if (mode.autoPasteTranscribedText() != autoPaste)
        mode.setAutoPasteTranscribedText(autoPaste);

    if (mode.autoSubmitAfterPaste())
        mode.setAutoSubmitAfterPaste(false);
    if (!mode.captureApplicationContext())
        mode.setCaptureApplicationContext(true);
}

} // namespace

void didMigrateV5toV6(store::ModelContext& context)
{
    for (const auto& mode : context.fetch<TranscriptionMode>())
        migrateMode(*mode);
    assignWritingScopeToToolsWithoutMode<ToolDefinition>(context);
    for (const auto& transcript : context.fetch<Transcript>()) {
        // A capture time already present is kept, and a transcript without context text stays
        // without one.
        if (!transcript->contextCapturedAt() && hasCapturedContext(*transcript))
            transcript->setContextCapturedAt(transcript->createdAt());
    }
    if (context.hasChanges())
        context.save();
}

} // namespace orvix::migration

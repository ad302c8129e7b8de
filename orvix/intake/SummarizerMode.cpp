/*
 * Builds the summary prompt and writes the summarizer settings into a stored mode and its first
 * tool. ensure finds or makes the mode and passes it through applySettings, which takes the prompt
 * from the user's custom text or from summaryPrompt. The settings are the source: what
 * applySettings sets is overwritten on each run, so edits made directly to those fields of the
 * mode do not last.
 */
#include "intake/SummarizerMode.h"

#include "modes/TranscriptionMode.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "store/ModelContext.h"
#include "tools/ToolDefinition.h"

#include <QStringList>

namespace orvix {

QString SummarizerMode::summaryPrompt(SummarizerSummaryLength length)
{
    // The spec supplies the parts that vary with the length: guidance, formatting, the headings
    // rule and the three character counts. With counts of 1000, 800 and 1200, say, the target line
    // reads "around 1000 characters (acceptable range 800-1200)".
    const SummarizerLengthSpec spec = length.spec();
    const QStringList candidates{
        QStringLiteral("You are a precise summarization engine."),
        QStringLiteral("Summarize the provided content."),
        QStringLiteral("Omit sponsor messages, ads, promos, and calls-to-action. Do not mention or acknowledge them."),
        QStringLiteral("Do not speculate; base everything strictly on the provided content."),
        QStringLiteral("Use straight quotation marks only (no curly quotes)."),
        QStringLiteral("If you include exact excerpts, italicize them in Markdown using single asterisks. Include 1-2 "
                       "short excerpts (max 25 words each) only when the content provides a strong, non-sponsor line."),
        QStringLiteral("Use short paragraphs; use bullet lists only when they improve scanability; avoid rigid "
                       "templates."),
        spec.guidance,
        spec.formatting,
        spec.useHeadings ? QStringLiteral("Use Markdown headings with the \"### \" prefix to break sections. Include "
                                          "at least 3 headings and start with a heading. Do not use bold for headings.")
                         : QString(),
        QStringLiteral("Target length: around %1 characters (acceptable range %2-%3). This is a soft guideline; "
                       "prioritize clarity.")
            .arg(spec.targetCharacters)
            .arg(spec.minCharacters)
            .arg(spec.maxCharacters),
        QStringLiteral("Return only the summary. No preamble, no introduction, no explanation."),
    };
    // Blank candidates drop out here, which is how the headings rule disappears when the spec
    // wants none, without leaving an empty line in the prompt.
    QStringList lines;
    for (const QString& line : candidates)
        if (!line.trimmed().isEmpty())
            lines.append(line);
    return lines.join(QLatin1Char('\n'));
}

void SummarizerMode::applySettings(TranscriptionMode& mode, std::shared_ptr<ToolDefinition> tool, Settings& settings)
{
    // A custom prompt of spaces alone counts as none. Any other replaces the built-in prompt
    // whole, length target included, so the summary length setting then has no effect on the
    // prompt.
    const QString custom = settings.value(SettingsKeys::summarizerCustomSystemPrompt).value_or(QString()).trimmed();
    const QString prompt
        = custom.isEmpty() ? summaryPrompt(settings.value(SettingsKeys::summarizerSummaryLength)) : custom;
    const TranscriptionMode::ToolList tools = mode.toolDefinitions();
    if (!tool)
        tool = tools.isEmpty() ? ToolDefinition::summarization() : tools.first();
    // The tool is shared, so when it is the mode's own first tool these setters change it in place
    // and the mode's list needs no update.
    tool->setPrompt(prompt);
    // Whatever its prompt says, the summary of a link or a file: on the device, notes read part by part.
    tool->setTask(ToolTask::sourceSummary);
    tool->setModelConfig(settings.value(SettingsKeys::summarizerLLMModelConfig));
    tool->setOrder(0);
    tool->setScope(ToolScope::transcription);
    tool->markAsModified();
    // Replaces the whole list, not just its head: a mode with tools A and C given tool B ends up
    // with B alone. With no tool given, A is reused, the ids match and C stays.
    if (tools.isEmpty() || tools.first()->id() != tool->id())
        mode.setToolDefinitions({tool});
    mode.setSttModelConfig(settings.value(SettingsKeys::summarizerSTTModelConfig));
    mode.setIdentifySpeakers(false);
    mode.setEnableStreaming(false);
    mode.setAutoPasteTranscribedText(false);
    mode.setAutoSubmitAfterPaste(false);
    mode.setKind(TranscriptionModeKind::summarizer);
}

std::shared_ptr<TranscriptionMode> SummarizerMode::ensure(store::ModelContext& context, Settings& settings)
{
    const auto found
        = context.fetch(store::FetchDescriptor<TranscriptionMode>{.predicate = TranscriptionMode::kindRawKey
                == std::optional<QString>(TranscriptionModeKind(TranscriptionModeKind::summarizer).rawValue()),
            .sortBy = {store::SortDescriptor<TranscriptionMode>(TranscriptionMode::createdAtKey)}});
    if (!found.isEmpty()) {
        const std::shared_ptr<TranscriptionMode>& mode = found.first();
        // Passing no tool makes applySettings reuse the mode's first one, so its identity survives
        // from summary to summary.
        applySettings(*mode, nullptr, settings);
        if (context.hasChanges())
            context.save();
        return mode;
    }
    std::shared_ptr<ToolDefinition> tool = ToolDefinition::summarization();
    std::shared_ptr<TranscriptionMode> mode = TranscriptionMode::make({.name = QStringLiteral("Summarizer"),
        .icon = QStringLiteral("text.bubble"),
        .toolDefinitions = {tool},
        .kind = TranscriptionModeKind::summarizer,
        .autoPasteTranscribedText = false,
        .autoSubmitAfterPaste = false,
        .captureApplicationContext = true});
    // This is the tool the mode was made with, so the id test in applySettings leaves the list as
    // it is. The mode enters the context only after it is set up, and the save below stores it
    // complete.
    applySettings(*mode, tool, settings);
    context.insert(mode);
    if (context.hasChanges())
        context.save();
    return mode;
}

} // namespace orvix

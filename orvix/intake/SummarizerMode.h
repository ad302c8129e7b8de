#pragma once

#include "modes/SummarizerSettings.h"

#include <QString>

#include <memory>

namespace orvix {

class Settings;
class ToolDefinition;
class TranscriptionMode;
namespace store {
class ModelContext;
} // namespace store

// The mode link summaries are saved under: of kind summarizer, made on the first summary, and set up again from
// the summarizer settings at the start of each one. Its first tool carries the summary's prompt and language
// model, the mode itself the speech-to-text model used when a link's audio is transcribed.
namespace SummarizerMode {

// The oldest summarizer mode (others are left alone), else a new "Summarizer"; set up from the settings and
// saved. Throws when the store refuses the fetch or the save.
std::shared_ptr<TranscriptionMode> ensure(store::ModelContext& context, Settings& settings);
// Copies the settings into the mode and the tool (the given one, else the mode's first, else a new summary
// tool), which becomes the mode's first tool unless it is that already.
void applySettings(TranscriptionMode& mode, std::shared_ptr<ToolDefinition> tool, Settings& settings);
// The built-in system prompt for a summary of that length.
QString summaryPrompt(SummarizerSummaryLength length);

} // namespace SummarizerMode

} // namespace orvix

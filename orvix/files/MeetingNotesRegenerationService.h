#pragma once

#include "Error.h"
#include "meetings/MeetingTypeDefinition.h"
#include "providers/AIModel.h"
#include "providers/ModelConfig.h"
#include "routing/LLMRoutingRecords.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class Settings;
class Transcript;
class TranscriptPostProcessingLLMProcessing;
namespace store {
class ModelContext;
} // namespace store

class MeetingNotesRegenerationError : public Error {
public:
    enum class Kind { noGeneratedContent };
    static MeetingNotesRegenerationError noGeneratedContent() { return MeetingNotesRegenerationError(); }

    Kind kind() const { return Kind::noGeneratedContent; }
    QString errorDescription() const override { return QStringLiteral("Meeting note generation returned no content"); }
};

// Writes a meeting's notes again from its raw transcript, for a meeting type and the user's scratch notes:
// the answer becomes the transcript's processed text together with the meeting entries that say how it was
// made, and the context is saved. Nothing is written when the model fails or answers with white space only.
// Used from the main thread; two regenerations of one transcript may overlap, the later answer wins.
class MeetingNotesRegenerationService {
public:
    struct Dependencies {
        Settings& settings;
        // The application's language-model routing.
        TranscriptPostProcessingLLMProcessing& router;
        std::function<QDateTime()> clock = &QDateTime::currentDateTimeUtc;
        // The catalogue's language models, from which the assistant's model is resolved when none is chosen.
        std::function<QList<AIModel>()> languageModels = [] { return QList<AIModel>{}; };
    };

    explicit MeetingNotesRegenerationService(Dependencies dependencies);

    // An absent type is the transcript's own (the general type when it has none or it is gone); absent
    // scratch notes are the stored ones. Returns the notes as stored, trimmed.
    QCoro::Task<QString> regenerateMeetingNotes(std::shared_ptr<Transcript> transcript,
        std::optional<MeetingTypeDefinition> meetingType, std::optional<QString> scratchNotes,
        store::ModelContext& context);

    // "<speaker>: <text>" for each segment with text, in display order, an empty line apart; none without one.
    static std::optional<QString> speakerLabelledText(const Transcript& transcript);
    // The mode's post-processing model, else the assistant's, else the user's default, else the catalogue's.
    ModelConfig modelConfig(const Transcript& transcript) const;

private:
    Dependencies m_dependencies;
};

} // namespace orvix

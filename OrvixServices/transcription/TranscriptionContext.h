#pragma once

#include "Coding.h"
#include "providers/LocalTranscriptionModelId.h"

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace orvix {

class AudioRecording;
class Transcript;
class TranscriptionMode;

// What was around the user when a transcription started; it travels with the
// audio so a language model can use it.
struct TranscriptionContext {
    std::optional<QString> selectedText;
    std::optional<QString> focusedInputAreaText;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> applicationName;
    std::optional<QString> clipboardText;
    std::optional<QString> meetingTypeId;
    std::optional<QString> meetingScratchNotes;

    bool operator==(const TranscriptionContext&) const = default;

    // `focusedInputAreaText` wins when given (even empty); else the legacy name.
    static TranscriptionContext make(std::optional<QString> selectedText = std::nullopt,
        std::optional<QString> focusedInputAreaText = std::nullopt,
        std::optional<QString> focusedInputText = std::nullopt, std::optional<QString> bundleIdentifier = std::nullopt,
        std::optional<QString> applicationName = std::nullopt, std::optional<QString> clipboardText = std::nullopt,
        std::optional<QString> meetingTypeId = std::nullopt, std::optional<QString> meetingScratchNotes = std::nullopt);

    // The field under its former name.
    std::optional<QString>& focusedInputText() { return focusedInputAreaText; }
    const std::optional<QString>& focusedInputText() const { return focusedInputAreaText; }

    // Any of selection, focused text, clipboard or meeting data present and
    // non-empty; the application alone is no context.
    bool hasContext() const;

    // Written under the current and the legacy key; read from the current key
    // first, then the legacy one.
    static TranscriptionContext decode(const JsonDecoder& decoder);
    void encode(JsonEncoder& encoder) const;
};

struct TranscriberStatus {
    std::optional<qint64> progress = {};
    std::optional<QString> filePath = {};
    bool isRetranscription = false;
    qint64 version = 1;

    bool operator==(const TranscriberStatus&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("progress", &TranscriberStatus::progress),
            field("filePath", &TranscriberStatus::filePath),
            field("isRetranscription", &TranscriberStatus::isRetranscription),
            field("version", &TranscriberStatus::version)};
    }
};

// Progress reports of a running transcription.
struct TranscriberState {
    struct Transcribing {
        TranscriberStatus status;
        bool operator==(const Transcribing&) const = default;
    };
    struct Retranscribing {
        TranscriberStatus status;
        bool operator==(const Retranscribing&) const = default;
    };
    struct PostProcessing {
        TranscriberStatus status;
        // What the language model is doing now, as a row shows it ("Writing notes…"); empty before its first step.
        QString activity = {};
        bool operator==(const PostProcessing&) const = default;
    };
    struct Error {
        QString message;
        bool operator==(const Error&) const = default;
    };
    struct Ready {
        bool operator==(const Ready&) const = default;
    };

    std::variant<Transcribing, Retranscribing, PostProcessing, Error, Ready> value = Ready{};

    static TranscriberState transcribing(TranscriberStatus status) { return {Transcribing{status}}; }
    static TranscriberState retranscribing(TranscriberStatus status) { return {Retranscribing{status}}; }
    static TranscriberState postProcessing(TranscriberStatus status) { return {PostProcessing{status}}; }
    static TranscriberState error(QString message) { return {Error{std::move(message)}}; }
    static TranscriberState ready() { return {Ready{}}; }

    bool operator==(const TranscriberState&) const = default;
};

// Why a dictation does not start: the on-device model its mode runs on does not recognise the language chosen,
// and no installed model does, so that its words would be wrong ones in another language. Told before anything
// is recorded, with the model to download for it where this computer runs one.
struct UnrecognisedLanguage {
    QString language{}; // the code chosen ("es")
    LocalTranscriptionModelId model;
    std::optional<LocalTranscriptionModelId> offeredModel{};
    QString title{};
    QString message{};
    QString offerTitle{}; // the offer's button, with the download's size; empty without an offer
    bool operator==(const UnrecognisedLanguage&) const = default;
};

// The transcription service's contract: it turns a recording into a
// transcript under a mode. The variants with a progress handler default to
// the plain operations, which never call the handler; a conformer that
// overrides only some overloads of a name brings the others back with
// `using Transcriber::transcribeAudio;` (and likewise for the rest).
class Transcriber {
public:
    // Receives each new state; may be called from any thread.
    using ProgressHandler = std::function<void(const TranscriberState&)>;
    using Recording = std::shared_ptr<AudioRecording>;
    using Mode = std::shared_ptr<TranscriptionMode>;
    using Result = QCoro::Task<std::shared_ptr<Transcript>>;

    virtual ~Transcriber() = default;

    virtual TranscriberState state() const = 0;
    virtual void setState(TranscriberState state) = 0;

    virtual Result transcribeAudio(Recording recording, Mode mode, std::optional<TranscriptionContext> context) = 0;
    virtual Result retranscribeAudio(Recording recording, Mode mode) = 0;

    virtual Result transcribeDictationAudio(
        Recording recording, Mode mode, std::optional<TranscriptionContext> context, ProgressHandler progressHandler)
    {
        return transcribeAudio(std::move(recording), std::move(mode), std::move(context), std::move(progressHandler));
    }
    virtual Result transcribeBackgroundAudio(
        Recording recording, Mode mode, std::optional<TranscriptionContext> context, ProgressHandler progressHandler)
    {
        return transcribeAudio(std::move(recording), std::move(mode), std::move(context), std::move(progressHandler));
    }
    virtual Result retranscribeBackgroundAudio(Recording recording, Mode mode, ProgressHandler progressHandler)
    {
        return retranscribeAudio(std::move(recording), std::move(mode), std::move(progressHandler));
    }
    virtual Result transcribeAudio(
        Recording recording, Mode mode, std::optional<TranscriptionContext> context, ProgressHandler)
    {
        return transcribeAudio(std::move(recording), std::move(mode), std::move(context));
    }
    virtual Result retranscribeAudio(Recording recording, Mode mode, ProgressHandler)
    {
        return retranscribeAudio(std::move(recording), std::move(mode));
    }

    // What a failed direct transcription of the recording left for its failure report; taking it removes
    // it. Nothing unless the service keeps such details.
    virtual QMap<QString, QString> takeDirectFailureDiagnostics(const QUuid& recordingId)
    {
        Q_UNUSED(recordingId);
        return {};
    }
    // Said before a dictation in the mode records; none when nothing stands in its way.
    virtual std::optional<UnrecognisedLanguage> unrecognisedLanguage(const Mode& mode) const
    {
        Q_UNUSED(mode);
        return std::nullopt;
    }
    // Whether the mode's speakers are told apart on this machine after a live dictation.
    virtual bool usesOnDeviceDiarization(const std::shared_ptr<TranscriptionMode>& mode) const
    {
        Q_UNUSED(mode);
        return false;
    }
    // Recognises a dictation streamed on the device once more, whole and with its speakers told apart, and puts
    // that result in place of the streamed one without showing anything. Never fails; nothing where the service
    // has no on-device engine.
    virtual QCoro::Task<void> performSilentLocalBatchDiarizedReplacement(
        std::shared_ptr<Transcript>, Recording, Mode, LocalTranscriptionModelId, std::optional<TranscriptionContext>)
    {
        co_return;
    }
    // Warms the on-device engine the mode will use, if any, so that its first result comes sooner; `reason`
    // names the moment in the log. Nothing where the service has no such engine.
    virtual void prewarmLocalModelIfNeeded(const std::shared_ptr<TranscriptionMode>& mode, const QString& reason)
    {
        Q_UNUSED(mode);
        Q_UNUSED(reason);
    }
    // The context with the application's name filled in where the service can find it.
    virtual std::optional<TranscriptionContext> contextResolvingApplicationName(
        std::optional<TranscriptionContext> context) const
    {
        return context;
    }
};

} // namespace orvix

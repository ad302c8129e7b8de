#pragma once

#include "Coding.h"
#include "RawEnum.h"
#include "realtime/DirectRealtimeTranscription.h"
#include "realtime/RealtimeSocketClient.h"

#include <QDateTime>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class OpenAIRealtimeDebugFrameDirection {
public:
    enum Value { inbound, outbound };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {{inbound, u"inbound"}, {outbound, u"outbound"}};
    ORVIX_RAW_ENUM(OpenAIRealtimeDebugFrameDirection)
};

// One message sent to or read from the realtime socket, described for a developer's view of the exchange.
struct OpenAIRealtimeDebugFrame {
    using Direction = OpenAIRealtimeDebugFrameDirection;

    QDateTime timestamp;
    Direction direction;
    QString type; // "unparsed" for an inbound message without a JSON object and a text "type"
    std::optional<QString> itemID{};
    std::optional<QString> previousItemID{};
    std::optional<QString> transcript{};
    std::optional<QString> delta{};
    std::optional<qint64> audioByteCount{}; // audio messages carry only their size
    std::optional<QString> rawText{};

    bool operator==(const OpenAIRealtimeDebugFrame&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("timestamp", &OpenAIRealtimeDebugFrame::timestamp),
            field("direction", &OpenAIRealtimeDebugFrame::direction), field("type", &OpenAIRealtimeDebugFrame::type),
            field("itemID", &OpenAIRealtimeDebugFrame::itemID),
            field("previousItemID", &OpenAIRealtimeDebugFrame::previousItemID),
            field("transcript", &OpenAIRealtimeDebugFrame::transcript),
            field("delta", &OpenAIRealtimeDebugFrame::delta),
            field("audioByteCount", &OpenAIRealtimeDebugFrame::audioByteCount),
            field("rawText", &OpenAIRealtimeDebugFrame::rawText)};
    }
};

using OpenAIRealtimeDebugFrameHandler = std::function<QCoro::Task<>(OpenAIRealtimeDebugFrame)>;

// Streams live PCM16 to OpenAI's realtime transcription socket with the user's key. One session update
// configures the model, the language and server-side voice activity detection; OpenAI decides where turns end
// and names the items, which pass through unchanged. Every message in either direction is also described as a
// debug frame for the optional handler, before its event or before it is sent. Reports through events only;
// runs on the thread that made it.
class OpenAIRealtimeSocketTranscriptionClient : public RealtimeSocketClient {
public:
    struct Configuration {
        QUrl realtimeURL = defaultRealtimeURL();
        // ORVIX_REALTIME_VAD_THRESHOLD, ORVIX_REALTIME_VAD_PREFIX_PADDING_MS, ORVIX_REALTIME_VAD_SILENCE_DURATION_MS
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        RealtimeLiveness liveness = {};
    };
    static QUrl defaultRealtimeURL();

    explicit OpenAIRealtimeSocketTranscriptionClient(OpenAIRealtimeDebugFrameHandler debugFrameHandler = {});
    OpenAIRealtimeSocketTranscriptionClient(
        OpenAIRealtimeDebugFrameHandler debugFrameHandler, Configuration configuration);

    QCoro::Task<> start(QString apiKey, QString model, std::optional<QString> language, int sampleRate,
        bool enableSpeakerLabels, DirectRealtimeTranscriptionEventHandler eventHandler) override;
    QCoro::Task<> appendAudioChunk(QByteArray audio, int sampleRate) override;
    QCoro::Task<> commitAudioBuffer() override;
    QCoro::Task<> stop() override;

    // The session update for this model (a diarizing GPT-4o model asks for its plain form, which the socket
    // serves) and language, with the voice-activity settings of the environment.
    QJsonObject sessionUpdate(const QString& model, const std::optional<QString>& language) const;
    // {"type":"input_audio_buffer.append","audio":<the chunk in Base64>}
    static QByteArray audioAppendMessage(const QByteArray& audio);
    // The frame and the event one inbound text gives.
    static std::pair<std::optional<OpenAIRealtimeDebugFrame>, std::optional<DirectRealtimeTranscriptionEvent::Event>>
    mapInbound(const QByteArray& text, const QDateTime& now);

protected:
    std::optional<DirectRealtimeTranscriptionEvent::Event> map(const QByteArray& text) override;
    // Hands the message's frame to the debug-frame handler, before its event.
    QCoro::Task<> inspect(const QByteArray& text) override;

private:
    QCoro::Task<> deliverFrame(OpenAIRealtimeDebugFrame frame);

    OpenAIRealtimeDebugFrameHandler m_debugFrameHandler;
    Configuration m_configuration;
    // The event of the message inspect() has just seen, for map() to give.
    std::optional<DirectRealtimeTranscriptionEvent::Event> m_inspectedEvent;
};

} // namespace orvix

#pragma once

#include "speechtotext/DirectTranscription.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

// The interface of one realtime speech-to-text connection and the events it reports. A client is made
// for one dictation: start() once, then appended audio and commits in recording order, then stop().
// Only start() throws; later failures arrive as error or socketClosed events.

namespace orvix {

namespace DirectRealtimeTranscriptionEvent {

// The whole current text of one item, replacing any earlier text of it; final when it will not change.
struct Transcript {
    QString itemID;
    std::optional<QString> previousItemID{};
    QString text;
    bool isFinal = false;
    std::optional<QList<DirectSpeakerSegment>> speakerSegments{};
    bool operator==(const Transcript&) const = default;
};
// Text to append to the item's text.
struct Delta {
    QString itemID;
    QString textDelta;
    bool operator==(const Delta&) const = default;
};
// The audio sent so far has been committed; names the item that will carry its transcript when known.
struct Committed {
    std::optional<QString> itemID{};
    std::optional<QString> previousItemID{};
    bool operator==(const Committed&) const = default;
};
struct ItemCreated {
    QString itemID;
    std::optional<QString> previousItemID{};
    bool operator==(const ItemCreated&) const = default;
};
struct Completed {
    QString itemID;
    std::optional<QString> text{};
    bool operator==(const Completed&) const = default;
};
struct SocketClosed {
    qint64 closeCode = 0;
    std::optional<QString> reason{};
    bool operator==(const SocketClosed&) const = default;
};
// A provider or connection error, in the provider's words.
struct Error {
    QString message;
    bool operator==(const Error&) const = default;
};

using Event = std::variant<Transcript, Delta, Committed, ItemCreated, Completed, SocketClosed, Error>;

// The item an item follows; one that is empty or only white space counts as none.
std::optional<QString> previousItemLink(const std::optional<QString>& previousItemID);
// Errors a consumer logs and ignores: committing an empty or too short buffer.
bool isIgnorableError(const QString& message);
// The failure a closed socket ends streaming with: "Realtime websocket closed (closeCode=<code>[, reason=<reason>])".
QString socketClosedFailureText(const SocketClosed& closed);

} // namespace DirectRealtimeTranscriptionEvent

using DirectRealtimeTranscriptionEventHandler = std::function<QCoro::Task<>(DirectRealtimeTranscriptionEvent::Event)>;

// One realtime connection. Its calls run one at a time; events are delivered in order, each awaited, from
// the client's own work, so the handler must be safe to call from there.
class DirectRealtimeTranscriptionClient {
public:
    virtual ~DirectRealtimeTranscriptionClient() = default;
    // Ends any earlier session first. Returns once the connection is set up; throws when it cannot be.
    virtual QCoro::Task<> start(QString apiKey, QString model, std::optional<QString> language, int sampleRate,
        bool enableSpeakerLabels, DirectRealtimeTranscriptionEventHandler eventHandler)
        = 0;
    // 16-bit signed little-endian mono PCM.
    virtual QCoro::Task<> appendAudioChunk(QByteArray audio, int sampleRate) = 0;
    virtual QCoro::Task<> commitAudioBuffer() = 0;
    virtual QCoro::Task<> stop() = 0;
};

// A provider service that makes realtime clients for its models.
class DirectRealtimeTranscriptionProviding {
public:
    virtual ~DirectRealtimeTranscriptionProviding() = default;
    virtual bool supportsDirectRealtime(const QString& model) const = 0;
    // A new client for every call, or none for a model that cannot stream.
    virtual std::unique_ptr<DirectRealtimeTranscriptionClient> makeDirectRealtimeClient(const QString& model) = 0;
};

} // namespace orvix

/*
 * Turns the frames of one socket into calls on its client, one at a time: each frame is received,
 * decoded when binary, shown to inspect, mapped and delivered before the next is taken. The client
 * can cancel during a wait, so the flag is read again after an await before the client is called
 * once more. A failed receive ends the loop.
 */
#include "realtime/RealtimeReceiveLoop.h"

#include "realtime/RealtimeSocket.h"

#include <QStringDecoder>

#include <exception>

namespace orvix {

QCoro::Task<> receiveRealtimeEvents(std::shared_ptr<RealtimeSocket> socket, RealtimeReceiver receiver)
{
    while (!receiver.cancelled()) {
        RealtimeSocket::Message message;
        std::exception_ptr error;
        try {
            QCoro::Task<RealtimeSocket::Message> receiving = socket->receive();
            message = co_await std::move(receiving);
        } catch (...) {
            // Kept for later, since C++ allows no co_await inside a catch handler.
            error = std::current_exception();
        }
        if (receiver.cancelled())
            co_return;
        if (error) {
            const std::optional<QString> description = socket->closeDescription();
            if (std::optional<DirectRealtimeTranscriptionEvent::Event> notice = receiver.socketClosedNotice()) {
                QCoro::Task<> emitting = receiver.deliver(std::move(*notice));
                co_await std::move(emitting);
            }
            // With a close code no error follows, even when a failed send has already given the
            // notice and none comes here.
            if (!description && !receiver.cancelled()) {
                QCoro::Task<> emitting = receiver.deliver(
                    DirectRealtimeTranscriptionEvent::Error{receiver.receiveFailurePrefix + describeError(error)});
                co_await std::move(emitting);
            }
            co_return;
        }
        QByteArray text = message.data;
        if (message.binary) {
            // Stateless, so a character cut off at the frame's end counts as an error.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString decoded = decoder(message.data);
            if (decoder.hasError())
                continue;
            text = decoded.toUtf8();
        }
        if (receiver.inspect) {
            QCoro::Task<> inspecting = receiver.inspect(text);
            co_await std::move(inspecting);
            if (receiver.cancelled())
                co_return;
        }
        if (std::optional<DirectRealtimeTranscriptionEvent::Event> event = receiver.map(text)) {
            QCoro::Task<> emitting = receiver.deliver(std::move(*event));
            co_await std::move(emitting);
        }
    }
}

} // namespace orvix

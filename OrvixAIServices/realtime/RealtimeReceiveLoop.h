#pragma once

#include "realtime/DirectRealtimeTranscription.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class RealtimeSocket;

// What a socket client's receive loop asks of its client. The client outlives nothing here: every call but
// `cancelled` is made only while `cancelled` answers false.
struct RealtimeReceiver {
    std::function<bool()> cancelled;
    // The client's event for one message's text (a binary frame is decoded as UTF-8 first; one that is not
    // UTF-8 is skipped), or none.
    std::function<std::optional<DirectRealtimeTranscriptionEvent::Event>(const QByteArray&)> map;
    // The socketClosed event once per connection, when the server gave a close code.
    std::function<std::optional<DirectRealtimeTranscriptionEvent::Event>()> socketClosedNotice;
    // Awaits the client's event handler.
    std::function<QCoro::Task<>(DirectRealtimeTranscriptionEvent::Event)> deliver;
    // "<Provider> realtime websocket receive failed: ", reported when the connection ends without a close code.
    QString receiveFailurePrefix;
    // Awaited with each message's text before its event, when set.
    std::function<QCoro::Task<>(const QByteArray&)> inspect = {};
};

// Receives until the connection ends or the client cancels, handing each message's event to the handler and
// waiting for it before the next message. A connection that ends gives the closed notice, or, without a close
// code, an error with the failure's description.
QCoro::Task<> receiveRealtimeEvents(std::shared_ptr<RealtimeSocket> socket, RealtimeReceiver receiver);

} // namespace orvix

// Messages of the realtime transcription sockets as a server (or anything posing as one) may send them: the
// first byte picks the client, the rest holds its messages, separated by NUL bytes, in one session.

#include "FuzzSupport.h"
#include "realtime/BackendRealtimeTranscriptionClient.h"
#include "realtime/DeepgramDirectRealtimeTranscriptionClient.h"
#include "realtime/ElevenLabsDirectRealtimeTranscriptionClient.h"
#include "realtime/OpenAIRealtimeSocketTranscriptionClient.h"

using namespace orvix;

namespace {

// Reaches each client's own message mapping, as its receive loop does.
template <class Client>
struct MessageProbe : Client {
    using RealtimeSocketClient::map;
};

template <class Client>
void mapEach(const QList<QByteArray>& messages)
{
    MessageProbe<Client> client;
    for (const QByteArray& message : messages)
        (void)client.map(message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialiseOnce();
    fuzz::FuzzInput input(data, size);
    const quint8 selector = input.byte();
    const QList<QByteArray> messages = input.rest().split('\0');
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    try {
        switch (selector % 4) {
        case 0:
            mapEach<DeepgramDirectRealtimeTranscriptionClient>(messages);
            break;
        case 1:
            mapEach<ElevenLabsDirectRealtimeTranscriptionClient>(messages);
            break;
        case 2:
            for (const QByteArray& message : messages)
                (void)OpenAIRealtimeSocketTranscriptionClient::mapInbound(message, now);
            break;
        case 3:
            for (const QByteArray& message : messages)
                (void)BackendRealtimeTranscriptionClient::eventFor(message);
            break;
        }
    } catch (const Error&) {
    }
    return 0;
}

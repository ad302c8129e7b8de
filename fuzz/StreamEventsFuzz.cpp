// Streamed answers' lines as a provider (or anything posing as one) may send them: the first byte picks the
// reader (OpenAI-style chat deltas, Anthropic's events, Gemini's, OpenAI's transcription events for a whole file
// and for a committed chunk), the rest is the body, cut into lines at line feeds.

#include "FuzzSupport.h"
#include "languagemodels/ServerChatStream.h"
#include "providers/AnthropicStreamParser.h"
#include "providers/GoogleService.h"
#include "speechtotext/DirectSpeakerSegmentMerger.h"
#include "speechtotext/OpenAITranscriptionEventStream.h"

using namespace orvix;

namespace {

AsyncStream<QByteArray> streamOf(const QList<QByteArray>& lines)
{
    auto [stream, feed] = AsyncStream<QByteArray>::makeStream();
    for (const QByteArray& line : lines)
        feed.yield(line);
    feed.finish();
    return std::move(stream);
}

QCoro::Task<> ignoreEvent(DirectRealtimeTranscriptionEvent::Event)
{
    co_return;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialiseOnce();
    fuzz::FuzzInput input(data, size);
    const quint8 selector = input.byte();
    const QList<QByteArray> lines = input.rest().split('\n');
    ChatCompletionOptions options;
    options.model = QStringLiteral("model");
    try {
        switch (selector % 5) {
        case 0:
            for (const QByteArray& line : lines) {
                if (ServerChatStream::readLine(line).kind == ServerChatStream::LineOutcome::Kind::done)
                    break;
            }
            break;
        case 1: {
            AnthropicStreamParser parser(QStringLiteral("model"));
            for (const QByteArray& line : lines) {
                (void)parser.feed(line);
                if (parser.isFinished())
                    break;
            }
            (void)parser.finishBody();
            break;
        }
        case 2:
            for (const QByteArray& line : lines)
                (void)GoogleService::streamDelta(line, options);
            break;
        case 3:
            fuzz::runToEnd(OpenAITranscriptionEventStream::readWholeFile(streamOf(lines), 200,
                [] { return std::make_exception_ptr(DecodingError(DecodingError::Kind::dataCorrupted, {}, {})); }));
            break;
        case 4:
            fuzz::runToEnd(OpenAITranscriptionEventStream::readCommittedChunk(streamOf(lines), QStringLiteral("item"),
                std::nullopt, std::make_shared<DirectSpeakerIdentityMapper>(), ignoreEvent));
            break;
        }
    } catch (const Error&) {
    }
    return 0;
}

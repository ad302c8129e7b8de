// A streamed answer's body as it arrives, in chunks of any size: the first byte sets the chunk size, the rest is
// the body. The lines must be the body's own (no line feed inside one, none longer than the reader's limit), and
// each goes through the chat answer's line reader.

#include "FuzzSupport.h"
#include "LineReader.h"
#include "languagemodels/ServerChatStream.h"

#include <cstdlib>

using namespace orvix;

namespace {

QCoro::Task<> readAllLines(AsyncStream<QByteArray> lines, qsizetype bodySize)
{
    qsizetype total = 0;
    while (true) {
        QCoro::Task<std::optional<QByteArray>> arriving = lines.next();
        const std::optional<QByteArray> line = co_await std::move(arriving);
        if (!line)
            break;
        if (line->contains('\n') || line->size() > maximumLineLength)
            std::abort();
        total += line->size() + 1;
        try {
            (void)ServerChatStream::readLine(*line);
        } catch (const Error&) {
        }
    }
    if (total > bodySize + 1)
        std::abort(); // no line is made up
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialiseOnce();
    fuzz::FuzzInput input(data, size);
    const qsizetype chunkSize = qsizetype(input.byte()) + 1;
    const QByteArray body = input.rest();
    auto [bytes, feed] = AsyncStream<QByteArray>::makeStream();
    for (qsizetype at = 0; at < body.size(); at += chunkSize)
        feed.yield(body.mid(at, chunkSize));
    feed.finish();
    fuzz::runToEnd(readAllLines(readLines(std::move(bytes)), body.size()));
    return 0;
}

#include "LineReader.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace orvix {

namespace {

using LineSink = AsyncStream<QByteArray>::Continuation;

QByteArray withoutTrailingCarriageReturn(QByteArray line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// A line longer than the limit ends the lines with this error: a peer that never sends a line feed must not
// make the reader hold its whole body.
std::exception_ptr overlongLine()
{
    return std::make_exception_ptr(DecodingError(DecodingError::Kind::dataCorrupted, {},
        QStringLiteral("A line of the stream is longer than %1 bytes").arg(maximumLineLength)));
}

// Runs detached until the bytes end or the lines are dropped.
QCoro::Task<> pumpLines(
    std::shared_ptr<AsyncStream<QByteArray>> bytes, LineSink lines, std::shared_ptr<bool> endedMidLine)
{
    QByteArray pending;
    try {
        while (true) {
            QCoro::Task<std::optional<QByteArray>> arriving = bytes->next();
            std::optional<QByteArray> chunk = co_await std::move(arriving);
            if (!chunk)
                break;
            // Only the new bytes are searched; the consumed prefix goes once per chunk.
            qsizetype start = 0;
            qsizetype from = pending.size();
            pending += *chunk;
            for (qsizetype end = pending.indexOf('\n', from); end >= 0; end = pending.indexOf('\n', start)) {
                const qsizetype length = end > start && pending[end - 1] == '\r' ? end - start - 1 : end - start;
                if (length > maximumLineLength) {
                    lines.finish(overlongLine());
                    co_return;
                }
                if (lines.yield(pending.mid(start, length)) == AsyncStream<QByteArray>::YieldResult::terminated)
                    co_return;
                start = end + 1;
            }
            pending.remove(0, start);
            if (pending.size() > maximumLineLength + 1) { // one more for a CR whose LF is still to come
                lines.finish(overlongLine());
                co_return;
            }
        }
    } catch (...) {
        // A line cut off by the failure is not given: it would read as whole.
        lines.finish(std::current_exception());
        co_return;
    }
    if (!pending.isEmpty()) {
        QByteArray last = withoutTrailingCarriageReturn(std::move(pending));
        if (last.size() > maximumLineLength) {
            lines.finish(overlongLine());
            co_return;
        }
        if (endedMidLine)
            *endedMidLine = true;
        lines.yield(std::move(last));
    }
    lines.finish();
}

} // namespace

AsyncStream<QByteArray> readLines(AsyncStream<QByteArray> bytes)
{
    return readLines(std::move(bytes), nullptr);
}

AsyncStream<QByteArray> readLines(AsyncStream<QByteArray> bytes, std::shared_ptr<bool> endedMidLine)
{
    auto channel = AsyncStream<QByteArray>::makeStream();
    auto source = std::make_shared<AsyncStream<QByteArray>>(std::move(bytes));
    channel.second.onTermination([source](AsyncStream<QByteArray>::Termination how) {
        if (how == AsyncStream<QByteArray>::Termination::cancelled)
            source->cancel();
    });
    // Goes on after its task is dropped.
    QCoro::Task<> pumping = pumpLines(source, channel.second, std::move(endedMidLine));
    return std::move(channel.first);
}

} // namespace orvix

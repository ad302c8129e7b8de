/*
 * Sends recordings through the OpenAI, ElevenLabs and Deepgram services to one loopback server and
 * checks the bytes that arrive. The first test transcribes the same recording from memory and from
 * a file and requires equal requests. The second uploads a large file and compares each arriving
 * piece with the expected body, keeping none of it, while it samples the process's heap to show
 * that the file is not loaded whole.
 */
#include "providers/OpenAIService.h"
#include "speechtotext/DeepgramService.h"
#include "speechtotext/ElevenLabsService.h"

#include "AwaitWithin.h"
#include "ProviderServiceFixture.h"
#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>

using namespace orvix;
using namespace std::chrono_literals;
using test::LoopbackHttpServer;

namespace {

// Every provider that uploads a recording, on one loopback server that answers each with its own shape.
class TranscriptionUploadFixture : public test::ProviderServiceFixture {
protected:
    TranscriptionUploadFixture()
        : ProviderServiceFixture(
            QStringLiteral("com.brentavox.orvix.*"), AIProvider::Configurable::openai, QStringLiteral("sk-test"))
    {
        keys.keys.insert(AIProvider::Configurable::elevenlabs, QStringLiteral("xi-test"));
        keys.keys.insert(AIProvider::Configurable::deepgram, QStringLiteral("dg-test"));
        // Deepgram is recognized by its path and gets the nested answer; the others share the flat
        // one. Both say "words", so one check fits all three services.
        server.setHandler([](const LoopbackHttpServer::Request& request) {
            if (request.target.startsWith("/v1/listen"))
                return LoopbackHttpServer::Response{200,
                    R"({"results": {"channels": [{"alternatives": [{"transcript": "words", "confidence": 0.9}]}]}})"};
            return LoopbackHttpServer::Response{200, R"({"text": "words"})"};
        });
    }

    OpenAIService openAI()
    {
        // The fixed boundary is what makes two uploads comparable; with a boundary of their own
        // the bodies and content types would differ even for equal recordings.
        return OpenAIService(server.url().toString() + QStringLiteral("/v1"), AIProvider::Configurable::openai, keys,
            session,
            {.requestTimeout = 20s,
                .transcriptionTimeout = 60s,
                .boundary = [] { return QByteArray("TESTBOUNDARY"); },
                .realtimeURL = {}});
    }
    ElevenLabsService elevenLabs()
    {
        return ElevenLabsService(
            session, keys, {.baseURL = baseURL(), .transcriptionTimeout = 60s, .requestTimeout = 20s, .boundary = [] {
                                return QByteArray("TESTBOUNDARY");
                            }});
    }
    DeepgramService deepgram()
    {
        return DeepgramService(
            session, keys, {.baseURL = baseURL(), .transcriptionTimeout = 20s, .requestTimeout = 20s});
    }

    test::TempDir dir;
};

// The heap the process has handed out and not taken back, all threads' arenas and mapped blocks included.
qint64 heapInUse()
{
    // Big blocks are mapped outside the arenas and counted only in hblkhd. Without that term a
    // full copy of a large recording would hardly show in the sum.
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

// A recording's bytes that no shorter period repeats, so that a piece sent twice or out of place shows.
char uploadPatternByte(qint64 offset)
{
    // Since 131 is odd, the product alone comes round every 256 bytes. The shifted term adds one
    // for each 4096-byte block: offsets 0 and 256 both give 0, but offset 4096 gives 1, so a piece
    // displaced by one block is noticed.
    return char((offset * 131 + (offset >> 12)) & 0xff);
}

TEST_F(TranscriptionUploadFixture, ARecordingsFileGoesOutByteForByteAsItsBytesDo)
{
    const QByteArray wav = test::generatedWav(48000);
    const QString path = dir.filePath(QStringLiteral("take.wav"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(wav);
    }
    DirectTranscriptionOptions options;
    options.audioFormat = QStringLiteral("wav");
    options.language = QStringLiteral("en");
    options.enableTimestamps = true;
    // The services are named variables because the table below holds references to them.
    OpenAIService openAIService = openAI();
    ElevenLabsService elevenLabsService = elevenLabs();
    DeepgramService deepgramService = deepgram();
    const struct {
        const char* name;
        TranscriptionProviding& provider;
    } cases[] = {{"OpenAI", openAIService}, {"ElevenLabs", elevenLabsService}, {"Deepgram", deepgramService}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test::awaitWithin(c.provider.transcribe(wav, options)).text, u"words");
        EXPECT_EQ(test::awaitWithin(c.provider.transcribe(UploadBody::file(path), options)).text, u"words");
        ASSERT_GE(server.requests().size(), 2);
        // Relies on one request per transcription: the one before the last came from the bytes,
        // the last from the file.
        const LoopbackHttpServer::Request& fromBytes = server.requests().at(server.requests().size() - 2);
        const LoopbackHttpServer::Request& fromFile = server.requests().last();
        EXPECT_EQ(fromFile.target, fromBytes.target);
        EXPECT_EQ(fromFile.headers.value("content-type"), fromBytes.headers.value("content-type"));
        EXPECT_EQ(fromFile.headers.value("content-length"), QByteArray::number(fromBytes.body.size()));
        // Keeps the comparison below from passing on two empty bodies. The - 1 also admits a body
        // that is exactly the recording with no form around it.
        EXPECT_GT(fromFile.body.size(), wav.size() - 1);
        EXPECT_EQ(fromFile.body, fromBytes.body);
    }
}

TEST_F(TranscriptionUploadFixture, ALargeRecordingIsReadFromItsFileAsItIsSentNeverWholeInMemory)
{
    // Large enough that one copy of it, or of the body around it, would stand far above what a socket holds.
    constexpr qint64 size = 48 * 1024 * 1024;
    const QString path = dir.filePath(QStringLiteral("long.wav"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        for (qint64 start = 0; start < size; start += block.size()) {
            for (qsizetype i = 0; i < block.size(); ++i)
                block[i] = uploadPatternByte(start + i);
            ASSERT_EQ(file.write(block), block.size());
        }
    }
    // ElevenLabs, whose limit is far above OpenAI's; the providers share the multipart writer and the sending.
    const QByteArray head
        = "--TESTBOUNDARY\r\nContent-Disposition: form-data; name=\"model_id\"\r\n\r\nscribe_v2\r\n"
          "--TESTBOUNDARY\r\nContent-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
          "Content-Type: audio/wav\r\n\r\n";
    // Opens with the line end that closes the file part, so head, recording and tail joined give
    // the complete body.
    const QByteArray tail = "\r\n--TESTBOUNDARY\r\nContent-Disposition: form-data; name=\"tag_audio_events\"\r\n\r\n"
                            "false\r\n--TESTBOUNDARY--\r\n";
    // The server checks each piece against the body it expects as the piece arrives, and keeps none of it; the
    // client's heap is sampled all the while.
    qint64 received = 0;
    qint64 firstWrongByte = -1;
    qint64 peakHeap = 0;
    // The position runs over the whole body, and inTail is negative until the recording is over.
    // The first byte after the head is compared with pattern byte 0, and the byte 48 MiB later
    // with the first of the tail. The count of received bytes grows only after a piece is checked,
    // because the positions are built from it. Checking stops at the first wrong byte, so that one
    // is kept.
    server.setBodyObserver([&](const LoopbackHttpServer::Request&, QByteArrayView piece) {
        peakHeap = std::max(peakHeap, heapInUse());
        for (qsizetype i = 0; i < piece.size() && firstWrongByte < 0; ++i) {
            const qint64 at = received + i;
            const qint64 inTail = at - head.size() - size;
            const char expected = at < head.size() ? head.at(at)
                : inTail < 0                       ? uploadPatternByte(at - head.size())
                : inTail < tail.size()             ? tail.at(inTail)
                                                   : '?';
            if (piece.at(i) != expected)
                firstWrongByte = at;
        }
        received += piece.size();
    });
    DirectTranscriptionOptions options;
    options.audioFormat = QStringLiteral("wav");
    options.model = QStringLiteral("scribe_v2");
    ElevenLabsService service = elevenLabs();
    malloc_trim(0);
    // Taken once the file is written and the service exists, so that the growth measured later
    // belongs to the transfer, the server's side in this process included.
    const qint64 heapBefore = heapInUse();
    EXPECT_EQ(test::awaitWithin(service.transcribe(UploadBody::file(path), options), 60s).text, u"words");

    EXPECT_EQ(received, head.size() + size + tail.size());
    // The body is not kept when an observer is set, so only its size can be compared here.
    EXPECT_EQ(server.requests().last().bodySize, received);
    EXPECT_EQ(firstWrongByte, -1);
    // An eighth of 48 MiB is 6 MiB: room for buffers on both sides, but far too little for one
    // copy of the recording.
    EXPECT_LT(peakHeap - heapBefore, size / 8) << "the heap grew by " << (peakHeap - heapBefore) << " bytes";
}

} // namespace

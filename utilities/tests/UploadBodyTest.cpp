/*
 * Checks that an upload body built from in-memory bytes and files behaves as one continuous,
 * seekable stream, first read directly and then sent to a loopback server. Files are written to a
 * temporary directory, wrapped as body pieces, and in some tests shortened afterwards, to show
 * that a size taken when the piece was made is held to when it is read.
 */
#include "UploadBody.h"

#include "HttpRequest.h"
#include "TransportError.h"

#include "AwaitWithin.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace orvix;
using namespace std::chrono_literals;

namespace {

QString uploadTestFile(const test::TempDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // A failed write is recorded but doesn't stop the test: the fatal assertions need a function
    // returning void, and this one returns the path.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "could not write " << path.toStdString();
    // The QFile destructor closes and flushes the file on return, so the caller finds all the
    // bytes on disk.
    return path;
}

TEST(UploadBodyTest, PiecesOfBytesAndFilesReadBackInOrderFromAnyPositionAsOften)
{
    test::TempDir dir;
    const QByteArray first = "0123456789";
    // The explicit length keeps the leading NUL, which would otherwise end the literal at once.
    const QByteArray second = QByteArray("\0abc\r\n", 6).repeated(1000);
    UploadBody body("head:");
    body.append(UploadBody::file(uploadTestFile(dir, QStringLiteral("one"), first)));
    body.append(QByteArray("|"));
    body.append(UploadBody::file(uploadTestFile(dir, QStringLiteral("two"), second)));
    body.append(UploadBody()); // nothing to add
    const QByteArray whole = "head:" + first + "|" + second;
    EXPECT_EQ(body.size(), whole.size());
    // One file piece is enough to make the whole body count as not in memory.
    EXPECT_FALSE(body.isInMemory());
    EXPECT_EQ(body.toByteArray(), whole);

    // Read in blocks that straddle the pieces, as Qt reads an upload; then again from the start, as Qt does
    // when it sends a request once more, and from the middle.
    const std::unique_ptr<QIODevice> device = body.openDevice();
    EXPECT_FALSE(device->isSequential());
    EXPECT_EQ(device->size(), whole.size());
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_TRUE(device->seek(0));
        QByteArray read;
        while (!device->atEnd()) {
            // Seven bytes don't line up with the pieces: the first block is "head:01", five bytes
            // from memory and two from the file.
            const QByteArray block = device->read(7);
            // An empty block before the end would loop forever, so it ends the test.
            ASSERT_FALSE(block.isEmpty());
            read += block;
        }
        EXPECT_EQ(read, whole);
    }
    // Position 12 is the digit 7, since "head:" takes five bytes. Six bytes from there are "789",
    // "|", NUL and "a", crossing from the first file through memory into the second.
    ASSERT_TRUE(device->seek(12));
    EXPECT_EQ(device->read(6), whole.mid(12, 6));
    EXPECT_FALSE(device->seek(whole.size() + 1));
}

TEST(UploadBodyTest, AFileThatCannotBeReadFailsWhenAddedAndOneCutShortLaterFailsTheRead)
{
    // Missing, or opening but failing every read (the kernel answers reads of this one with an I/O error).
    for (const QString& path : {QStringLiteral("/nonexistent/a.wav"), QStringLiteral("/proc/self/mem")}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_THROW(UploadBody::file(path), UploadFileError);
    }

    test::TempDir dir;
    const QString path = uploadTestFile(dir, QStringLiteral("take.wav"), QByteArray(5000, 'a'));
    const UploadBody body = UploadBody::file(path);
    // The body still expects 5000 bytes, so both ways of reading it must report an error instead
    // of returning the 3000 that remain.
    ASSERT_TRUE(QFile::resize(path, 3000));
    EXPECT_THROW(body.toByteArray(), UploadFileError);
    const std::unique_ptr<QIODevice> device = body.openDevice();
    char block[4096];
    EXPECT_EQ(device->read(block, sizeof block), -1);

    // A file that claims no size is taken whole as it reads now.
    const UploadBody empty = UploadBody::file(uploadTestFile(dir, QStringLiteral("empty"), QByteArray()));
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(empty.isInMemory());
}

TEST(UploadBodyTest, AFileIsSentWithItsLengthAndAFileCutShortEndsTheRequestUnsent)
{
    test::TempDir dir;
    test::LoopbackHttpServer server;
    QNetworkAccessManager session;
    const QByteArray audio = QByteArray("RIFF\0\1\2\3", 8).repeated(40000);
    UploadBody body("<");
    body.append(UploadBody::file(uploadTestFile(dir, QStringLiteral("take.wav"), audio)));
    body.append(">");
    QNetworkRequest request(QUrl(server.url().toString() + QStringLiteral("/upload")));
    request.setRawHeader("Content-Type", "application/octet-stream");
    const HttpResponse response
        = test::awaitWithin(sendHttpRequest(session, request, "POST", body, HttpRequestOptions{.timeout = 20s}));
    EXPECT_EQ(response.statusCode, 200);
    ASSERT_EQ(server.requests().size(), 1);
    // 40000 repeats of 8 bytes make 320000, plus the two brackets: 320002.
    EXPECT_EQ(server.requests().front().headers.value("content-length"), QByteArray::number(audio.size() + 2));
    EXPECT_EQ(server.requests().front().body, "<" + audio + ">");

    // The server waits for the whole announced body, which never comes.
    ASSERT_TRUE(QFile::resize(dir.filePath(QStringLiteral("take.wav")), audio.size() / 2));
    EXPECT_THROW(test::awaitWithin(sendHttpRequest(session, request, "POST", body, HttpRequestOptions{.timeout = 20s})),
        TransportError);
    // Still only the first request is listed, so the one cut short never counted as received.
    EXPECT_EQ(server.requests().size(), 1);
}

} // namespace

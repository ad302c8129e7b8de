#include "MultipartFormWriter.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

TEST(MultipartFormWriter, WritesFieldsAndFilesByteForByteWithTheGivenBoundary)
{
    MultipartFormWriter form("B0UND");
    form.addField(QStringLiteral("model_id"), QStringLiteral("scribe_v2"));
    const QByteArray audio("RIFF\0\1\2", 7);
    form.addFile(QStringLiteral("file"), QStringLiteral("audio.wav"), "audio/wav", audio);
    form.addField(QStringLiteral("language_code"), QString());
    EXPECT_EQ(form.contentType(), "multipart/form-data; boundary=B0UND");
    EXPECT_EQ(form.body(),
        QByteArray("--B0UND\r\nContent-Disposition: form-data; name=\"model_id\"\r\n\r\nscribe_v2\r\n"
                   "--B0UND\r\nContent-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
                   "Content-Type: audio/wav\r\n\r\n")
            + audio + "\r\n--B0UND\r\nContent-Disposition: form-data; name=\"language_code\"\r\n\r\n\r\n--B0UND--\r\n");

    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(QString::fromLatin1(MultipartFormWriter::newBoundary()))
                    .hasMatch());
}

} // namespace

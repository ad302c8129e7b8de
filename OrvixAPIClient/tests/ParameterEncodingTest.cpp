/*
 * Checks what the encodings make of a request and its parameters by comparing the resulting URL,
 * body and headers with literal values. Tests take a small request from encodingRequest, wrap
 * plain values with encodingValue and hand both straight to an encode call, so nothing goes over a
 * network. Files meant for upload are first written to a temporary directory. Absent parameters
 * and empty forms are covered too, because there the request has to come back without a body.
 */
#include "ParameterEncoding.h"
#include "TestSupport.h"

#include <QFile>
#include <QMimeDatabase>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Lets a test pass a bare number, string, URL or byte array, which converts to ParameterScalar on
// the way in. Lists do not come through here; they are built from ParameterList.
ParameterValue encodingValue(ParameterScalar scalar)
{
    return ParameterValue(std::move(scalar));
}

URLRequest encodingRequest(const char* url)
{
    URLRequest request;
    request.url = QUrl(QString::fromLatin1(url));
    // The encodings are called directly, so the method does not choose one: even the query
    // encoding runs on a POST here.
    request.method = "POST";
    return request;
}

// The boundary the multipart encoding chose, from the Content-Type it set.
QByteArray boundaryOf(const URLRequest& request)
{
    const QString type = request.header(QStringLiteral("Content-Type")).value_or(QString());
    const QString prefix = QStringLiteral("multipart/form-data; boundary=");
    // A fatal ASSERT needs a void function, so a wrong prefix is only recorded here and the caller
    // goes on with whatever text is left.
    EXPECT_TRUE(type.startsWith(prefix)) << type.toStdString();
    return type.mid(prefix.size()).toLatin1();
}

} // namespace

TEST(ParameterEncodingTest, QueryEncodingReplacesTheQueryAndEscapesDelimiters)
{
    const URLRequest request = URLEncoding().encode(encodingRequest("http://h/p?old=1"),
        Parameters{{QStringLiteral("a"), encodingValue(qint64(1))},
            {QStringLiteral("q"), encodingValue(QStringLiteral("x&y=z +"))}});
    // The old query is gone, not extended. In "x&y=z +" the & becomes %26, = becomes %3D, the
    // space %20 and + %2B; a bare + could be read back as a space. FullyEncoded keeps toString
    // from undoing these escapes.
    EXPECT_EQ(request.url.toString(QUrl::FullyEncoded), QStringLiteral("http://h/p?a=1&q=x%26y%3Dz%20%2B"));
    // Absent parameters leave the existing query alone.
    EXPECT_EQ(
        URLEncoding().encode(encodingRequest("http://h/p?old=1"), std::nullopt).url.query(), QStringLiteral("old=1"));
}

TEST(ParameterEncodingTest, JsonBodyKeepsAContentTypeThatIsSetAndSkipsEmptyBytes)
{
    const auto parameters = JSONDataEncoding::encodingParameters(QByteArray(R"({"a":1})"));
    URLRequest plain = JSONDataEncoding().encode(encodingRequest("http://h/p"), parameters);
    EXPECT_EQ(plain.header(QStringLiteral("content-type")), QStringLiteral("application/json"));
    EXPECT_EQ(plain.body, QByteArray(R"({"a":1})"));

    URLRequest typed = encodingRequest("http://h/p");
    typed.setHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json; charset=utf-8"));
    EXPECT_EQ(JSONDataEncoding().encode(typed, parameters).header(QStringLiteral("Content-Type")),
        QStringLiteral("application/json; charset=utf-8"));

    // Empty bytes yield no parameters at all, which leads to the nullopt case below: no body, and
    // so no Content-Type either.
    EXPECT_FALSE(JSONDataEncoding::encodingParameters(QByteArray()));
    const URLRequest empty = JSONDataEncoding().encode(encodingRequest("http://h/p"), std::nullopt);
    EXPECT_FALSE(empty.body);
    EXPECT_FALSE(empty.header(QStringLiteral("Content-Type")));
}

TEST(ParameterEncodingTest, FormBodyEscapesEverythingButUnreservedBytes)
{
    const URLRequest request = FormURLEncoding().encode(encodingRequest("http://h/p"),
        Parameters{{QStringLiteral("text"), encodingValue(QStringLiteral("a&b c=ü*"))},
            {QStringLiteral("n"), encodingValue(qint64(3))}});
    // Fields keep the order they were given in. Here a space becomes +, unlike in the query, ü is
    // escaped as its two UTF-8 bytes C3 BC, and * stays as it is.
    EXPECT_EQ(request.body, QByteArray("text=a%26b+c%3D%C3%BC*&n=3"));
    EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
}

TEST(ParameterEncodingTest, MultipartBodyIsWrittenByteForByte)
{
    test::TempDir dir;
    QFile audio(dir.filePath(QStringLiteral("take.wav")));
    ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
    audio.write("RIFF....WAVE");
    // Closing flushes the buffered bytes to disk, where the encoding reads them by path.
    audio.close();

    URLRequest request = encodingRequest("http://h/p");
    request.setHeader(QStringLiteral("Content-Type"), QStringLiteral("multipart/form-data"));
    // This callback knows no type for any file, so the expected part type is the one the MIME
    // database gives for the .wav name.
    const FormDataEncoding encoding([](const QUrl&) { return std::optional<QString>(); });
    request = encoding.encode(request,
        Parameters{{QStringLiteral("audio"), encodingValue(QUrl::fromLocalFile(audio.fileName()))},
            {QStringLiteral("tag"), ParameterValue(ParameterList{QStringLiteral("one"), QStringLiteral("two")})},
            {QStringLiteral("say \"hi\"\r\n"), encodingValue(qint64(7))}});
    const QByteArray boundary = boundaryOf(request);
    EXPECT_TRUE(boundary.startsWith("Boundary-"));
    // Nine characters of "Boundary-" and 36 that follow.
    EXPECT_EQ(boundary.size(), 45);
    const QByteArray wavType = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.wav")).name().toLatin1();
    // The list under "tag" becomes one part per element, both with the same name. In the last name
    // the quotes are escaped with a backslash and the CR LF is dropped, since a line break would
    // end the header early. Only the final boundary has the trailing dashes.
    EXPECT_EQ(*request.body,
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"audio\"; filename=\"take.wav\"\r\n"
            + "Content-Type: " + wavType + "\r\n\r\nRIFF....WAVE\r\n" + "--" + boundary
            + "\r\nContent-Disposition: form-data; name=\"tag\"\r\n\r\none\r\n" + "--" + boundary
            + "\r\nContent-Disposition: form-data; name=\"tag\"\r\n\r\ntwo\r\n" + "--" + boundary
            + "\r\nContent-Disposition: form-data; name=\"say \\\"hi\\\"\"\r\n\r\n7\r\n" + "--" + boundary + "--\r\n");
}

TEST(ParameterEncodingTest, MultipartFileTypesFilesThatFailAndEmptyForms)
{
    EXPECT_EQ(FormDataEncoding::mimeType(QUrl::fromLocalFile(QStringLiteral("/x/a.unknownextension"))),
        QStringLiteral("application/octet-stream"));
    // Only "not the fallback" is checked, because the exact name for .wav depends on the MIME
    // database.
    EXPECT_NE(FormDataEncoding::mimeType(QUrl::fromLocalFile(QStringLiteral("/x/a.wav"))),
        QStringLiteral("application/octet-stream"));

    URLRequest request = encodingRequest("http://h/p");
    request.setHeader(QStringLiteral("Content-Type"), QStringLiteral("multipart/form-data"));
    const FormDataEncoding encoding([](const QUrl&) { return std::optional<QString>(); });
    EXPECT_THROW(encoding.encode(request,
                     Parameters{{QStringLiteral("audio"),
                         encodingValue(QUrl::fromLocalFile(QStringLiteral("/nonexistent/take.wav")))}}),
        FileReadError);

    // With no fields there is no body, and the Content-Type stays as it was, without a boundary.
    const URLRequest empty = encoding.encode(request, Parameters{});
    EXPECT_FALSE(empty.body);
    EXPECT_EQ(empty.header(QStringLiteral("Content-Type")), QStringLiteral("multipart/form-data"));
}

TEST(ParameterEncodingTest, OctetStreamSendsBytesOrAFile)
{
    const URLRequest bytes = OctetStreamEncoding().encode(
        encodingRequest("http://h/p"), Parameters{{QStringLiteral("body"), encodingValue(QByteArray("\x01\x02"))}});
    EXPECT_EQ(bytes.body, QByteArray("\x01\x02"));
    EXPECT_EQ(bytes.header(QStringLiteral("Content-Type")), QStringLiteral("application/octet-stream"));

    test::TempDir dir;
    QFile file(dir.filePath(QStringLiteral("blob")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("file bytes");
    file.close();
    EXPECT_EQ(OctetStreamEncoding()
                  .encode(encodingRequest("http://h/p"),
                      Parameters{{QStringLiteral("body"), encodingValue(QUrl::fromLocalFile(file.fileName()))}})
                  .body,
        QByteArray("file bytes"));
    // Only the "body" key supplies the content; a value under another name leaves the request
    // without a body.
    EXPECT_FALSE(OctetStreamEncoding()
                     .encode(encodingRequest("http://h/p"), Parameters{{QStringLiteral("other"), encodingValue(true)}})
                     .body);
}

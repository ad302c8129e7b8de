/*
 * Checks which local files AudioFileValidator accepts, the exact text of its refusals, and the
 * descriptions of ZephraneAPIError. Two helpers carry the refusal cases: one creates a file of a
 * given name and size, the other runs the validator and turns the outcome into a string. That way
 * accepted and refused files can be compared in the same manner.
 */
#include "audio/AudioFileValidator.h"
#include "ZephraneAPIError.h"
#include "capture/RecordingStemFiles.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Returns the path even if creating the file failed, since the expectations only record a failure
// and do not stop the test.
QString makeFile(const QString& directory, const QString& name, qint64 size)
{
    const QString path = QDir(directory).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_TRUE(file.resize(size)); // sparse: large sizes cost nothing
    return path;
}

// Returns the error text, or "accepted" if nothing was thrown. An exception of another type is not
// caught here and fails the calling test.
QString refusal(const QString& path)
{
    try {
        AudioFileValidator::validate(QUrl::fromLocalFile(path));
    } catch (const ZephraneAPIError& error) {
        EXPECT_EQ(error.kind(), ZephraneAPIError::Kind::invalidAudioFile);
        return error.errorDescription();
    }
    return QStringLiteral("accepted");
}

} // namespace

TEST(AudioFileValidatorTest, RefusesWhatTheBackendWouldNotTake)
{
    test::TempDir dir;
    const QString formats = QStringLiteral("Supported formats: mp3, wav, m4a, ogg, flac");
    // The name has an unsupported extension as well, so this text shows that existence is checked
    // before the format.
    EXPECT_EQ(refusal(QDir(dir.path()).filePath("missing.aac")), "Invalid audio file: File does not exist");
    EXPECT_EQ(
        refusal(makeFile(dir.path(), "talk.aac", 10)), "Invalid audio file: Unsupported format 'aac'. " + formats);
    EXPECT_EQ(refusal(makeFile(dir.path(), "talk", 10)), "Invalid audio file: Unsupported format ''. " + formats);
    // The extension is compared without regard to case.
    EXPECT_EQ(refusal(makeFile(dir.path(), "Talk.MP3", 10)), "accepted");
    // The limit itself is still allowed; the first refused size is one byte more.
    EXPECT_EQ(refusal(makeFile(dir.path(), "limit.wav", AudioFileValidator::maxFileSize)), "accepted");
    // Sizes are shown in whole megabytes, so one byte over the limit still reads as 100MB.
    EXPECT_EQ(refusal(makeFile(dir.path(), "over.wav", AudioFileValidator::maxFileSize + 1)),
        "Invalid audio file: File too large (100MB). Maximum size: 100MB");
    // 157286400 bytes are 150 × 1024 × 1024, so a megabyte in the message is 1024 × 1024 bytes.
    EXPECT_EQ(refusal(makeFile(dir.path(), "big.ogg", 157286400)),
        "Invalid audio file: File too large (150MB). Maximum size: 100MB");
}

TEST(AudioFileValidatorTest, ReturnsTheBytesAndPassesReadFailuresOn)
{
    test::TempDir dir;
    const QString path = QDir(dir.path()).filePath("note.flac");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("fLaC-bytes");
    // Closing flushes the buffered bytes to disk before the validator reads the file.
    file.close();
    EXPECT_EQ(AudioFileValidator::validate(QUrl::fromLocalFile(path)), QByteArray("fLaC-bytes"));

    if (::geteuid() != 0) { // root reads anything
        // Leaves the file without read permission. It still exists with a supported extension and
        // a small size, so the failure comes from reading and arrives as a FileSystemError, not as
        // a refusal.
        QFile::setPermissions(path, QFileDevice::WriteOwner);
        EXPECT_THROW(AudioFileValidator::validate(QUrl::fromLocalFile(path)), FileSystemError);
    }
}

TEST(ZephraneAPIErrorTest, Descriptions)
{
    EXPECT_EQ(
        ZephraneAPIError::rateLimitExceeded(30).errorDescription(), "Rate limit exceeded. Retry after 30 seconds.");
    EXPECT_EQ(ZephraneAPIError::serverError(503, "down").errorDescription(), "Server error (503): down");
    // A wrapped error of the same type contributes its own description after the prefix; a
    // standard exception, as in the next check, contributes its what() text.
    EXPECT_EQ(
        ZephraneAPIError::networkError(std::make_exception_ptr(ZephraneAPIError::jobNotFound("j1"))).errorDescription(),
        "Network error: Job not found: j1");
    EXPECT_EQ(
        ZephraneAPIError::decodingError(std::make_exception_ptr(std::runtime_error("bad json"))).errorDescription(),
        "Failed to decode response: bad json");
    EXPECT_EQ(
        ZephraneAPIError::authenticationRequired().errorDescription(), "Authentication required. Please login first.");
    // Default construction must leave the options unset, not filled with values.
    EXPECT_EQ(TranscriptionOptions(),
        (TranscriptionOptions{std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
}

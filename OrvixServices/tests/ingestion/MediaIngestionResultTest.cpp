/*
 * Checks the value types an ingestion hands back: the error, the progress report and the results
 * that may own a working folder. Errors are compared both as text and as values, and the results
 * are built by hand so that their cleanup can be tried on real files in a temporary directory. No
 * service, network or tool takes part, so a failure here points at the types themselves.
 */
#include "ingestion/MediaIngestionResult.h"
#include "ingestion/MediaIngestionError.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

TEST(MediaIngestionResultTest, EveryErrorDescribesItselfWithItsFixedTextAndPayload)
{
    const QUrl log = QUrl::fromLocalFile(QStringLiteral("/tmp/x.log"));
    // The log passed to the download and conversion rows does not show up in their expected text.
    // The size rows fix plain digits: 123456789 without group separators, and a limit of -1
    // printed as it stands.
    const struct {
        MediaIngestionError error;
        const char* description;
    } cases[] = {
        {MediaIngestionError::invalidURL(QStringLiteral("nope")), "Invalid URL: nope"},
        {MediaIngestionError::unsupportedSource(QStringLiteral("ftp://a")), "Unsupported URL source: ftp://a"},
        {MediaIngestionError::dependencyMissing(QStringLiteral("markitdown_cli")),
            "Required tool missing: markitdown_cli"},
        {MediaIngestionError::dependencyInstallFailed(QStringLiteral("x")), "Failed to install dependency: x"},
        {MediaIngestionError::downloadFailed(QStringLiteral("HTTP download failed"), log),
            "Download failed: HTTP download failed"},
        {MediaIngestionError::audioConversionFailed(QStringLiteral("ffmpeg exited with code 1"), log),
            "Audio conversion failed: ffmpeg exited with code 1"},
        {MediaIngestionError::documentExtractionFailed(QStringLiteral("m")), "Document extraction failed: m"},
        {MediaIngestionError::documentTooLarge(900, 500), "Document too large (900 bytes). Limit is 500 bytes."},
        {MediaIngestionError::documentTooLarge(123456789, -1),
            "Document too large (123456789 bytes). Limit is -1 bytes."},
        {MediaIngestionError::rssParseFailed(QStringLiteral("bad")), "Podcast feed parsing failed: bad"},
        {MediaIngestionError::noPodcastEnclosure(), "No podcast audio enclosure found in the feed."},
    };
    for (const auto& row : cases)
        EXPECT_EQ(row.error.errorDescription(), QString::fromUtf8(row.description));
}

TEST(MediaIngestionResultTest, ErrorsAndProgressCompareEveryPayloadIncludingAbsentOnes)
{
    const QUrl a = QUrl::fromLocalFile(QStringLiteral("/tmp/a.log"));
    const QUrl b = QUrl::fromLocalFile(QStringLiteral("/tmp/b.log"));
    EXPECT_EQ(MediaIngestionError::downloadFailed(QStringLiteral("m"), a),
        MediaIngestionError::downloadFailed(QStringLiteral("m"), a));
    EXPECT_FALSE(MediaIngestionError::downloadFailed(QStringLiteral("m"), a)
        == MediaIngestionError::downloadFailed(QStringLiteral("m"), b));
    EXPECT_FALSE(MediaIngestionError::downloadFailed(QStringLiteral("m"), a)
        == MediaIngestionError::downloadFailed(QStringLiteral("m")));
    // Message and absent log are the same on both sides, so only the kind can tell these two
    // apart.
    EXPECT_FALSE(MediaIngestionError::downloadFailed(QStringLiteral("m"))
        == MediaIngestionError::documentExtractionFailed(QStringLiteral("m")));

    const MediaIngestionProgress absent{MediaIngestionStep::preparing, std::nullopt};
    EXPECT_EQ(absent, (MediaIngestionProgress{MediaIngestionStep::preparing, std::nullopt}));
    // An optional holding a null QString still holds a value, so "no detail" and "empty detail"
    // must stay different.
    EXPECT_FALSE(absent == (MediaIngestionProgress{MediaIngestionStep::preparing, QString()}));
}

TEST(MediaIngestionResultTest, CleanupRemovesTheWholeFolderOnceAndNeverComplains)
{
    test::TempDir temp;
    // The file one level down makes the folder non-empty at two levels, so a removal that is not
    // recursive would leave it behind.
    const QString folder = temp.path() + QStringLiteral("/MediaIngestion-X");
    QDir().mkpath(folder + QStringLiteral("/captions"));
    QFile file(folder + QStringLiteral("/captions/captions.en.vtt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("WEBVTT");
    file.close();

    const DocumentTranscript document{QStringLiteral("text"), std::nullopt, QUrl(QStringLiteral("https://e.com")),
        MediaSourceType::html, QStringLiteral("html"), QUrl::fromLocalFile(folder), std::nullopt};
    document.cleanup();
    EXPECT_FALSE(QFileInfo::exists(folder));
    document.cleanup(); // already gone: nothing happens
    // The object is const and keeps its URL after cleanup. The second call above therefore tries
    // the same path again and has to accept that it is missing.
    EXPECT_EQ(document.cleanupURL, QUrl::fromLocalFile(folder));

    // Without a clean-up location nothing is touched.
    const QString kept = temp.path() + QStringLiteral("/kept.wav");
    QFile keptFile(kept);
    ASSERT_TRUE(keptFile.open(QIODevice::WriteOnly));
    keptFile.close();
    // The file and source URLs both point at the existing file while the clean-up location is
    // absent. A cleanup that fell back on either of them would delete a file the ingestion does
    // not own.
    const LocalAudioAsset asset{QUrl::fromLocalFile(kept), 0, {}, {}, {}, {}, QUrl::fromLocalFile(kept),
        MediaSourceType::directAudio, std::nullopt};
    asset.cleanup();
    EXPECT_TRUE(QFileInfo::exists(kept));
}

} // namespace

// The sheet's runs over the real media ingestion, against feeds, a page and a recording served on loopback; the
// summary itself is scripted.
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "ingestion/DependencyManager.h"
#include "ingestion/MediaIngestionService.h"
#include "intake/URLSummarizationSheetModel.h"
#include "notifications/PanelNotificationManager.h"
#include "settings/Settings.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "shell/AppState.h"
#include "transcripts/Transcript.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <cmath>

using namespace orvix;
using Response = test::LoopbackHttpServer::Response;

namespace {

// A quarter second of a 440 Hz tone, 16 kHz mono 16-bit PCM.
QByteArray linkSummaryToneWav()
{
    const int rate = 16000;
    const int frames = rate / 4;
    QByteArray data;
    QDataStream pcm(&data, QIODevice::WriteOnly);
    pcm.setByteOrder(QDataStream::LittleEndian);
    for (int i = 0; i < frames; ++i)
        pcm << qint16(8000 * std::sin(2 * M_PI * 440 * i / rate));
    QByteArray wav;
    QDataStream out(&wav, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + data.size());
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(data.size());
    out.writeRawData(data.constData(), data.size());
    return wav;
}

struct LinkSummaryFeedsFixture {
    test::TempDir temp;
    test::LoopbackHttpServer server;
    QHash<QByteArray, Response> answers;
    QList<QByteArray> requested;
    QNetworkAccessManager session;
    std::unique_ptr<DependencyManager> tools;
    std::unique_ptr<MediaIngestionService> ingestion;
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    PanelNotificationManager notifications{{.configuration = [] { return PanelNotificationConfiguration(); },
        .display =
            [] {
                return std::optional(
                    DisplayInfo{.id = 1, .name = QStringLiteral("test"), .frame = QRectF(0, 0, 1000, 800)});
            }}};
    AppState appState;
    QList<MediaIngestionResult> summarized;
    QList<SummarizationResult*> presented;
    QStringList reports;
    LinkSummaryServices services{
        .fetchPodcastFeed
        = [this](QUrl url, CancellationToken token) { return ingestion->fetchPodcastFeed(std::move(url), token); },
        .ingestMedia
        = [this](QUrl url, MediaIngestionProgressHandler progress,
              CancellationToken token) { return ingestion->ingestMedia(std::move(url), std::move(progress), token); },
        .summarize = [this](MediaIngestionResult item, URLSummarizationService::StateHandler,
                         URLSummarizationService::UpdateHandler) -> QCoro::Task<std::shared_ptr<Transcript>> {
            summarized.append(item);
            Transcript::Arguments arguments;
            arguments.text = QStringLiteral("words of the content");
            auto transcript = Transcript::make(std::move(arguments), settings);
            co_return transcript;
        },
        .saveTranscript = [](const std::shared_ptr<Transcript>&) { return true; },
        .notifications = notifications,
        .appState = appState,
        .presentResult = [this](SummarizationResult* result, bool) { presented.append(result); },
        .reportFailure
        = [this](const QString& flow, const QUrl&, MediaSourceType, std::exception_ptr) { reports.append(flow); },
    };
    URLSummarizationSheetModel sheet{{.services = services}};

    LinkSummaryFeedsFixture()
    {
        server.setHandler([this](const test::LoopbackHttpServer::Request& request) {
            const QByteArray path = QUrl(QString::fromUtf8(request.target)).path().toUtf8();
            requested.append(path);
            Response response = answers.value(path, Response{404, "missing"});
            if (request.method == "HEAD")
                response.body.clear();
            return response;
        });
        const QString folder = temp.filePath(QStringLiteral("tools"));
        QDir().mkpath(folder);
        QFile::link(QStringLiteral("/usr/bin/ffmpeg"), folder + QStringLiteral("/ffmpeg"));
        // The converter: a page's Markdown and title, as the shipped one prints them.
        QFile converter(folder + QStringLiteral("/markitdown_cli"));
        converter.open(QIODevice::WriteOnly);
        converter.write(
            "#!/bin/bash\nprintf '# Page\\n\\nBody\\n' > \"$4\"; echo 'ORVIX_MARKITDOWN_TITLE_JSON=\"The Page\"'\n");
        converter.close();
        converter.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        DependencyManager::Configuration configuration;
        configuration.rootDirectory = temp.filePath(QStringLiteral("root"));
        configuration.systemDirectories = {folder};
        configuration.developmentBuild = true;
        tools = std::make_unique<DependencyManager>(session, configuration);
        MediaIngestionConfiguration ingestionConfiguration;
        ingestionConfiguration.temporaryDirectory = temp.filePath(QStringLiteral("tmp"));
        QDir().mkpath(ingestionConfiguration.temporaryDirectory);
        ingestion = std::make_unique<MediaIngestionService>(session, *tools, ingestionConfiguration);
        answers.insert("/ep1.wav", Response{200, linkSummaryToneWav(), {{"Content-Type", "audio/wav"}}});
        answers.insert("/ep2.wav", Response{200, linkSummaryToneWav(), {{"Content-Type", "audio/wav"}}});
    }
    ~LinkSummaryFeedsFixture()
    {
        for (SummarizationResult* result : std::as_const(presented))
            delete result;
    }

    QString url(const char* path) const { return server.url().resolved(QUrl(QString::fromLatin1(path))).toString(); }
    QByteArray feed(const QList<const char*>& episodes) const
    {
        QByteArray items;
        for (const char* episode : episodes)
            items += "<item><title>" + QByteArray(episode) + "</title><enclosure url=\"" + url(episode).toUtf8()
                + "\" type=\"audio/wav\"/></item>";
        return "<rss><channel><title> The Show </title>" + items + "</channel></rss>";
    }
    void summarize(const QString& link)
    {
        sheet.present(link);
        sheet.summarize();
    }
};

} // namespace

TEST(LinkSummaryFeedsTest, AOneEpisodeFeedIsSummarizedFromItsRecordingAndThreeWaitForAChoice)
{
    LinkSummaryFeedsFixture f;
    f.answers.insert("/one.rss", Response{200, f.feed({"/ep1.wav"}), {{"Content-Type", "application/rss+xml"}}});
    f.summarize(f.url("/one.rss"));
    ASSERT_TRUE(test::waitUntil([&] { return !f.sheet.isPresented() || f.sheet.showErrorAlert(); }))
        << f.sheet.errorMessage().toStdString();
    ASSERT_FALSE(f.sheet.showErrorAlert()) << f.sheet.errorMessage().toStdString();
    ASSERT_EQ(f.summarized.size(), 1);
    const auto* audio = std::get_if<LocalAudioAsset>(&f.summarized.first());
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->sourceURL, QUrl(f.url("/ep1.wav")));
    EXPECT_NEAR(audio->duration, 0.25, 0.05);
    ASSERT_EQ(f.presented.size(), 1);
    // The feed's title stands in for the downloaded file's name.
    EXPECT_EQ(f.presented.first()->title(), QStringLiteral("The Show"));
    // The content's working folder is gone once summarized.
    EXPECT_TRUE(QDir(f.temp.filePath(QStringLiteral("tmp"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());

    f.answers.insert(
        "/three.rss", Response{200, f.feed({"/ep1.wav", "/ep2.wav", "/ep3.wav"}), {{"Content-Type", "text/xml"}}});
    f.summarize(f.url("/three.rss"));
    ASSERT_TRUE(test::waitUntil([&] { return f.sheet.episodeList().size() == 3 && !f.sheet.isProcessing(); }));
    f.sheet.selectEpisode(f.sheet.episodeList()[1].id.toString());
    f.sheet.summarize();
    ASSERT_TRUE(test::waitUntil([&] { return !f.sheet.isPresented() || f.sheet.showErrorAlert(); }));
    ASSERT_EQ(f.summarized.size(), 2);
    EXPECT_EQ(std::get<LocalAudioAsset>(f.summarized.last()).sourceURL, QUrl(f.url("/ep2.wav")));
    EXPECT_TRUE(f.reports.isEmpty());
}

TEST(LinkSummaryFeedsTest, AWebPageIsProbedThenSummarizedAsADocument)
{
    LinkSummaryFeedsFixture f;
    f.answers.insert("/article", Response{200, "<html><body>x</body></html>", {{"Content-Type", "text/html"}}});
    f.summarize(f.url("/article"));
    ASSERT_TRUE(test::waitUntil([&] { return !f.sheet.isPresented() || f.sheet.showErrorAlert(); }));
    ASSERT_FALSE(f.sheet.showErrorAlert()) << f.sheet.errorMessage().toStdString();
    ASSERT_EQ(f.summarized.size(), 1);
    const auto* document = std::get_if<DocumentTranscript>(&f.summarized.first());
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->text, QStringLiteral("# Page\n\nBody"));
    ASSERT_EQ(f.presented.size(), 1);
    EXPECT_EQ(f.presented.first()->title(), QStringLiteral("The Page"));

    // A missing page fails with one report and the alert; the sheet stays open with the link.
    f.summarize(f.url("/gone"));
    ASSERT_TRUE(test::waitUntil([&] { return f.sheet.showErrorAlert(); }));
    EXPECT_EQ(f.reports, QStringList{QStringLiteral("sheet")});
    EXPECT_EQ(f.sheet.urlText(), f.url("/gone"));
}

#include "search/SearchServices.h"

#include "AwaitWithin.h"
#include "FakePlatform.h"
#include "HubTestModels.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "settings/SettingsKeys.h"
#include "shell/OrvixApp.h"
#include "store/ModelContext.h"
#include "transcripts/Transcript.h"
#include "transcripts/TranscriptsLibraryModel.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace orvix;
using namespace std::chrono_literals;

namespace {

// The application's data folder in a temporary one for the duration of a test.
struct SearchServicesDataFolder {
    test::TempDir dir;
    QByteArray previousData = qgetenv("XDG_DATA_HOME");
    SearchServicesDataFolder() { qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8()); }
    ~SearchServicesDataFolder() { qputenv("XDG_DATA_HOME", previousData); }
};

// The search model's files, fetched once into the test model cache, and the folder that holds them there.
struct SearchModelFiles {
    LocalEmbeddingModelDescriptor descriptor = LocalEmbeddingModelRegistry::defaultDescriptor();
    QStringList files = [this] {
        QStringList names;
        for (const LocalEmbeddingArtifact& artifact : descriptor.artifacts)
            names.append(artifact.relativePath);
        return names;
    }();
    QDir cached{test::hubTestModelFolder(descriptor.repositoryID, files)};

    // The files copied into the model's folder, as a download would leave them.
    ::testing::AssertionResult installInto(const QString& folder) const
    {
        const QDir installed(folder);
        for (const QString& file : files) {
            if (!QDir().mkpath(QFileInfo(installed.filePath(file)).path())
                || !QFile::copy(cached.filePath(file), installed.filePath(file)))
                return ::testing::AssertionFailure() << "could not copy " << file.toStdString();
        }
        return ::testing::AssertionSuccess();
    }
};

// A library of transcripts of these texts in the application, indexed by meaning with the search model in place
// before the application starts.
struct MeaningIndexedLibrary {
    SearchServicesDataFolder folder;
    SearchModelFiles model;
    test::FakePlatform fakes;
    std::unique_ptr<OrvixApp> app;
    QStringList texts;
    QList<QUuid> ids;

    ::testing::AssertionResult index(const QStringList& library)
    {
        if (auto installed = model.installInto(model.descriptor.storageDirectory()); !installed)
            return installed;
        app = std::make_unique<OrvixApp>(fakes.platform());
        texts = library;
        store::ModelContext& context = fakes.modelContainer.mainContext();
        for (const QString& text : library) {
            auto transcript = std::make_shared<Transcript>();
            transcript->setText(text);
            transcript->setCreatedAt(QDateTime::currentDateTimeUtc());
            transcript->setStatus(TranscriptionStatus::completed);
            context.insert(transcript);
            ids.append(transcript->id());
        }
        context.save();
        bool vectorsIn = false;
        QObject::connect(&app->search().indexCoordinator, &TranscriptSearchIndexCoordinator::batchIndexed,
            [&](bool semantic) { vectorsIn = vectorsIn || semantic; });
        app->search().indexCoordinator.start();
        if (!test::waitUntil([&] { return vectorsIn; }, 2min))
            return ::testing::AssertionFailure() << "the library's vectors never went into the index";
        const QString summary = app->search().indexCoordinator.lastIndexSummaryText();
        if (!summary.startsWith(QStringLiteral("Indexed %1 active transcripts. Embedded").arg(library.size())))
            return ::testing::AssertionFailure() << "not the whole library by meaning: " << summary.toStdString();
        return ::testing::AssertionSuccess();
    }
    // What a meaning search for the question lists: the start of each transcript's text, " | " between them.
    std::string listed(const QString& question)
    {
        const QList<TranscriptSearchResult> hits
            = test::awaitWithin(app->search().searchByMeaning(question, TranscriptFTSScope::all()));
        QStringList starts;
        for (const TranscriptSearchResult& hit : hits)
            starts.append(texts[ids.indexOf(hit.transcriptId)].left(24));
        return starts.join(" | ").toStdString();
    }
};

} // namespace

// Semantic search gets the on-device embeddings of the model the settings name from the application; nothing is
// fetched or loaded until a text is embedded.
TEST(SearchServicesTest, TheApplicationHandsOutTheOnDeviceEmbeddingsOfTheDefaultModel)
{
    SearchServicesDataFolder folder;
    test::FakePlatform fakes;
    OrvixApp app(fakes.platform());
    SearchEmbeddingProvider& provider = app.embeddingProvider();
    EXPECT_EQ(&provider, &app.search().embeddingProvider);
    EXPECT_NE(dynamic_cast<LocalEmbeddingProvider*>(&provider), nullptr);

    const LocalEmbeddingModelId model = LocalEmbeddingModelRegistry::defaultDescriptor().id;
    EXPECT_EQ(app.search().embeddingProvider.modelId(), model);
    EXPECT_EQ(app.search().transcriptSearch.modelId(), model.rawValue());
    EXPECT_FALSE(test::awaitWithin(provider.isQueryEmbeddingAvailable()));
    EXPECT_EQ(app.search().embeddingModels.state(model), LocalModelInstallState::notInstalled());
    EXPECT_TRUE(app.search().embeddingModels.modelDirectory(model).startsWith(folder.dir.filePath("data")))
        << "the model lives with the user's data";
    EXPECT_EQ(app.search().encoder.loadCount(), 0);
}

// A stored choice the registry knows is kept (BGE, for a hub that serves it; one that does not gives way to the
// default when its files are refused); one it does not know gives the default.
TEST(SearchServicesTest, TheStoredChoiceOfModelIsKeptOrGivesWayToTheDefault)
{
    SearchServicesDataFolder folder;
    const LocalEmbeddingModelId fallback = LocalEmbeddingModelRegistry::defaultDescriptor().id;
    const struct {
        QString stored;
        LocalEmbeddingModelId expected;
    } cases[] = {{"BAAI/bge-small-en-v1.5", LocalEmbeddingModelId::bgeSmallEnV15},
        {"sentence-transformers/multi-qa-MiniLM-L6-cos-v1", fallback}, {"someone/retired-model", fallback}};
    for (const auto& c : cases) {
        test::FakePlatform fakes;
        fakes.settings.setValue(SettingsKeys::localEmbeddingModelId, c.stored);
        OrvixApp app(fakes.platform());
        EXPECT_EQ(app.search().chosenEmbeddingModel, c.expected) << c.stored.toStdString();
        EXPECT_EQ(app.search().transcriptSearch.modelId(), c.expected.rawValue()) << c.stored.toStdString();
    }
}

// The model the settings name runs in the application: its files (from the hub, once, in the test model cache) in
// the application's own model folder, a text embedded through the application's provider as the publisher's
// library embeds it.
TEST(SearchServicesTest, TheApplicationEmbedsWithTheModelTheSettingsName)
{
    SearchServicesDataFolder folder;
    test::FakePlatform fakes;
    OrvixApp app(fakes.platform());
    const SearchModelFiles model;
    ASSERT_TRUE(model.installInto(app.search().embeddingModels.modelDirectory(model.descriptor.id)));
    EXPECT_TRUE(test::awaitWithin(app.embeddingProvider().isQueryEmbeddingAvailable()));

    QFile fixture(qEnvironmentVariable("ORVIX_SOURCE_DIR")
        + QStringLiteral("/OrvixAIServices/tests/fixtures/embeddings/multi-qa-MiniLM-L6-cos-v1.json"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QJsonArray entries = QJsonDocument::fromJson(fixture.readAll()).object().value("entries").toArray();
    const QJsonObject entry = entries.at(2).toObject();
    const QList<QList<float>> vectors
        = test::awaitWithin(app.embeddingProvider().embedQueries({entry.value("text").toString()}), 2min);
    ASSERT_EQ(vectors.size(), 1);
    const QJsonArray expected = entry.value("vector").toArray();
    ASSERT_EQ(vectors[0].size(), expected.size());
    double dot = 0;
    for (qsizetype i = 0; i < expected.size(); ++i)
        dot += vectors[0][i] * expected.at(i).toDouble();
    EXPECT_GE(dot, 0.9999) << "both are of unit length";
    EXPECT_EQ(app.search().encoder.loadCount(), 1);
}

// The first search of a library fetches the search model (from a loopback copy of the hub serving the test model
// cache's files, its weights paced by the test) and indexes the library by meaning with it. Meanwhile the search
// finds words only and the page says so, with the download's progress; then a question that shares no word with a
// transcript finds it first.
TEST(SearchServicesTest, TheFirstSearchFetchesTheModelThenAQuestionFindsATranscriptByMeaning)
{
    SearchServicesDataFolder folder;
    const SearchModelFiles model;
    const LocalEmbeddingModelDescriptor& descriptor = model.descriptor;
    const QStringList& files = model.files;
    const QDir& cached = model.cached;
    QFile weightsFile(cached.filePath("model.safetensors"));
    ASSERT_TRUE(weightsFile.open(QIODevice::ReadOnly));
    const QByteArray weights = weightsFile.readAll();
    test::LoopbackHttpServer hub;
    const auto paced = std::make_shared<test::LoopbackHttpServer::PacedBody>();
    bool pacedOnce = false;
    const QString prefix = QStringLiteral("/%1/resolve/main/").arg(descriptor.repositoryID);
    hub.setHandler([&](const test::LoopbackHttpServer::Request& request) {
        const QString path = QString::fromUtf8(request.target).section(u'?', 0, 0);
        QFile file(cached.filePath(path.mid(prefix.size())));
        if (!path.startsWith(prefix) || !files.contains(path.mid(prefix.size())) || !file.open(QIODevice::ReadOnly))
            return test::LoopbackHttpServer::Response{404, "Entry not found"};
        if (path.endsWith("model.safetensors") && !pacedOnce) {
            pacedOnce = true;
            return test::LoopbackHttpServer::Response{.status = 200, .pacedBody = paced};
        }
        return test::LoopbackHttpServer::Response{200, file.readAll()};
    });

    test::FakePlatform fakes;
    Platform platform = fakes.platform();
    platform.embeddingModelHub = hub.url();
    OrvixApp app(platform);
    store::ModelContext& context = fakes.modelContainer.mainContext();
    const auto add = [&](const QString& text) {
        auto transcript = std::make_shared<Transcript>();
        transcript->setText(text);
        transcript->setCreatedAt(QDateTime::currentDateTimeUtc());
        transcript->setStatus(TranscriptionStatus::completed);
        context.insert(transcript);
        return transcript;
    };
    const auto budget = add("The quarterly budget review moved to Thursday afternoon; finance wants the spreadsheet "
                            "before then.");
    add("We planted tomatoes and basil in the garden this weekend, and the soil needs more compost.");
    add("The new bicycle lane along the river opens next month after the paving is finished.");
    context.save();
    app.search().indexCoordinator.start();
    TranscriptsLibraryModel& library = *app.transcriptsLibrary();
    library.handleAppear();
    ASSERT_TRUE(test::waitUntil([&] { return app.search().indexCoordinator.lastIndexedAt().has_value(); }));

    // Words only while the model comes: nothing found, and the page says why, with the download's progress.
    const QString question = QStringLiteral("When is the money meeting?");
    library.setSearchText(question);
    paced->send(weights.left(weights.size() / 2));
    ASSERT_TRUE(test::waitUntil([&] {
        const LocalModelInstallState state = app.search().embeddingModels.state(descriptor.id);
        return state.kind == LocalModelInstallState::Kind::downloading && state.progress > 0.3
            && library.searchNotice().contains(QStringLiteral("Words only for now: getting the search model, %1 %")
                                                   .arg(int(std::floor(state.progress * 100))));
    })) << library.searchNotice().toStdString();
    EXPECT_TRUE(library.searchResults().isEmpty());
    EXPECT_EQ(library.subtitle(), QStringLiteral("0 matches"));

    paced->send(weights.mid(weights.size() / 2));
    paced->finish();
    ASSERT_TRUE(test::waitUntil([&] { return library.searchNotice().isEmpty(); }, 2min))
        << library.searchNotice().toStdString();
    ASSERT_TRUE(app.search().embeddingModels.isInstalled(descriptor.id));
    ASSERT_TRUE(test::waitUntil([&] { return !library.isSearching() && !library.searchResults().isEmpty(); }, 2min));
    // The others share no subject with the question (nor words but "the"): they are not listed.
    EXPECT_EQ(library.searchResults().size(), 1) << library.subtitle().toStdString();
    EXPECT_EQ(library.searchResults().first()->id(), budget->id());
}

// A meaning search over a library of ten subjects lists, for each question sharing no subject word with its
// transcript, that transcript alone: those on other subjects are too far, whatever the nearest of them.
TEST(SearchServicesTest, AQuestionListsTheTranscriptThatAnswersItAndNoneOnOtherSubjects)
{
    const QStringList library = {
        "The quarterly budget review moved to Thursday afternoon; finance wants the spreadsheet before then.",
        "We planted tomatoes and basil in the garden this weekend, and the soil needs more compost.",
        "The new bicycle lane along the river opens next month after the paving is finished.",
        "Reminder to call the dentist on Monday, the appointment for the filling was moved to the ninth.",
        "Booked the flights to Lisbon for the twentieth of December, and the hotel near the old town for a week.",
        "Notes from the outage: the database migration locked the orders table and the servers stopped answering.",
        "Soccer practice for the kids is on Wednesdays at five on the school field, bring water and shin guards.",
        "For the dinner party I will make lasagna with spinach, a green salad and tiramisu for dessert.",
        "Interviewed a candidate for the designer role today; strong portfolio, she could start in March.",
        "The car insurance renewal came in at six hundred a year, higher than last time because of the claim.",
    };
    MeaningIndexedLibrary f;
    ASSERT_TRUE(f.index(library));

    const struct {
        const char* question;
        int answer;
    } cases[] = {{"When is the money meeting?", 0}, {"What vegetables did we grow?", 1},
        {"When do I see someone about my toothache?", 3}, {"Why did the website go down?", 5},
        {"What time does my son play football?", 6}, {"What am I cooking for the guests?", 7},
        {"How much will it cost to cover the vehicle?", 9}};
    for (const auto& c : cases)
        EXPECT_EQ(f.listed(QString::fromUtf8(c.question)), library[c.answer].left(24).toStdString()) << c.question;
}

// In a library where more transcripts than a search lists share a word with the question ("the") but not its
// subject, the one that answers it by meaning alone, sharing no word, is still listed.
TEST(SearchServicesTest, AnAnswerByMeaningAloneIsListedAmongMoreTranscriptsThanTheListHoldsThatShareAWord)
{
    const QStringList library = {
        "Quarterly budget review moved to Thursday afternoon; finance wants a spreadsheet before it.",
        "We planted tomatoes and basil in the garden this weekend, and the soil needs more compost.",
        "The new bicycle lane along the river opens next month after the paving is finished.",
        "Booked the flights to Lisbon for the twentieth of December, and the hotel near the old town for a week.",
        "Notes from the outage: the database migration locked the orders table and the servers stopped answering.",
        "Soccer practice for the kids is on Wednesdays at five on the school field, bring water and shin guards.",
        "For the dinner party I will make lasagna with spinach, a green salad and tiramisu for the dessert.",
        "The car insurance renewal came in at six hundred a year, higher than last time because of the claim.",
        "The cat knocked the plant off the windowsill again and the pot cracked on the floor.",
        "Finished reading the novel about the lighthouse keeper; the ending was sad but beautiful.",
        "The hiking trail up the mountain was muddy after the rain, so we turned back at the lake.",
        "Painted the bedroom walls pale blue and the ceiling white over the long weekend.",
        "The dog needs his vaccination booster, and the vet recommended a new flea treatment.",
        "Learned three new chords on the guitar today; the F chord still buzzes on the high string.",
        "The printer in the hallway jams with the thick paper, so the labels are printed by hand.",
    };
    MeaningIndexedLibrary f;
    ASSERT_TRUE(f.index(library));
    const QString question = QStringLiteral("When is the money meeting?");
    // By words and meaning together, the list is full of those that share "the" with the question.
    const QList<TranscriptHybridSearchResult> fused
        = test::awaitWithin(f.app->search().transcriptSearch.search(question, TranscriptFTSScope::all()));
    ASSERT_EQ(fused.size(), TranscriptHybridSearchService::applicationConfiguration().resultLimit);
    for (const TranscriptHybridSearchResult& hit : fused) {
        EXPECT_TRUE(hit.lexicalRank) << f.texts[f.ids.indexOf(hit.transcriptId)].toStdString();
        EXPECT_NE(hit.transcriptId, f.ids[0]);
    }
    EXPECT_EQ(f.listed(question), library[0].left(24).toStdString());
}

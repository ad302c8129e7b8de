// Measures the object store on a real file: inserting and saving records with
// two relationships, fetching with a predicate and a sort, and opening a store
// that is already at the current version, and carrying a large store of the
// first schema version through every stage to the current one. Runs the
// first part 20 times (or as many times as the first argument says) on fresh
// files and the migration once (writing its store takes tens of seconds on a
// busy disk), prints the first round's figures and then each step's median
// and 95th percentile over the rounds; the development notes
// quote them.

#include "RunStatistics.h"
#include "schema/AppSchema1.h"
#include "schema/AppSchema6.h"
#include "schema/AppSchemaMigrationPlan.h"
#include "schema/v1/AudioRecording.h"
#include "schema/v1/Speaker.h"
#include "schema/v1/SpeakerSegment.h"
#include "schema/v1/ToolDefinition.h"
#include "schema/v1/Transcript.h"
#include "schema/v1/TranscriptionMode.h"
#include "store/ModelContainer.h"
#include "store/Predicate.h"
#include "transcripts/SpeakerSegment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <ctime>
#include <map>
#include <vector>

using namespace orvix::store;

namespace {
// Wall time and this thread's CPU time, so that figures taken on a busy
// machine still show what the store itself costs.
class Stopwatch {
public:
    void start()
    {
        m_wall.start();
        m_cpu = cpuNow();
    }
    // Also adds the wall time to `walls`, when given.
    QString elapsed(std::vector<double>* walls = nullptr) const
    {
        const double wall = m_wall.nsecsElapsed() / 1e6;
        const double cpu = (cpuNow() - m_cpu) / 1e6;
        if (walls)
            walls->push_back(wall);
        return QStringLiteral("%1 ms (CPU %2 ms)").arg(wall, 0, 'f', 1).arg(cpu, 0, 'f', 1);
    }

private:
    static qint64 cpuNow()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    }
    QElapsedTimer m_wall;
    qint64 m_cpu = 0;
};
} // namespace

namespace bench {
class Transcript;
class Recording : public Model<Recording> {
    ORVIX_MODEL(Recording)
public:
    ORVIX_ATTRIBUTE(QUuid, id, setId, QUuid::createUuid())
    ORVIX_ATTRIBUTE(QString, fileName, setFileName)
    ORVIX_TO_MANY(Transcript, transcripts, setTranscripts, .deleteRule = DeleteRule::cascade, .inverse = "recording")
};
ORVIX_DEFINE_MODEL(Recording)
class Mode : public Model<Mode> {
    ORVIX_MODEL(Mode)
public:
    ORVIX_ATTRIBUTE(QUuid, id, setId, QUuid::createUuid())
    ORVIX_ATTRIBUTE(QString, name, setName)
    ORVIX_TO_MANY(Transcript, transcripts, setTranscripts, .inverse = "mode")
};
ORVIX_DEFINE_MODEL(Mode)
class Transcript : public Model<Transcript> {
    ORVIX_MODEL(Transcript)
public:
    ORVIX_ATTRIBUTE(QUuid, id, setId, QUuid::createUuid())
    ORVIX_ATTRIBUTE(QString, text, setText)
    ORVIX_ATTRIBUTE(std::optional<QString>, processedText, setProcessedText)
    ORVIX_ATTRIBUTE(QString, language, setLanguage, "en")
    ORVIX_ATTRIBUTE(qint64, version, setVersion, 1)
    ORVIX_ATTRIBUTE(bool, isActive, setIsActive, true)
    ORVIX_ATTRIBUTE(QDateTime, createdAt, setCreatedAt, QDateTime::currentDateTimeUtc())
    ORVIX_TO_ONE(Recording, recording, setRecording)
    ORVIX_TO_ONE(Mode, mode, setMode)
};
ORVIX_DEFINE_MODEL(Transcript)
} // namespace bench

namespace {
// Each step's wall times over the rounds, in milliseconds, by the step's name.
using StepWalls = std::map<QString, std::vector<double>>;

// A first-version store of `count` transcripts, each with its recording, two
// speakers and ten segments, carried through all five stages (the copy aside
// included), then opened again at the current version.
bool migrateFirstVersionStore(int count, QTextStream& out, StepWalls& walls)
{
    namespace v1 = orvix::AppSchema1;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("v1.store"));
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    Stopwatch timer;
    timer.start();
    {
        ModelContainer container(orvix::AppSchema1::versioned(), ModelConfiguration::file(path));
        auto& context = container.mainContext();
        auto mode = std::make_shared<v1::TranscriptionMode>();
        mode->setName(QStringLiteral("Voice"));
        context.insert(mode);
        for (int i = 0; i < count; ++i) {
            auto recording = std::make_shared<v1::AudioRecording>();
            recording->setFilename(QStringLiteral("recording-%1.wav").arg(i));
            auto t = std::make_shared<v1::Transcript>();
            t->setText(QStringLiteral("Transcript number %1 with a few words of text").arg(i));
            t->setStatus(orvix::TranscriptionStatus::completed);
            t->setCreatedAt(start.addSecs(i));
            t->setTranscriptionDuration(1.5);
            t->setAudioRecording(recording);
            t->setTranscriptionMode(mode);
            QList<std::shared_ptr<v1::Speaker>> speakers;
            for (qint64 s = 0; s < 2; ++s) {
                auto speaker = std::make_shared<v1::Speaker>();
                speaker->setSpeakerId(s);
                speaker->setTranscript(t);
                speakers.append(speaker);
            }
            for (qint64 k = 0; k < 10; ++k) {
                auto segment = std::make_shared<v1::SpeakerSegment>();
                segment->setText(QStringLiteral("segment %1").arg(k));
                segment->setStartTime(double(k));
                segment->setEndTime(double(k + 1));
                segment->setOrderIndex(k);
                segment->setTranscript(t);
                segment->setSpeaker(speakers[k % 2]);
            }
            context.insert(recording);
        }
        context.save();
    }
    out << "write a version-1 store of " << count << " transcripts (recording, 2 speakers, 10 segments each): "
        << timer.elapsed(&walls[QStringLiteral("write a version-1 store")]) << "\n";

    timer.start();
    {
        ModelContainer container(
            orvix::AppSchema6::versioned(), orvix::AppSchemaMigrationPlan::plan(), ModelConfiguration::file(path));
        out << "migrate it through all five stages: " << timer.elapsed(&walls[QStringLiteral("migrate it")]) << "\n";
    }
    timer.start();
    ModelContainer container(
        orvix::AppSchema6::versioned(), orvix::AppSchemaMigrationPlan::plan(), ModelConfiguration::file(path));
    out << "open the migrated store: " << timer.elapsed(&walls[QStringLiteral("open the migrated store")]) << "\n";
    return container.backupPath().isEmpty()
        && container.mainContext().fetchCount<orvix::SpeakerSegment>() == count * 10;
}

// One round on fresh files, with the migration when `migrate`; false when a fetch or the migration came out wrong.
bool storeRound(QTextStream& out, StepWalls& walls, bool migrate)
{
    using namespace bench;
    constexpr int kCount = 10'000;
    const VersionedSchema schema{{1, 0, 0}, Schema::of<Recording, Mode, Transcript>()};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.store"));
    Stopwatch timer;
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);

    {
        ModelContainer container(schema, ModelConfiguration::file(path));
        auto& context = container.mainContext();
        QList<std::shared_ptr<Mode>> modes;
        for (int i = 0; i < 10; ++i) {
            auto mode = std::make_shared<Mode>();
            mode->setName(QStringLiteral("Mode %1").arg(i));
            context.insert(mode);
            modes.append(mode);
        }
        context.save();

        timer.start();
        std::shared_ptr<Recording> recording;
        for (int i = 0; i < kCount; ++i) {
            if (i % 10 == 0) {
                recording = std::make_shared<Recording>();
                recording->setFileName(QStringLiteral("recording-%1.wav").arg(i));
                context.insert(recording);
            }
            auto t = std::make_shared<Transcript>();
            t->setText(QStringLiteral("Transcript number %1 with a few words of text").arg(i));
            t->setCreatedAt(start.addSecs(i));
            t->setIsActive(i % 3 != 0);
            t->setRecording(recording);
            t->setMode(modes[i % modes.size()]);
            context.insert(t);
        }
        context.save();
        out << "insert and save " << kCount << " records with two relationships (and " << kCount / 10
            << " recordings): " << timer.elapsed(&walls[QStringLiteral("insert and save")]) << "\n";
    }

    timer.start();
    ModelContainer container(schema, ModelConfiguration::file(path));
    out << "open an already-migrated store: " << timer.elapsed(&walls[QStringLiteral("open an already-migrated store")])
        << "\n";

    auto& context = container.mainContext();
    timer.start();
    const auto all = context.fetch(FetchDescriptor<Transcript>{
        Transcript::createdAtKey >= start, {{Transcript::createdAtKey, SortOrder::reverse}}});
    out << "fetch " << all.size() << " records with a predicate and a sort: "
        << timer.elapsed(&walls[QStringLiteral("fetch with a predicate and a sort")]) << "\n";

    {
        ModelContext second(container);
        timer.start();
        const auto again = second.fetch(FetchDescriptor<Transcript>{
            Transcript::createdAtKey >= start, {{Transcript::createdAtKey, SortOrder::reverse}}});
        out << "the same fetch in a second context: "
            << timer.elapsed(&walls[QStringLiteral("the same fetch in a second context")]) << "\n";
    }
    timer.start();
    const auto active
        = context.fetch(FetchDescriptor<Transcript>{Transcript::isActiveKey == true, {{Transcript::textKey}}});
    out << "fetch " << active.size()
        << " of them again, by a text sort: " << timer.elapsed(&walls[QStringLiteral("fetch again, by a text sort")])
        << "\n";
    const bool migrated = !migrate || migrateFirstVersionStore(kCount, out, walls);
    return all.size() == kCount && migrated;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 20;
    QTextStream out(stdout);
    StepWalls walls;
    bool right = true;
    for (int round = 0; round < rounds; ++round) {
        // The first round's lines as they come; the later rounds count only in the percentiles. Only the first
        // round's first fetch is the first of the process.
        QString quiet;
        QTextStream later(&quiet);
        right = storeRound(round == 0 ? out : later, walls, round == 0) && right;
        out.flush();
    }
    out << "each step over the rounds (ms of wall time):\n";
    for (const auto& [step, times] : walls) {
        const auto statistics = orvix::benchmarks::runStatistics(times);
        out << "  " << step << ": p50 " << QString::number(statistics.p50, 'f', 1) << ", p95 "
            << QString::number(statistics.p95, 'f', 1) << " of " << statistics.runs << "\n";
    }
    return right ? 0 : 1;
}

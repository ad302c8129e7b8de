/*
 * Checks that the sorted segment order a Transcript keeps between reads gives way whenever
 * something that decides it changes. A fixture saves four segments in a temporary store. Each case
 * reads the order first, makes one change, and compares the next read with the expected text and
 * with a fresh sort of the records. Changes come through the main context, saved or not, through a
 * rollback, and through a background context working on its own objects. A final test checks that
 * observers still hear of changes when the kept order answered their read.
 */
#include "AwaitWithin.h"
#include "TestSupport.h"
#include "schema/AppSchema6.h"
#include "schema/AppSchemaMigrationPlan.h"
#include "schema/RecordOperations.h"
#include "store/BackgroundModelContext.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/Observation.h"
#include "store/Predicate.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace orvix;
using orvix::test::TempDir;

namespace {

// A saved transcript of four segments "a" to "d" (order 0 to 3, two seconds apart) in a store file, its sorted
// segments read once so that what follows is served from what was kept.
struct SortedSegmentsFixture {
    // The order of these members matters. The container needs the directory's path and the context
    // comes from the container. Destruction runs the other way, so the container is gone before
    // the directory object.
    TempDir dir;
    store::ModelContainer container{AppSchema6::versioned(), AppSchemaMigrationPlan::plan(),
        store::ModelConfiguration::file(dir.filePath(QStringLiteral("segments.store")))};
    store::ModelContext& context = container.mainContext();
    std::shared_ptr<Transcript> transcript = std::make_shared<Transcript>();
    // The main context's segment objects by letter, so that a case can change one without going
    // through the sorted list.
    QHash<QString, std::shared_ptr<SpeakerSegment>> byText;

    SortedSegmentsFixture()
    {
        context.insert(transcript);
        const auto speaker = Speaker::make(0);
        transcript->setSpeakers({speaker});
        QList<std::shared_ptr<SpeakerSegment>> segments;
        for (int i = 0; i < 4; ++i) {
            const QString text(QChar(u'a' + i));
            // Segment i starts at 2i, lasts 1.5 seconds and has order index i. For example, "c"
            // runs from 4 to 5.5 with order 2, which the tie cases below rely on.
            auto s = SpeakerSegment::make(text, 2.0 * i, 2.0 * i + 1.5, 1, 0.9, i);
            s->setSpeaker(speaker);
            segments << s;
            byText.insert(text, s);
        }
        transcript->setSpeakerSegments(segments);
        // Saving lets the background context fetch the transcript and gives rollback a state to
        // return to.
        context.save();
    }

    static QString textsOf(const QList<std::shared_ptr<SpeakerSegment>>& segments)
    {
        QStringList texts;
        for (const auto& s : segments)
            texts << s->text();
        return texts.join(u' ');
    }
    // Reading also fills what the transcript keeps, so tests call this before a change as well as
    // after it.
    std::string kept() const { return textsOf(transcript->sortedSpeakerSegments()).toStdString(); }
    // The same order read afresh from the records, nothing kept.
    std::string afresh() const { return textsOf(records::sortedSpeakerSegments(*transcript)).toStdString(); }

    // Work on the store's background thread, over the transcript as saved; its save is read back here.
    void inBackground(std::function<void(store::ModelContext&, const std::shared_ptr<Transcript>&)> work)
    {
        store::BackgroundModelContext background(container);
        // Only the id crosses to the background. The work there runs on a transcript fetched by
        // that context, not on the main context's object.
        const QUuid id = transcript->id();
        QCoro::Task<bool> working = background.perform<bool>([&work, id](store::ModelContext& there) {
            const auto found = there.fetch(store::FetchDescriptor<Transcript>{Transcript::idKey == id});
            // Without a saved transcript to work on, the task gives false and neither the work nor
            // the save runs.
            if (found.isEmpty())
                return false;
            work(there, found.first());
            there.save();
            return true;
        });
        EXPECT_TRUE(test::awaitWithin(std::move(working)));
    }
};

} // namespace

// Every way the order can change, each after the order was read and kept: the next read shows the new order, the
// same as one made afresh.
TEST(SortedSpeakerSegmentsTest, TheKeptOrderFollowsEveryKindOfChange)
{
    struct Case {
        const char* name;
        // Sets up a state that must already be in place, and kept, before the change under test.
        // It may be empty.
        std::function<void(SortedSegmentsFixture&)> prepare;
        std::function<void(SortedSegmentsFixture&)> change;
        const char* expected;
    };
    // Order index decides first and start time breaks ties. In the second case "d" shares order 1
    // with "b", and moving its start from 6 to 1 puts it ahead of "b", which starts at 2.
    const Case cases[] = {
        {"an order index written, unsaved", {}, [](SortedSegmentsFixture& f) { f.byText["c"]->setOrderIndex(-1); },
            "c a b d"},
        {"a start time breaks a tie of order", [](SortedSegmentsFixture& f) { f.byText["d"]->setOrderIndex(1); },
            [](SortedSegmentsFixture& f) { f.byText["d"]->setStartTime(1); }, "a d b c"},
        {"a new segment joins through its own end", {},
            [](SortedSegmentsFixture& f) {
                // Order 2 ties with "c", which starts at 4, so a start of 5 puts "e" after "c" and
                // before "d" with order 3. Only the segment's side of the relationship is set, and
                // the transcript must still notice.
                auto e = SpeakerSegment::make(QStringLiteral("e"), 5, 5.5, 1, 0.9, 2);
                e->setTranscript(f.transcript);
            },
            "a b c e d"},
        {"the transcript's list written", {},
            [](SortedSegmentsFixture& f) {
                // The list is written as "d", "a" but read as "a d", because position in the list
                // has no say in the order. Segments left out of it are gone from the result.
                f.transcript->setSpeakerSegments({f.byText["d"], f.byText["a"]});
            },
            "a d"},
        {"a segment deleted and saved", {},
            [](SortedSegmentsFixture& f) {
                f.context.remove(f.byText["b"]);
                f.context.save();
            },
            "a c d"},
        {"an unsaved move undone", [](SortedSegmentsFixture& f) { f.byText["c"]->setOrderIndex(-1); },
            [](SortedSegmentsFixture& f) { f.context.rollback(); }, "a b c d"},
        {"the segments rebuilt from word timings", {},
            [](SortedSegmentsFixture& f) {
                f.transcript->createSegmentsFromWords(
                    {{QStringLiteral("x"), 0, 1, 1.0, 0}, {QStringLiteral("y"), 1, 2, 1.0, 1}});
            },
            "x y"},
        {"an order saved by the background context", {},
            [](SortedSegmentsFixture& f) {
                f.inBackground([](store::ModelContext&, const std::shared_ptr<Transcript>& there) {
                    // These are the background context's own objects. Looking the segment up in
                    // the fixture's map would change the main context's copy instead.
                    for (const auto& s : there->speakerSegments()) {
                        if (s->text() == QLatin1String("a"))
                            s->setOrderIndex(9);
                    }
                });
            },
            "b c d a"},
        {"a retranscription in the background replaces every segment", {},
            [](SortedSegmentsFixture& f) {
                f.inBackground([](store::ModelContext& there, const std::shared_ptr<Transcript>& transcript) {
                    for (const auto& s : transcript->speakerSegments())
                        there.remove(s);
                    for (int i = 0; i < 2; ++i) {
                        // The order index runs against time: "new0" gets 1 and "new1" gets 0, so
                        // "new1" comes first although it starts later.
                        auto s = SpeakerSegment::make(QStringLiteral("new%1").arg(i), i, i + 0.5, 1, 0.9, 1 - i);
                        s->setTranscript(transcript);
                    }
                });
            },
            "new1 new0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SortedSegmentsFixture f;
        // This read makes the transcript keep an order. Without it the read after the change would
        // have nothing stale to return, and the case would prove nothing.
        ASSERT_EQ(f.kept(), "a b c d");
        if (c.prepare) {
            c.prepare(f);
            // Preparing may have changed the order, so it is read again to have the prepared one
            // kept.
            f.kept();
        }
        c.change(f);
        EXPECT_EQ(f.kept(), c.expected);
        // The fixed text catches a sort that is wrong in both places, and the fresh sort catches a
        // kept order that has drifted from the records.
        EXPECT_EQ(f.kept(), f.afresh());
    }
}

// Reads tracked by an observation scope are told of a later change even when the kept order served them.
TEST(SortedSpeakerSegmentsTest, ATrackingScopeHearsOfAChangeBehindAKeptOrder)
{
    SortedSegmentsFixture f;
    ASSERT_EQ(f.kept(), "a b c d");
    bool told = false;
    // The order is already kept at this point, so the tracked read need not sort the segments
    // again, yet it must still register what the order depends on.
    store::withObservationTracking([&] { f.transcript->sortedSpeakerSegments(); }, [&] { told = true; });
    f.byText["b"]->setOrderIndex(7);
    // Checked straight after the write, with no save or event loop in between, so the notice has
    // to arrive during the setter call. Order 7 then puts "b" behind "d" with order 3.
    EXPECT_TRUE(told);
    EXPECT_EQ(f.kept(), "a c d b");
}

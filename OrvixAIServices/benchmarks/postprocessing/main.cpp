// Transcript post-processing with a processor that answers at once, so that what is measured is the service's
// own work: a one-minute dictation (150 words) with one text tool, and a two-hour diarized transcript (20,000
// words in 1,500 segments of 4 speakers) with title, speaker and two text tools, in a store in memory. Prints
// the wall time of process() and the longest stretch the main thread spent without returning to its event
// loop, best, median and 95th percentile of 20 runs. Figures for the development notes.

#include "RunStatistics.h"
#include "routing/ScriptedPostProcessingLLM.h"
#include "routing/TranscriptPostProcessingService.h"
#include "schema/AppSchema6.h"
#include "settings/Settings.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "store/ModelContainer.h"
#include "tools/ToolDefinition.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orvix;

namespace {

// Words repeat after the 97th: words(150) runs word0 to word96, then word0 to word52. They are
// joined by single spaces with none at the end, and a count of 0 gives an empty string.
QString words(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("word%1").arg(i % 97);
    return list.join(u' ');
}

struct Measured {
    double wallMs = 0;
    double longestBlockMs = 0;
};

// Drives one process() call to its end on a local event loop. The coroutine and the timer callback
// both write to this function's locals by reference, so it must not return before the coroutine
// has finished.
Measured runOnce(TranscriptPostProcessingService& service, const std::shared_ptr<Transcript>& transcript,
    const QString& baseText, const QList<std::shared_ptr<ToolDefinition>>& tools)
{
    QEventLoop loop;
    bool done = false;
    // A timer that fires whenever the loop gets a turn: the longest gap between two firings is the longest
    // time the main thread was busy.
    QElapsedTimer sinceTick;
    double longest = 0;
    QTimer ticker;
    // An interval of 0 makes the timer due on every pass of the loop, so nothing but work on this
    // thread widens the gap between two firings.
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    QElapsedTimer wall;
    wall.start();
    sinceTick.start();
    ticker.start();
    // The closure needs a name because the coroutine body reaches its captures through the closure
    // object. Calling a temporary lambda instead would leave them dangling once the coroutine
    // suspends.
    auto run = [&]() -> QCoro::Task<> {
        QCoro::Task<TranscriptPostProcessingResult> processing
            = service.process(transcript, baseText, tools, std::nullopt);
        co_await std::move(processing);
        done = true;
        loop.quit();
    };
    // The task runs at once up to its first real suspension. That synchronous part falls into the
    // first gap, because sinceTick is already running while the ticker cannot fire before the loop
    // does.
    QCoro::Task<> running = run();
    // If process() finished without suspending, loop.quit() has already been called with no
    // effect, and entering the loop now would wait forever.
    if (!done)
        loop.exec();
    const double wallMs = double(wall.nsecsElapsed()) / 1e6;
    // Counts the stretch since the last tick, which no firing has recorded. When the loop never
    // ran, this is the only measurement and comes out about equal to the wall time.
    longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
    return {wallMs, longest};
}

// Runs the same service and transcript 20 times, so anything a run leaves on them is there for the
// next one.
void report(const char* what, TranscriptPostProcessingService& service, const std::shared_ptr<Transcript>& transcript,
    const QString& baseText, const QList<std::shared_ptr<ToolDefinition>>& tools)
{
    std::vector<double> walls;
    std::vector<double> blocks;
    for (int run = 0; run < 20; ++run) {
        const Measured measured = runOnce(service, transcript, baseText, tools);
        walls.push_back(measured.wallMs);
        blocks.push_back(measured.longestBlockMs);
    }
    // The positions read below need ascending order: front is the best, back the worst, and index
    // 20 / 2 = 10 is the eleventh smallest, the upper of the two middle values.
    std::sort(walls.begin(), walls.end());
    std::sort(blocks.begin(), blocks.end());
    std::printf("%s: process best %.2f ms, median %.2f ms; longest main-thread block best %.2f ms, median %.2f ms, "
                "worst %.2f ms\n",
        what, walls.front(), walls[walls.size() / 2], blocks.front(), blocks[blocks.size() / 2], blocks.back());
    const auto wallRuns = benchmarks::runStatistics(walls);
    const auto blockRuns = benchmarks::runStatistics(blocks);
    std::printf("%s: process p50 %.2f ms, p95 %.2f ms; longest main-thread block p50 %.2f ms, p95 %.2f ms; %zu runs\n",
        what, wallRuns.p50, wallRuns.p95, blockRuns.p50, blockRuns.p95, wallRuns.runs);
}

} // namespace

// The locals are destroyed in reverse order, so the settings, container and processor outlive the
// service built after them. Keep that order when adding objects.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings(defaults, cloud);
    store::ModelContainer container(AppSchema6::versioned(), store::ModelConfiguration::inMemory());

    test::ScriptedPostProcessingLLM processor;
    // Text tools get their input back unchanged. Transcript tools are told apart by output
    // constraint alone: the title constraint gets a title, and any other transcript tool gets the
    // speaker assignment, so a third kind would need its own branch.
    processor.answering = [](const test::ScriptedPostProcessingLLM::Call& call) {
        QString reply = call.text;
        if (call.isTranscriptTool)
            reply = call.outputConstraint == TranscriptPostProcessingService::titleOutputConstraint()
                ? QStringLiteral(R"({"title": "Quarterly Planning"})")
                : QStringLiteral(
                    R"({"assignments": [{"speakerId": "speaker_1", "proposedName": "Ana", "confidence": 0.9}]})");
        return LLMProcessingResult{reply, 0, call.toolDefinition->prompt(), QStringLiteral("instant"), {}};
    };
    TranscriptPostProcessingService service(processor, settings);

    const QString dictationText = words(150);
    auto dictation
        = Transcript::make({.audioRecording = nullptr, .transcriptionMode = nullptr, .text = dictationText}, settings);
    container.mainContext().insert(dictation);
    const QList<std::shared_ptr<ToolDefinition>> oneTool{
        ToolDefinition::make({.name = QStringLiteral("Clean"), .prompt = QStringLiteral("Fix grammar."), .order = 1})};

    QString meetingText;
    auto meeting
        = Transcript::make({.audioRecording = nullptr, .transcriptionMode = nullptr, .text = QString()}, settings);
    container.mainContext().insert(meeting);
    QList<std::shared_ptr<Speaker>> speakers;
    for (int number = 0; number < 4; ++number) {
        speakers.append(Speaker::make(number));
        speakers.last()->setTranscript(meeting);
    }
    // Every third segment has 14 words and the others 13: 500 * 14 + 1000 * 13 = 20,000. Starts
    // are 4.8 s apart with 0.3 s between segments, so the last one runs from 7195.2 s to 7199.7 s,
    // just inside two hours.
    for (int index = 0; index < 1500; ++index) {
        const QString text = words(index % 3 == 0 ? 14 : 13); // 20,000 words in all, give or take
        auto segment = SpeakerSegment::make(text, index * 4.8, index * 4.8 + 4.5, 13, 0.9, index);
        // Speakers take turns by index, so neighbouring segments differ in speaker and each of the
        // four gets 375 segments.
        segment->setSpeaker(speakers[index % 4]);
        segment->setTranscript(meeting);
        // Without the space, the last word of a segment would fuse with the first of the next, as
        // in "word13word0".
        meetingText += text + u' ';
    }
    meeting->setText(meetingText);
    container.mainContext().save();
    auto title = ToolDefinition::generateTranscriptTitle(std::nullopt);
    title->setOrder(0);
    auto names = ToolDefinition::mapTranscriptSpeakers(std::nullopt, 0.75);
    // The orders 0 to 3 match the tools' positions in the list below: title, names, Clean,
    // Summary.
    names->setOrder(1);
    const QList<std::shared_ptr<ToolDefinition>> meetingTools{title, names,
        ToolDefinition::make({.name = QStringLiteral("Clean"), .prompt = QStringLiteral("Fix grammar."), .order = 2}),
        ToolDefinition::make({.name = QStringLiteral("Summary"), .prompt = QStringLiteral("Summarise."), .order = 3})};

    report("one-minute dictation, one text tool", service, dictation, dictationText, oneTool);
    report("two-hour diarized transcript, title, speakers and two text tools", service, meeting, meetingText,
        meetingTools);
    return 0;
}

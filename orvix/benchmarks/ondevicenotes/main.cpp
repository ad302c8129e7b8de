// The main window's frames while the on-device language model writes a meeting's notes in the background, in the
// running application (run it in `scripts/desktop-session`, the whole process pinned: `taskset -c 11,12`): the
// notes of the quality set's longest meeting (m05, 1,240 words) asked through the application's client of the model
// (OnDeviceLanguageModelService over LlamaOnDeviceLanguageModel, two threads) from the main thread as the
// post-processing asks them, while the window is asked for a frame after every frame it swaps, so that the scene
// graph never rests. Prints the intervals between swapped frames (median, p99, worst, how many over 50 ms) while
// the notes ran and for 10 s before, and the notes' own time. Figures for the development notes; not a test.
//
//   orvix_ondevicenotes_benchmark MODEL_FOLDER
//
// The fixtures are read from the checkout this was built from, or from ORVIX_SOURCE_DIR when it is set.
#include "FakePlatform.h"
#include "TestSupport.h"
#include "WebEngineEnvironment.h"
#include "languagemodels/LLMPromptEnvelope.h"
#include "llama/LlamaOnDeviceLanguageModel.h"
#include "meetings/MeetingNotesPromptBuilder.h"
#include "meetings/MeetingTypeDefinition.h"
#include "providers/AIModelIdentifiers.h"
#include "providers/OnDeviceLanguageModelService.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "windows/MainWindowCoordinator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orvix;

namespace {

// The meeting's text and its timed, labelled segments at 150 words a minute, as a finished recording hands them on.
struct NotesMeeting {
    QString text;
    LLMProcessingContext context;
};

std::optional<NotesMeeting> notesMeeting(const QString& id)
{
    const QString source = qEnvironmentVariableIsEmpty("ORVIX_SOURCE_DIR") ? QStringLiteral(ORVIX_NOTES_SOURCE_DIR)
                                                                           : qEnvironmentVariable("ORVIX_SOURCE_DIR");
    QFile file(source + QStringLiteral("/OrvixAIServices/tests/fixtures/llama/quality/meetings.json"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    const QJsonArray meetings = document.isArray() ? document.array() : document.object().value("meetings").toArray();
    for (const QJsonValue& value : meetings) {
        const QJsonObject meeting = value.toObject();
        if (!meeting.value("id").toString().startsWith(id))
            continue;
        NotesMeeting notes;
        QStringList texts, segments;
        int start = 0;
        for (const QJsonValue& turnValue : meeting.value("turns").toArray()) {
            const QJsonObject turn = turnValue.toObject();
            const QString text = turn.value("text").toString();
            const int end = start + std::max(1, int(text.split(u' ', Qt::SkipEmptyParts).size()) * 60 / 150);
            const auto clock = [](int seconds) {
                return QStringLiteral("%1:%2")
                    .arg(seconds / 60, 2, 10, QLatin1Char('0'))
                    .arg(seconds % 60, 2, 10, QLatin1Char('0'));
            };
            texts << text;
            segments << QStringLiteral("[%1 - %2] %3:\n%4")
                            .arg(clock(start), clock(end), turn.value("speaker").toString(), text);
            start = end;
        }
        notes.text = texts.join(u' ');
        notes.context.diarizedSegmentsText = segments.join(QStringLiteral("\n\n"));
        return notes;
    }
    return std::nullopt;
}

// Frames swapped, in nanoseconds on one clock (the render thread adds them).
struct NotesFrames {
    QMutex lock;
    std::vector<qint64> swaps;
};

struct NotesIntervals {
    double median = 0, p99 = 0, worst = 0;
    int over50 = 0;
    size_t count = 0;
};

NotesIntervals notesIntervals(NotesFrames& frames, qint64 from, qint64 to)
{
    std::vector<double> intervals;
    {
        const QMutexLocker locker(&frames.lock);
        for (size_t i = 1; i < frames.swaps.size(); ++i) {
            if (frames.swaps[i - 1] >= from && frames.swaps[i] <= to)
                intervals.push_back(double(frames.swaps[i] - frames.swaps[i - 1]) / 1e6);
        }
    }
    NotesIntervals result;
    result.count = intervals.size();
    if (intervals.empty())
        return result;
    result.over50 = int(std::count_if(intervals.begin(), intervals.end(), [](double ms) { return ms > 50; }));
    std::sort(intervals.begin(), intervals.end());
    result.median = intervals[intervals.size() / 2];
    result.p99 = intervals[std::min(intervals.size() - 1, intervals.size() * 99 / 100)];
    result.worst = intervals.back();
    return result;
}

void printNotesIntervals(const char* when, const NotesIntervals& intervals)
{
    std::printf("%s: %zu frame intervals, median %.1f ms, p99 %.1f ms, worst %.1f ms, %d over 50 ms\n", when,
        intervals.count, intervals.median, intervals.p99, intervals.worst, intervals.over50);
}

} // namespace

int main(int argc, char* argv[])
{
    // The main window's Markdown may load the web engine, which must know before the application exists.
    prepareWebEngineEnvironment();
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fputs("usage: orvix_ondevicenotes_benchmark MODEL_FOLDER\n", stderr);
        return 2;
    }
    const QString folder = QFileInfo(arguments[1]).absoluteFilePath();
    const std::optional<NotesMeeting> meeting = notesMeeting(QStringLiteral("m05"));
    if (!meeting) {
        std::fputs("the quality set's meetings could not be read\n", stderr);
        return 1;
    }
    test::FakePlatform fakes;
    OrvixApp app(fakes.platform());
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    app.start();
    if (!test::waitUntil([&] { return app.appState()->isMainWindowVisible(); })) {
        std::fputs("the main window did not show\n", stderr);
        return 1;
    }
    auto* window = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
    if (!window) {
        std::fputs("the main window is not a Qt Quick window\n", stderr);
        return 1;
    }

    LlamaOnDeviceLanguageModel::Options options;
    options.installation = [folder] {
        return LlamaOnDeviceInstallation{LlamaOnDeviceInstallation::State::installed, QFileInfo(folder).fileName(),
            folder, QFileInfo(folder + QStringLiteral("/model.safetensors")).size()};
    };
    options.load.threads = 2;
    LlamaOnDeviceLanguageModel model(options);
    OnDeviceLanguageModelService service(model);
    const QString modelId = QString(AIModelIdentifiers::LLM::onDeviceGeneral);

    QElapsedTimer clock;
    clock.start();
    NotesFrames frames;
    // Every swapped frame asks for the next one: the window draws continuously, as during an animation.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            const QMutexLocker locker(&frames.lock);
            frames.swaps.push_back(clock.nsecsElapsed());
        },
        Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [window] { window->update(); });
    window->update();

    // Loaded and warm first, as the application's model is after its first request.
    const QString instructions
        = MeetingNotesPromptBuilder::buildInstructions(MeetingTypePalette::generalMeetingType(), {});
    test::await(service.process(
        makePromptEnvelope(QStringLiteral("Rewrite the text as notes."), QStringLiteral("Hi."), std::nullopt),
        modelId));
    test::handlePostedEvents(2);
    const qint64 quietFrom = clock.nsecsElapsed();
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 10000)
        test::handlePostedEvents(1);
    const qint64 notesFrom = clock.nsecsElapsed();
    QString notes;
    std::optional<QString> failure;
    try {
        notes
            = test::await(service.process(makePromptEnvelope(instructions, meeting->text, meeting->context), modelId));
    } catch (const Error& error) {
        failure = error.errorDescription();
    }
    const qint64 notesTo = clock.nsecsElapsed();
    printNotesIntervals("10 s before the notes", notesIntervals(frames, quietFrom, notesFrom));
    printNotesIntervals("while the notes were written", notesIntervals(frames, notesFrom, notesTo));
    std::printf("notes of m05 (1,240 words): %.1f s, %lld characters%s\n", double(notesTo - notesFrom) / 1e9,
        (long long)notes.size(), failure ? qPrintable(QStringLiteral(", FAILED: ") + *failure) : "");
    for (const LlamaOnDeviceLanguageModel::GenerationRecord& record : model.generations())
        std::printf("  generation: %d positions, %d reply tokens\n", record.promptLength, record.tokens);
    return 0;
}

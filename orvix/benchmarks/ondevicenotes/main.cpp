// The main window's frames while the on-device language model writes a meeting's notes in the background, in the
// running application (run it in `scripts/desktop-session`, the whole process pinned: `taskset -c 11,12`): the
// notes of the quality set's longest meeting (m05, 1,240 words) asked through the application's client of the model
// (OnDeviceLanguageModelService over LlamaOnDeviceLanguageModel, two threads) from the main thread as the
// post-processing asks them, while the window is asked for a frame after every frame it swaps, so that the scene
// graph never rests. Prints the intervals between swapped frames (median, p99, worst, how many over 50 ms) while
// the notes ran and for 10 s before, and the notes' own time; for each interval over 35 ms, how long the GUI and
// render threads ran and waited for a core in it, the process's major page faults in it, and which of the GUI
// thread's handlers took more than 5 ms.
// With --idle the window draws only when it must, as when nobody watches it: the notes' time with nothing in
// the foreground. With --meeting-end the meeting's whole end instead of its notes alone: the Meeting mode's title
// and speaker steps and the general meeting type's notes in one post-processing of a stored transcript of m05, as
// a recording's end runs them (tests/llama/LlamaQualityHarness.h), awaited on the GUI thread. Figures for the
// development notes; not a test. --no-reuse has each request computed from its instructions, never from the
// positions it shares with the request before it.
//
//   orvix_ondevicenotes_benchmark MODEL_FOLDER [--idle] [--meeting-end] [--no-reuse]
//
// The fixtures are read from the checkout this was built from, or from ORVIX_SOURCE_DIR when it is set.
#include "FakePlatform.h"
#include "TestSupport.h"
#include "WebEngineEnvironment.h"
#include "languagemodels/LLMPromptEnvelope.h"
#include "llama/LlamaOnDeviceLanguageModel.h"
#include "llama/LlamaQualityHarness.h"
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
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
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

// A thread's time on a core and waiting for one, in nanoseconds, from /proc/self/task/TID/schedstat.
struct NotesThreadTimes {
    qint64 ran = 0, waited = 0;
};

NotesThreadTimes notesThreadTimes(pid_t thread)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", int(thread));
    NotesThreadTimes times;
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return times;
    char text[128] = {};
    const ssize_t length = ::read(file, text, sizeof text - 1);
    ::close(file);
    long long ran = 0, waited = 0;
    if (length > 0 && std::sscanf(text, "%lld %lld", &ran, &waited) == 2)
        times = {ran, waited};
    return times;
}

// The process's page faults that read from the disk (swap or a file the cache had dropped) so far.
qint64 notesMajorFaults()
{
    const int file = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return 0;
    char text[1024] = {};
    const ssize_t length = ::read(file, text, sizeof text - 1);
    ::close(file);
    // The fields after the command's closing parenthesis: state, ppid, pgrp, session, tty, tpgid, flags, minflt,
    // cminflt, majflt.
    const char* after = length > 0 ? std::strrchr(text, ')') : nullptr;
    long long faults = 0;
    if (after && std::sscanf(after + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %lld", &faults) == 1)
        return faults;
    return 0;
}

// One swapped frame: when (nanoseconds on one clock), the GUI and render threads' times and the process's major
// faults then.
struct NotesSwap {
    qint64 at = 0;
    NotesThreadTimes gui, render;
    qint64 majorFaults = 0;
};

// Frames swapped (the render thread adds them).
struct NotesFrames {
    QMutex lock;
    std::vector<NotesSwap> swaps;
    pid_t guiThread = 0;
};

// A GUI-thread event handler that ran longer than a few milliseconds.
struct NotesHandler {
    qint64 from = 0, to = 0;
    QByteArray receiver;
    int type = 0;
};

// The application with every event the GUI thread handles timed, so that a long frame can name what the GUI
// thread did meanwhile.
class NotesApplication : public QApplication {
public:
    using QApplication::QApplication;

    QElapsedTimer clock;
    std::vector<NotesHandler> handlers;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        const int type = event->type();
        const QByteArray name = receiver ? QByteArray(receiver->metaObject()->className()) : QByteArray();
        const qint64 from = clock.isValid() ? clock.nsecsElapsed() : 0;
        ++m_depth;
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        const qint64 to = clock.isValid() ? clock.nsecsElapsed() : 0;
        if (m_depth == 0 && to - from > 5'000'000)
            handlers.push_back({from, to, name, type});
        return handled;
    }

private:
    int m_depth = 0;
};

struct NotesIntervals {
    double median = 0, p99 = 0, worst = 0;
    int over50 = 0;
    size_t count = 0;
};

// The intervals that end in (from, to]: the one that the request's first steps on the GUI thread delay began
// before them.
NotesIntervals notesIntervals(NotesFrames& frames, qint64 from, qint64 to)
{
    std::vector<double> intervals;
    {
        const QMutexLocker locker(&frames.lock);
        for (size_t i = 1; i < frames.swaps.size(); ++i) {
            if (frames.swaps[i].at > from && frames.swaps[i].at <= to)
                intervals.push_back(double(frames.swaps[i].at - frames.swaps[i - 1].at) / 1e6);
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

// Each interval over 35 ms: how long the GUI and render threads ran and waited for a core in it, and the GUI
// thread's handlers that overlapped it.
void printLongNotesFrames(NotesFrames& frames, const std::vector<NotesHandler>& handlers, qint64 from, qint64 to)
{
    const QMutexLocker locker(&frames.lock);
    const NotesSwap* first = nullptr;
    const NotesSwap* last = nullptr;
    for (size_t i = 1; i < frames.swaps.size(); ++i) {
        const NotesSwap& before = frames.swaps[i - 1];
        const NotesSwap& after = frames.swaps[i];
        if (after.at <= from || after.at > to)
            continue;
        if (!first)
            first = &before;
        last = &after;
        if (after.at - before.at <= 35'000'000)
            continue;
        std::printf("  %.1f ms at %.1f s: GUI ran %.1f, waited %.1f; render ran %.1f, waited %.1f; %lld major faults",
            (after.at - before.at) / 1e6, (before.at - from) / 1e9, (after.gui.ran - before.gui.ran) / 1e6,
            (after.gui.waited - before.gui.waited) / 1e6, (after.render.ran - before.render.ran) / 1e6,
            (after.render.waited - before.render.waited) / 1e6, (long long)(after.majorFaults - before.majorFaults));
        for (const NotesHandler& handler : handlers) {
            if (handler.to > before.at && handler.from < after.at)
                std::printf("; %s event %d %.1f ms", handler.receiver.constData(), handler.type,
                    (handler.to - handler.from) / 1e6);
        }
        std::printf("\n");
    }
    if (first && last)
        std::printf("  in all: GUI ran %.1f s, waited %.1f s; render ran %.1f s, waited %.1f s; %lld major faults\n",
            (last->gui.ran - first->gui.ran) / 1e9, (last->gui.waited - first->gui.waited) / 1e9,
            (last->render.ran - first->render.ran) / 1e9, (last->render.waited - first->render.waited) / 1e9,
            (long long)(last->majorFaults - first->majorFaults));
}

} // namespace

int main(int argc, char* argv[])
{
    // The main window's Markdown may load the web engine, which must know before the application exists.
    prepareWebEngineEnvironment();
    NotesApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    const bool idle = arguments.removeAll(QStringLiteral("--idle")) > 0;
    const bool meetingEnd = arguments.removeAll(QStringLiteral("--meeting-end")) > 0;
    const bool reuse = arguments.removeAll(QStringLiteral("--no-reuse")) == 0;
    if (arguments.size() != 2) {
        std::fputs("usage: orvix_ondevicenotes_benchmark MODEL_FOLDER [--idle] [--meeting-end] [--no-reuse]\n", stderr);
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
    options.reuseLastRequest = reuse;
    LlamaOnDeviceLanguageModel model(options);
    OnDeviceLanguageModelService service(model);
    const QString modelId = QString(AIModelIdentifiers::LLM::onDeviceGeneral);

    QElapsedTimer& clock = application.clock;
    clock.start();
    NotesFrames frames;
    frames.guiThread = gettid();
    // Every swapped frame asks for the next one: the window draws continuously, as during an animation.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            NotesSwap swap{clock.nsecsElapsed(), notesThreadTimes(frames.guiThread), notesThreadTimes(gettid()),
                notesMajorFaults()};
            const QMutexLocker locker(&frames.lock);
            frames.swaps.push_back(swap);
        },
        Qt::DirectConnection);
    if (!idle) {
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [window] { window->update(); });
        window->update();
    }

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
    qint64 asked = 0;
    if (meetingEnd) {
        if (qEnvironmentVariableIsEmpty("ORVIX_SOURCE_DIR"))
            qputenv("ORVIX_SOURCE_DIR", QByteArray(ORVIX_NOTES_SOURCE_DIR));
        const QList<test::QualityMeeting> quality = test::qualityMeetings();
        const auto m05 = std::find_if(quality.begin(), quality.end(),
            [](const test::QualityMeeting& each) { return each.id.startsWith(QStringLiteral("m05")); });
        if (m05 == quality.end()) {
            std::fputs("the quality set has no m05\n", stderr);
            return 1;
        }
        const test::QualityMeetingInput input = test::qualityMeetingInput(*m05);
        asked = clock.nsecsElapsed();
        const test::QualityCall made = test::qualityMeetingEnd(model, input);
        notes = made.answer;
        failure = made.failure;
    } else {
        try {
            // The request's first steps run on the GUI thread, inside the call, before it awaits anything.
            QCoro::Task<QString> writing = service.process(
                makePromptEnvelope(instructions, meeting->text, meeting->context), modelId, ToolTask::meetingNotes);
            asked = clock.nsecsElapsed();
            notes = test::await(std::move(writing));
        } catch (const Error& error) {
            failure = error.errorDescription();
        }
    }
    const qint64 notesTo = clock.nsecsElapsed();
    printNotesIntervals("10 s before the notes", notesIntervals(frames, quietFrom, notesFrom));
    printNotesIntervals(meetingEnd ? "while the meeting's end ran" : "while the notes were written",
        notesIntervals(frames, notesFrom, notesTo));
    std::printf("the request's call on the GUI thread: %.1f ms\n", (asked - notesFrom) / 1e6);
    printLongNotesFrames(frames, application.handlers, notesFrom, notesTo);
    std::printf("%s of m05 (1,240 words): %.1f s, %lld characters of notes%s\n",
        meetingEnd ? "the meeting's end" : "notes", double(notesTo - notesFrom) / 1e9, (long long)notes.size(),
        failure ? qPrintable(QStringLiteral(", FAILED: ") + *failure) : "");
    for (const LlamaOnDeviceLanguageModel::GenerationRecord& record : model.generations())
        std::printf("  generation: %d positions (%d computed before, the rest read in %.2f s), %d reply tokens in %d "
                    "passes (%.2f s)\n",
            record.promptLength, record.reusedLength, record.promptSeconds, record.tokens, record.decodingPasses,
            record.replySeconds);
    return 0;
}

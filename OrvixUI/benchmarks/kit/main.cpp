// Figures for the remaining kit components, not a test: 10,000 meeting date lines, one excerpt's highlight, a
// list of 10,000 rows (a date line and a highlighted 300-character excerpt each) scrolled and searched key by
// key, the CPU time the ambient overlay takes with 20 particles in a shown window, and the arched marquee's;
// the live transcript's word reconciliation over 5,000 words, the delegates an update makes, and its frames
// with 2,000 words shown while the pending tail changes ten times a second. Run it in the desktop session
// (scripts/desktop-session).
#include "text/MeetingListItemDateFormatter.h"
#include "text/TranscriptPreviewSnippetText.h"
#include "transcript/StreamingTranscriptReconciliation.h"
#include "transcript/StreamingTranscriptTextViewModel.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimeZone>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <iterator>
#include <vector>

void qml_register_types_OrvixUI();

namespace {

double kitBenchmarkCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The process's CPU time over wall time while a window shows `qml` at `size`, after it has settled.
double windowCpuShare(const QByteArray& qml, QSize size, int seconds)
{
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setColor(Qt::white);
    QQmlComponent component(view.engine());
    component.setData(qml, QUrl());
    auto* root = qobject_cast<QQuickItem*>(component.create());
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return -1;
    }
    root->setParentItem(view.contentItem());
    root->setSize(QSizeF(size));
    view.resize(size);
    view.show();
    // Let the first bursts fill the layer before measuring.
    QEventLoop settle;
    QTimer::singleShot(3000, &settle, &QEventLoop::quit);
    settle.exec();
    const double cpuBefore = kitBenchmarkCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double share = (kitBenchmarkCpuSeconds() - cpuBefore) / (double(wall.nsecsElapsed()) / 1e9);
    delete root;
    return share;
}

QString kitBenchmarkTranscript(int count, int seed)
{
    static const char* const vocabulary[] = {"the", "meeting", "moved", "to", "Tuesday,", "because", "budget", "review",
        "needs", "another", "look", "and", "we", "agreed", "that", "design", "ships", "first."};
    QString text;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += i % 120 == 0 ? u'\n' : u' ';
        text += QString::fromLatin1(vocabulary[(i * 7 + seed) % std::size(vocabulary)]);
    }
    return text;
}

// The pending tail after `step` revisions: eight words whose last two change at every step.
QString kitBenchmarkPendingTail(int step)
{
    return QStringLiteral("and then we will look at the ")
        + QStringLiteral("option%1 number%2").arg(step).arg(step % 3);
}

void reconciliationFigures()
{
    using orvix::StreamingTranscriptReconciliation;
    const QString confirmed = kitBenchmarkTranscript(4992, 0);
    const auto first
        = StreamingTranscriptReconciliation::reconcileSlots({}, 10000, confirmed, kitBenchmarkPendingTail(0), false);
    std::printf("live transcript: %lld slots\n", static_cast<long long>(first.slots_.size()));
    constexpr int rounds = 400;
    QList<double> times;
    auto slotList = first.slots_;
    int next = first.nextGeneratedSlotID;
    for (int i = 1; i <= rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        auto result = StreamingTranscriptReconciliation::reconcileSlots(
            slotList, next, confirmed, kitBenchmarkPendingTail(i), true);
        times << timer.nsecsElapsed() / 1e6;
        slotList = StreamingTranscriptReconciliation::settledSlots(std::move(result.slots_));
        next = result.nextGeneratedSlotID;
    }
    std::sort(times.begin(), times.end());
    std::printf("reconciling 5,000 words with the last two changed: median %.3f ms, worst %.3f ms (%d runs)\n",
        times[times.size() / 2], times.last(), rounds);

    // The slot model over the same words: reconciliation, row changes and the words on display.
    orvix::StreamingTranscriptTextViewModel model;
    model.setConfirmedText(confirmed);
    model.setPendingText(kitBenchmarkPendingTail(0));
    model.appear();
    int inserted = 0;
    int removed = 0;
    QObject::connect(
        &model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int a, int b) { inserted += b - a + 1; });
    QObject::connect(
        &model, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int a, int b) { removed += b - a + 1; });
    QList<double> modelTimes;
    for (int i = 1; i <= rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        model.setPendingText(kitBenchmarkPendingTail(i));
        model.reconcilePendingChange();
        modelTimes << timer.nsecsElapsed() / 1e6;
    }
    std::sort(modelTimes.begin(), modelTimes.end());
    std::printf("the slot model's update over 5,000 words: median %.3f ms, worst %.3f ms; rows made %.2f per update "
                "(two words corrected each time), %d removed by the updates\n",
        modelTimes[modelTimes.size() / 2], modelTimes.last(), double(inserted) / rounds, removed);
}

// 2,000 words in a scrolled transcript, the pending tail revised ten times a second for `seconds`: the longest
// time from a text change to the frame that shows it, the longest frame the scene graph took (animation step to
// swap), and the process's CPU share.
void transcriptFrameFigures(int seconds)
{
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.setColor(Qt::white);
    QQmlComponent component(view.engine());
    component.setData("import QtQuick\nimport OrvixUI\n"
                      "Flickable { id: f; width: 600; height: 400; clip: true; contentWidth: width;"
                      " contentHeight: words.height; contentY: Math.max(0, contentHeight - height)\n"
                      "  property alias confirmedText: words.confirmedText\n"
                      "  property alias pendingText: words.pendingText\n"
                      "  StreamingTranscriptTextView { id: words; objectName: 'words'; width: f.width } }",
        QUrl());
    auto* root = qobject_cast<QQuickItem*>(component.create());
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return;
    }
    root->setProperty("confirmedText", kitBenchmarkTranscript(1992, 3));
    root->setProperty("pendingText", kitBenchmarkPendingTail(0));
    root->setParentItem(view.contentItem());
    view.resize(600, 400);
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> frameStart{-1};
    std::atomic<qint64> longestFrame{0};
    QObject::connect(&view, &QQuickWindow::afterAnimating, [&] { frameStart = clock.nsecsElapsed(); }); // GUI thread
    QObject::connect(
        &view, &QQuickWindow::frameSwapped, &view,
        [&] {
            const qint64 now = clock.nsecsElapsed();
            if (frameStart >= 0)
                longestFrame = std::max<qint64>(longestFrame, now - frameStart);
        },
        Qt::DirectConnection);
    view.show();
    QEventLoop settle;
    QTimer::singleShot(2000, &settle, &QEventLoop::quit);
    settle.exec();
    longestFrame = 0;

    // A change counts from its text's arrival to the swap of the first frame synchronised after its words
    // were reconciled.
    auto* words = root->findChild<QQuickItem*>(QStringLiteral("words"));
    auto* model = qvariant_cast<orvix::StreamingTranscriptTextViewModel*>(words->property("slotModel"));
    std::atomic<qint64> changedAt{-1};
    std::atomic<bool> reconciled{false};
    std::atomic<bool> frameHasChange{false};
    QMutex figuresLock;
    QList<double> firstSwaps;
    int step = 0;
    std::atomic<qint64> reconciledAt{-1};
    std::atomic<qint64> syncedAt{-1};
    QList<double> reconcileSpans;
    QList<double> syncSpans;
    QList<double> drawSpans;
    QObject::connect(model, &orvix::StreamingTranscriptTextViewModel::displayedTextChanged, [&] {
        reconciledAt = clock.nsecsElapsed();
        reconciled = true;
    });
    QObject::connect(
        &view, &QQuickWindow::beforeSynchronizing, &view,
        [&] {
            if (reconciled.exchange(false)) {
                frameHasChange = true;
                syncedAt = clock.nsecsElapsed();
            }
        },
        Qt::DirectConnection);
    QObject::connect(
        &view, &QQuickWindow::frameSwapped, &view,
        [&] {
            if (!frameHasChange.exchange(false))
                return;
            const qint64 now = clock.nsecsElapsed();
            QMutexLocker locked(&figuresLock);
            firstSwaps << (now - changedAt) / 1e6;
            reconcileSpans << (reconciledAt - changedAt) / 1e6;
            syncSpans << (syncedAt - reconciledAt) / 1e6;
            drawSpans << (now - syncedAt) / 1e6;
        },
        Qt::DirectConnection);
    QTimer updates;
    updates.setInterval(100);
    QObject::connect(&updates, &QTimer::timeout, [&] {
        changedAt = clock.nsecsElapsed();
        root->setProperty("pendingText", kitBenchmarkPendingTail(++step));
        // What the next turn would do, here, so that its own cost is measured apart from the wait for the turn.
        model->reconcilePendingChange();
    });
    const double cpuBefore = kitBenchmarkCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    updates.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    updates.stop();
    const double share = (kitBenchmarkCpuSeconds() - cpuBefore) / (double(wall.nsecsElapsed()) / 1e9);
    QMutexLocker locked(&figuresLock);
    std::sort(firstSwaps.begin(), firstSwaps.end());
    for (QList<double>* spans : {&reconcileSpans, &syncSpans, &drawSpans})
        std::sort(spans->begin(), spans->end());
    if (firstSwaps.isEmpty()) {
        std::printf("transcript frames: no frame came\n");
    } else {
        std::printf("2,000 words, 10 pending updates a second for %d s: change to its frame median %.1f ms, worst "
                    "%.1f ms (%lld updates); longest frame %.1f ms; %.1f %% of a core\n",
            seconds, firstSwaps[firstSwaps.size() / 2], firstSwaps.last(), static_cast<long long>(step),
            longestFrame / 1e6, share * 100);
        const auto medianAndWorst = [](const QList<double>& spans) {
            return QStringLiteral("%1/%2").arg(spans[spans.size() / 2], 0, 'f', 1).arg(spans.last(), 0, 'f', 1);
        };
        std::printf("  of which, median/worst ms: reconciling and making the words' delegates %s, then to the frame's "
                    "start %s, drawing "
                    "and swap %s\n",
            qPrintable(medianAndWorst(reconcileSpans)), qPrintable(medianAndWorst(syncSpans)),
            qPrintable(medianAndWorst(drawSpans)));
    }
    delete root;
}

// Times frames from the input that asks for them to the swap that shows them.
class KitFrameTimer {
public:
    explicit KitFrameTimer(QQuickWindow* window) : window_(window)
    {
        clock_.start();
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [this] {
                lastSwap_ = clock_.nsecsElapsed();
                ++swaps_;
            },
            Qt::DirectConnection);
    }
    // Runs `input`, asks for a frame and waits until one is swapped after it: milliseconds, or -1 when none
    // came within 30 s.
    double time(const std::function<void()>& input)
    {
        const int seen = swaps_.load();
        const qint64 start = clock_.nsecsElapsed();
        input();
        lastInputMs_ = double(clock_.nsecsElapsed() - start) / 1e6;
        window_->update();
        QElapsedTimer guard;
        guard.start();
        while (swaps_.load() == seen) {
            if (guard.elapsed() > 30000)
                return -1;
            QEventLoop loop;
            // Swaps come from the render thread: a queued call wakes this one.
            const QMetaObject::Connection woken = QObject::connect(
                window_, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit, Qt::QueuedConnection);
            QTimer::singleShot(100, &loop, &QEventLoop::quit);
            if (swaps_.load() == seen)
                loop.exec();
            QObject::disconnect(woken);
        }
        return double(lastSwap_.load() - start) / 1e6;
    }

    // How long the last input itself held the main thread (bindings, text layout), before the frame.
    double lastInputMs() const { return lastInputMs_; }

private:
    QQuickWindow* window_;
    QElapsedTimer clock_;
    double lastInputMs_ = 0;
    std::atomic<qint64> lastSwap_ = 0;
    std::atomic<int> swaps_ = 0;
};

struct KitFrameFigures {
    std::vector<double> frames;
    void add(double ms) { frames.push_back(ms); }
    double at(double share) const
    {
        std::vector<double> sorted = frames;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, size_t(share * double(sorted.size())))];
    }
    double longest() const { return frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end()); }
    int over(double ms) const
    {
        return int(std::count_if(frames.begin(), frames.end(), [ms](double f) { return f > ms; }));
    }
    void print(const char* what) const
    {
        std::printf("%s: %zu frames, median %.1f ms, p95 %.1f ms, longest %.1f ms, %d over 16 ms\n", what,
            frames.size(), at(0.5), at(0.95), longest(), over(16.0));
    }
};

// A transcript's excerpt of exactly 300 characters, different for each row.
QString kitListExcerpt(int row)
{
    static const QStringList sentences = {QStringLiteral("We went over the quarterly budget again."),
        QStringLiteral("The café near the office had raised its prices."),
        QStringLiteral("Friday's offsite needs a room."),
        QStringLiteral("Someone asked about the roadmap for the spring release."),
        QStringLiteral("The design review moved to Thursday afternoon."),
        QStringLiteral("Notes from the customer call were shared afterwards."),
        QStringLiteral("The budget for travel stays as it was."),
        QStringLiteral("Action items went to the team's board.")};
    QString text = QStringLiteral("... Row %1: ").arg(row);
    for (int i = row; text.size() < 300; ++i)
        text += sentences[i % sentences.size()] + QLatin1Char(' ');
    text.truncate(296);
    return text + QStringLiteral(" ...");
}

// The longest frames of a 10,000-row list: scrolling through it, and a search typed key by key, each key
// re-highlighting the rows on the screen.
void listFrames(int rounds)
{
    QStringList excerpts;
    excerpts.reserve(10000);
    for (int row = 0; row < 10000; ++row)
        excerpts.append(kitListExcerpt(row));
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.rootContext()->setContextProperty(QStringLiteral("kitExcerpts"), excerpts);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setColor(Qt::white);
    QQmlComponent component(view.engine());
    component.setData(R"(
import QtQuick
import QtQuick.Controls
import OrvixUI
Column {
    property alias rows: rows
    property alias search: search
    TextField { id: search; width: parent.width; placeholderText: "Search" }
    ListView {
        id: rows
        width: parent.width
        height: parent.height - search.height
        clip: true
        model: kitExcerpts
        delegate: Column {
            required property int index
            required property string modelData
            width: rows.width
            padding: 6
            spacing: 2
            Text { text: MeetingListDates.text(new Date(2025, 2, 4, 9, index % 60), index % 5 * 600) }
            TranscriptPreviewSnippetText {
                width: parent.width - 12
                lineLimit: 2
                snippetLength: 300
                sourceText: modelData
                searchText: search.text
            }
        }
    }
})",
        QUrl(QStringLiteral("qrc:/kit-benchmark-list.qml")));
    auto* root = qobject_cast<QQuickItem*>(component.create());
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return;
    }
    root->setParentItem(view.contentItem());
    view.resize(480, 800);
    root->setSize(QSizeF(480, 800));
    view.show();
    auto* rows = root->property("rows").value<QQuickItem*>();
    auto* search = root->property("search").value<QQuickItem*>();
    KitFrameTimer timer(&view);
    timer.time([] {}); // the first frame

    KitFrameFigures scrolling;
    KitFrameFigures keys;
    KitFrameFigures keyInputs;
    const QString query = QStringLiteral("budget cafe");
    for (int round = 0; round < rounds; ++round) {
        QMetaObject::invokeMethod(rows, "positionViewAtBeginning");
        timer.time([] {});
        // 600 steps of 150 points each, one per frame, as a fast wheel or a flick moves the list: each step
        // makes the rows coming into view and drops those leaving it. (Wheel events start a flick that runs on
        // its own timer, so they would not say which frame a move cost.)
        for (int step = 0; step < 600; ++step) {
            scrolling.add(
                timer.time([&] { rows->setProperty("contentY", rows->property("contentY").toReal() + 150); }));
        }
        if (round == 0) {
            int topRow = -1;
            QMetaObject::invokeMethod(rows, "indexAt", Q_RETURN_ARG(int, topRow), Q_ARG(qreal, 10),
                Q_ARG(qreal, rows->property("contentY").toReal() + 10));
            std::printf("600 steps of 150 points reach row %d of 10,000\n", topRow);
        }
        // Then the search, key by key, and erased again.
        view.requestActivate();
        search->forceActiveFocus();
        for (const QChar character : query) {
            keys.add(timer.time([&] {
                QKeyEvent press(
                    QEvent::KeyPress, QChar(character).toUpper().unicode(), Qt::NoModifier, QString(character));
                QKeyEvent release(
                    QEvent::KeyRelease, QChar(character).toUpper().unicode(), Qt::NoModifier, QString(character));
                QGuiApplication::sendEvent(&view, &press);
                QGuiApplication::sendEvent(&view, &release);
            }));
            keyInputs.add(timer.lastInputMs());
        }
        if (search->property("text").toString() != query)
            std::fprintf(stderr, "the search field holds \"%s\"\n", qPrintable(search->property("text").toString()));
        for (int i = 0; i < int(query.size()); ++i) {
            keys.add(timer.time([&] {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_Backspace, Qt::NoModifier);
                QGuiApplication::sendEvent(&view, &press);
                QGuiApplication::sendEvent(&view, &release);
            }));
        }
    }
    scrolling.print("10,000-row list, scrolled 150 points a frame (move to frame swapped)");
    keys.print("10,000-row list, search keystrokes re-highlighting the shown rows (input to frame swapped)");
    keyInputs.print("  of which the key's own handling (re-highlight and text layout, typed keys)");
    delete root;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    qml_register_types_OrvixUI();

    {
        const orvix::MeetingListItemDateFormatter formatter("en_US", "America/New_York");
        const QDateTime start(QDate(2025, 3, 4), QTime(14, 5), QTimeZone("America/New_York"));
        qint64 total = 0;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 10000; ++i)
            total += formatter.text(start.addSecs(i * 600), std::optional<double>((i % 7) * 900.0)).size();
        std::printf("10,000 meeting date lines: %.1f ms (%lld characters)\n", timer.nsecsElapsed() / 1e6,
            static_cast<long long>(total));
    }
    {
        const QString excerpt = QStringLiteral(
            "... and then we went over the quarterly budget again, because the café had raised its prices, and "
            "the budget for the team offsite needed another look before Friday ...");
        const QString query = QStringLiteral("budget cafe friday");
        orvix::TranscriptPreviewSnippetText::highlightRanges(excerpt, query); // the collator is made once
        constexpr int rounds = 2000;
        QElapsedTimer timer;
        timer.start();
        int runs = 0;
        for (int i = 0; i < rounds; ++i)
            runs += int(orvix::TranscriptPreviewSnippetText::highlightedSnippet(
                excerpt, query, QColor(0, 122, 255, 51), Qt::black)
                            .size());
        std::printf("one excerpt highlighted (160 characters, 3 terms): %.4f ms each (%d)\n",
            timer.nsecsElapsed() / 1e6 / rounds, runs);
    }
    reconciliationFigures();
    listFrames(5);
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 10;
    transcriptFrameFigures(seconds);
    const double idle = windowCpuShare("import QtQuick\nItem {}", QSize(400, 300), seconds);
    const double overlay = windowCpuShare("import QtQuick\nimport OrvixUI\nItem { AmbientIconOverlay {"
                                          " icon: 'qrc:/OrvixUI/logos/openai-icon.svg'; iconSize: 20;"
                                          " maxVisibleIcons: 20; spawnInterval: Qt.point(0.3, 0.8);"
                                          " lifetime: Qt.point(3, 5) } }",
        QSize(400, 300), seconds);
    std::printf("overlay of 20 particles, %d s in a 400 x 300 window: %.2f %% of a core (empty window: %.2f %%)\n",
        seconds, overlay * 100, idle * 100);
    const double marqueeIdle
        = windowCpuShare("import QtQuick\nRectangle { color: '#1c1c22' }", QSize(600, 120), seconds);
    // What drawing a new frame at the display's rate costs here by itself: one small square moving.
    const double redraw
        = windowCpuShare("import QtQuick\nRectangle { color: '#1c1c22'\n Rectangle { width: 4; height: 4;"
                         " NumberAnimation on x { from: 0; to: 596; duration: 10000;"
                         " loops: Animation.Infinite } } }",
            QSize(600, 120), seconds);
    const double marquee = windowCpuShare("import QtQuick\nimport OrvixUI\nRectangle { color: '#1c1c22'\n"
                                          " MarqueeText { anchors.fill: parent; speed: 12;"
                                          " text: 'Speak anywhere and Orvix writes it down' } }",
        QSize(600, 120), seconds);
    std::printf("arched marquee of 39 characters, %d s in a 600 x 120 window: %.2f %% of a core (the window "
                "alone: %.2f %%; a frame each display refresh with one moving square: %.2f %%)\n",
        seconds, marquee * 100, marqueeIdle * 100, redraw * 100);
    return 0;
}

// Figures for the remaining kit components, not a test: 10,000 meeting date lines, one excerpt's highlight,
// and the CPU time the ambient overlay takes with 20 particles in a shown window, and the arched marquee's.
#include "text/MeetingListItemDateFormatter.h"
#include "text/TranscriptPreviewSnippetText.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimeZone>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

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
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 10;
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

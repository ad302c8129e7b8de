// Animations at the display's pace. Where the X server's swap returns at once (Xvfb, XWayland without a GPU: the
// test desktop is one), Qt Quick paces what its render thread animates by that swap alone, so an animator there
// draws as fast as the renderer can and runs as many times too fast; what the main thread animates is paced by
// Qt's animation timer on every desktop. So the screens animate on the main thread only.
#include "FakePlatform.h"
#include "TestSupport.h"
#include "shell/OrvixApp.h"

#include <QDirIterator>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

// The swaps of a window, counted on the thread that swaps (the render thread).
class SwapCounter {
public:
    explicit SwapCounter(QQuickWindow* window) : m_times(std::make_shared<Times>())
    {
        // The connection holds the times too: the render thread may be inside it as the counter goes.
        m_connection = QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [times = m_times] {
                const QMutexLocker locked(&times->lock);
                times->at.push_back(std::chrono::steady_clock::now());
            },
            Qt::DirectConnection);
    }
    ~SwapCounter() { QObject::disconnect(m_connection); }

    size_t count() const
    {
        const QMutexLocker locked(&m_times->lock);
        return m_times->at.size();
    }
    // Seconds from the first swap to swap `index`.
    double secondsTo(size_t index) const
    {
        const QMutexLocker locked(&m_times->lock);
        return std::chrono::duration<double>(m_times->at.at(index) - m_times->at.front()).count();
    }

private:
    struct Times {
        QMutex lock;
        std::vector<std::chrono::steady_clock::time_point> at;
    };
    std::shared_ptr<Times> m_times;
    QMetaObject::Connection m_connection;
};

} // namespace

// A panel-sized window of the application's engine with the kit's busy indicator turning draws at most one and a
// half times its screen's refresh over two seconds' frames (with the indicator's turn on the render thread, Xvfb
// drew some 4,600 frames a second and a 1 s turn was over in 60 ms). A slow or loaded machine draws fewer frames,
// which only passes more easily.
TEST(AnimationPaceTest, AWindowWithATurningBusyIndicatorDrawsAtItsScreensPace)
{
    test::FakePlatform platform;
    OrvixApp app(platform.platform());

    QQmlComponent component(&app.engine());
    component.setData(R"(
import QtQuick
import OrvixUI
Window {
    width: 120
    height: 60
    color: Theme.windowBackground
    OrvixBusyIndicator { running: true; width: 48; height: 48 }
}
)",
        QUrl(QStringLiteral("qrc:/animation-pace-test.qml")));
    std::unique_ptr<QObject> scene(component.create());
    ASSERT_TRUE(scene) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(scene.get());
    ASSERT_NE(window, nullptr);
    window->show();
    ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }));

    const SwapCounter swaps(window);
    const size_t frames = 121;
    ASSERT_TRUE(waitUntil([&] { return swaps.count() >= frames; }))
        << "the indicator drew " << swaps.count() << " frames";
    const double seconds = swaps.secondsTo(frames - 1);
    // A screen that reports no rate (or none a display has) is taken at 60 Hz, as Qt's animation timer runs.
    const double reported = window->screen()->refreshRate();
    const double refresh = reported >= 24 && reported <= 360 ? reported : 60;
    EXPECT_LE(double(frames - 1), 1.5 * refresh * seconds)
        << frames - 1 << " frames in " << seconds << " s on a screen of " << refresh << " Hz";
}

// No screen of the application animates on the render thread: each of Qt Quick's animators (`RotationAnimator`,
// `OpacityAnimator`, …) runs unpaced where the swap returns at once. Their main-thread forms (`RotationAnimation`,
// `NumberAnimation`) draw the same.
TEST(AnimationPaceTest, NoScreenUsesAnAnimatorOfTheRenderThread)
{
    test::FakePlatform platform;
    OrvixApp app(platform.platform()); // registers the application's QML modules and their files

    const QRegularExpression animator(
        QStringLiteral(R"(\b(Rotation|Opacity|Scale|X|Y|Uniform)?Animator\s*(on\s+\w+\s*)?\{)"));
    QStringList offenders;
    int read = 0;
    QDirIterator files(QStringLiteral(":/"), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        ++read;
        const QString text = QString::fromUtf8(file.readAll());
        for (const QRegularExpressionMatch& match : animator.globalMatch(text))
            offenders << file.fileName() + QStringLiteral(": ") + match.captured(0);
    }
    // The busy indicator's file is among those read: the resources are where this looks.
    ASSERT_TRUE(QFile::exists(QStringLiteral(":/qt/qml/OrvixUI/effects/OrvixBusyIndicator.qml")))
        << read << " QML files read";
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join('\n').toStdString();
}

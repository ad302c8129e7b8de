#include "FrameBenchmark.h"

#include "TestSupport.h"

#include <QGuiApplication>
#include <QMutexLocker>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>

namespace orvix::test {

double frameSwappedAfter(
    QQuickWindow* window, const QElapsedTimer& clock, qint64 startedAt, const std::function<bool()>& ready)
{
    std::atomic<qint64> swappedAt = -1;
    std::atomic<bool> armed = false;
    const QMetaObject::Connection watching = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            qint64 none = -1;
            if (armed.load())
                swappedAt.compare_exchange_strong(none, clock.nsecsElapsed());
        },
        Qt::DirectConnection);
    const bool came = test::waitUntil([&] {
        if (!armed.load()) {
            if (!ready())
                return false;
            // A frame begun before the change was in place does not show it.
            armed = true;
            window->requestUpdate();
        }
        return swappedAt.load() >= 0;
    });
    QObject::disconnect(watching);
    return came ? double(swappedAt.load() - startedAt) / 1e6 : -1;
}

QQuickItem* shownItemNamed(QQuickItem* root, const QString& name)
{
    if (!root || !root->isVisible())
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = shownItemNamed(child, name))
            return found;
    }
    return nullptr;
}

namespace {

double frameMilliseconds(qint64 nanoseconds)
{
    return double(nanoseconds) / 1e6;
}

QQuickItem* frameBenchmarkFind(QQuickItem* root, const QString& objectName)
{
    if (!root)
        return nullptr;
    if (root->objectName() == objectName)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = frameBenchmarkFind(child, objectName))
            return found;
    }
    return nullptr;
}

} // namespace

QString FrameReport::summary() const
{
    const auto shown = [](const std::optional<double>& ms) {
        return ms ? QString::number(*ms, 'f', 2) + QStringLiteral(" ms") : QStringLiteral("none");
    };
    return QStringLiteral("first frame %1, %2 frames, longest frame %3")
        .arg(shown(firstFrameMs))
        .arg(frames)
        .arg(shown(longestFrameMs));
}

FrameBenchmark::FrameBenchmark(const QUrl& url) : m_ownEngine(std::make_unique<QQmlEngine>())
{
    m_clock.start();
    // The application's own modules, as the application imports them.
    m_ownEngine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_ownComponent = std::make_unique<QQmlComponent>(m_ownEngine.get(), url);
    load(*m_ownComponent);
}

FrameBenchmark::FrameBenchmark(QQmlComponent& component)
{
    m_clock.start();
    load(component);
}

void FrameBenchmark::load(QQmlComponent& component)
{
    // A file that is not local loads in the background.
    if (component.isLoading())
        waitUntil([&component] { return !component.isLoading(); });
    adopt(component.isReady() ? component.create() : nullptr, component.engine());
    for (const QQmlError& error : component.errors())
        m_warnings.append(error.toString());
    if (!component.isReady() && component.errors().isEmpty())
        m_warnings.append(QStringLiteral("the component did not load"));
}

FrameBenchmark::~FrameBenchmark()
{
    QObject::disconnect(m_warningsConnection);
    m_root.reset();
    m_hostWindow.reset();
}

void FrameBenchmark::adopt(QObject* created, QQmlEngine* engine)
{
    if (engine) {
        m_warningsConnection
            = QObject::connect(engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& warnings) {
                  for (const QQmlError& warning : warnings)
                      m_warnings.append(warning.toString());
              });
    }
    if (!created)
        return;
    m_root.reset(created);
    if (auto* window = qobject_cast<QQuickWindow*>(created)) {
        m_window = window;
    } else if (auto* item = qobject_cast<QQuickItem*>(created)) {
        m_hostWindow = std::make_unique<QQuickWindow>();
        item->setParentItem(m_hostWindow->contentItem());
        m_window = m_hostWindow.get();
    } else {
        m_warnings.append(QStringLiteral("the component made neither a window nor an item"));
        m_root.reset();
        return;
    }
    // The render thread swaps, when the scene graph has one.
    QObject::connect(
        m_window.data(), &QQuickWindow::frameSwapped, m_window.data(), [this] { noteFrameSwapped(); },
        Qt::DirectConnection);
}

void FrameBenchmark::noteFrameSwapped()
{
    const qint64 at = m_clock.nsecsElapsed();
    {
        QMutexLocker locker(&m_lock);
        m_swaps.append(at);
    }
    ++m_swapCount;
}

QQuickItem* FrameBenchmark::find(const QString& objectName) const
{
    return m_window ? frameBenchmarkFind(m_window->contentItem(), objectName) : nullptr;
}

std::optional<double> FrameBenchmark::show(int width, int height)
{
    if (!m_window)
        return std::nullopt;
    if (width > 0 && height > 0) {
        m_window->resize(width, height);
        if (QQuickItem* root = qobject_cast<QQuickItem*>(m_root.get()))
            root->setSize(QSizeF(width, height));
    }
    const qint64 shownAt = m_clock.nsecsElapsed();
    m_window->show();
    if (!waitUntil([this] { return framesSwapped() > 0; }))
        return std::nullopt;
    QMutexLocker locker(&m_lock);
    m_firstFrameMs = frameMilliseconds(m_swaps.first() - shownAt);
    return m_firstFrameMs;
}

FrameReport FrameBenchmark::run(const std::function<void(FrameBenchmark&)>& interaction)
{
    qsizetype before = 0;
    qint64 startedAt = 0;
    {
        QMutexLocker locker(&m_lock);
        before = m_swaps.size();
        startedAt = m_clock.nsecsElapsed();
    }
    interaction(*this);
    FrameReport report;
    report.firstFrameMs = m_firstFrameMs;
    QMutexLocker locker(&m_lock);
    qint64 previous = startedAt;
    for (qsizetype i = before; i < m_swaps.size(); ++i) {
        const double interval = frameMilliseconds(m_swaps[i] - previous);
        report.longestFrameMs = std::max(report.longestFrameMs.value_or(0.0), interval);
        previous = m_swaps[i];
        ++report.frames;
    }
    return report;
}

bool FrameBenchmark::nextFrame()
{
    if (!m_window)
        return false;
    const int seen = framesSwapped();
    m_window->update();
    return waitUntil([this, seen] { return framesSwapped() > seen; });
}

bool FrameBenchmark::scroll(const QString& objectName, int steps, int notches)
{
    QQuickItem* item = find(objectName);
    if (!item)
        return false;
    for (int step = 0; step < steps; ++step) {
        const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QWheelEvent wheel(at, m_window->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(m_window.data(), &wheel);
        if (!nextFrame())
            return false;
    }
    return true;
}

bool FrameBenchmark::type(const QString& objectName, const QString& text)
{
    QQuickItem* field = find(objectName);
    if (!field)
        return false;
    m_window->requestActivate();
    field->forceActiveFocus();
    for (const QChar character : text) {
        QTest::keyClick(m_window.data(), character.toLatin1());
        if (!nextFrame())
            return false;
    }
    return true;
}

} // namespace orvix::test

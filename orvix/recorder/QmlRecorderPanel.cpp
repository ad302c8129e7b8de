#include "recorder/QmlRecorderPanel.h"

#include <QGuiApplication>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace orvix {

namespace {

// The QML property that places the content while it moves within its window; an empty one fills the window.
constexpr const char* kContentFrame = "contentFrame";
// The QML property that tells the content the layer surface shows it while the window stays hidden.
constexpr const char* kShownOnLayer = "shownOnLayer";
// The QML property that says a frame with the content's rehearsal has been drawn, so that it may go.
constexpr const char* kContentRehearsed = "contentRehearsed";

// One frame of a 60 Hz display.
constexpr int kRecorderFrameMilliseconds = 16;

// A frame in whole pixels, of its own size: a place kept as a share of the display lands between pixels, and
// toAlignedRect() would grow the window by one to cover both.
QRect recorderPixelFrame(const QRectF& frame)
{
    return QRect(qRound(frame.x()), qRound(frame.y()), qRound(frame.width()), qRound(frame.height()));
}

void startRecorderMotion(
    QVariantAnimation& motion, const QVariant& from, const QVariant& to, const RecorderWindowAnimation& animation)
{
    motion.stop();
    motion.setStartValue(from);
    motion.setEndValue(to);
    motion.setDuration(std::max(0, int(animation.duration * 1000)));
    motion.setEasingCurve(animation.easingCurve());
    motion.start();
    // The timer continues from here: the change shows in the frame being drawn.
    motion.setCurrentTime(std::min(motion.duration(), kRecorderFrameMilliseconds));
}

} // namespace

QmlRecorderPanel::QmlRecorderPanel(
    QQuickWindow* window, std::function<void()> moved, std::function<void()> frameChanged)
    : m_window(window)
    , m_frameChanged(std::move(frameChanged))
{
    if (!m_window)
        return;
    m_window->setFlags(floatingFlags());
    m_window->setColor(Qt::transparent);
    QObject::connect(&m_frameMotion, &QVariantAnimation::valueChanged, m_window,
        [this](const QVariant& value) { showStep(value.toRectF()); });
    QObject::connect(&m_frameMotion, &QVariantAnimation::finished, m_window, [this] { finishMotion(); });
    QObject::connect(&m_fade, &QVariantAnimation::valueChanged, m_window,
        [this](const QVariant& value) { applyAlpha(value.toDouble()); });
    if (moved) {
        QObject::connect(m_window, &QWindow::xChanged, m_window, [moved] { moved(); });
        QObject::connect(m_window, &QWindow::yChanged, m_window, [moved] { moved(); });
    }
    if (m_frameChanged) {
        for (auto change : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
            QObject::connect(m_window, change, m_window, [this] { m_frameChanged(); });
    }
}

QmlRecorderPanel::~QmlRecorderPanel()
{
    m_frameMotion.stop();
    m_fade.stop();
    // The items go back into their windows, which take them along.
    m_childLayers.clear();
    m_layer.reset();
    delete m_window.data();
}

void QmlRecorderPanel::presentOnLayerSurface(std::unique_ptr<LayerSurface> surface)
{
    if (!m_window || !surface)
        return;
    auto presenter = std::make_unique<LayerSurfacePresenter>(*m_window, std::move(surface));
    if (!presenter->isUsable())
        return;
    m_layer = std::move(presenter);
    QObject::connect(m_layer.get(), &LayerSurfacePresenter::lost, m_window, [this] {
        // Destroyed on a later turn: the presenter is the sender.
        LayerSurfacePresenter* presenter = m_layer.release();
        presenter->deleteLater();
        if (m_wasShownOnLayer) {
            m_window->show();
            m_window->raise();
        }
        // Cleared after the show: the QML's `onScreen` missed the show itself here (its window's `visible`, changed
        // from C++, did not reach the binding), and reads it again on this change.
        m_window->setProperty(kShownOnLayer, false);
    });
}

void QmlRecorderPanel::presentChildOnLayerSurface(QQuickWindow& child, std::unique_ptr<LayerSurface> surface)
{
    if (!surface)
        return;
    auto presenter = std::make_unique<LayerSurfacePresenter>(child, std::move(surface));
    if (!presenter->isUsable())
        return;
    LayerSurfacePresenter* shown = presenter.get();
    m_childLayers.push_back(std::move(presenter));
    QObject::connect(shown, &LayerSurfacePresenter::lost, &child, [this, shown, window = &child] {
        const auto found = std::find_if(m_childLayers.begin(), m_childLayers.end(),
            [shown](const std::unique_ptr<LayerSurfacePresenter>& layer) { return layer.get() == shown; });
        if (found == m_childLayers.end())
            return;
        // Destroyed on a later turn: the presenter is the sender.
        found->release()->deleteLater();
        m_childLayers.erase(found);
        window->setProperty("layerHost", QVariant::fromValue(static_cast<QObject*>(nullptr)));
    });
    child.setProperty("layerHost", QVariant::fromValue(static_cast<QObject*>(shown)));
}

Qt::WindowFlags QmlRecorderPanel::floatingFlags()
{
    return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
}

QRectF QmlRecorderPanel::frame() const
{
    if (!m_window)
        return {};
    if (m_room) {
        // Where the content is drawn now, with the window wherever it has been dragged since.
        const QRectF content = m_window->property(kContentFrame).toRectF();
        return content.translated(m_window->position());
    }
    return QRectF(m_window->geometry());
}

bool QmlRecorderPanel::movesContentWithin() const
{
    // Under Wayland the compositor places the window: only its size would follow a larger room.
    return m_window->metaObject()->indexOfProperty(kContentFrame) >= 0
        && !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void QmlRecorderPanel::showStep(const QRectF& frame)
{
    if (!m_room) {
        m_window->setGeometry(recorderPixelFrame(frame));
        return;
    }
    m_window->setProperty(kContentFrame, frame.translated(-QPointF(m_room->topLeft())));
    // The window stays; only the content's frame changed.
    if (m_frameChanged)
        m_frameChanged();
}

void QmlRecorderPanel::finishMotion()
{
    const std::optional<QRect> room = std::exchange(m_room, std::nullopt);
    if (!room)
        return;
    // A drag during the motion moved the room; the content ends where it was heading within it.
    m_window->setGeometry(m_destination.translated(m_window->position() - room->topLeft()));
    m_window->setProperty(kContentFrame, QRectF());
    if (m_frameChanged)
        m_frameChanged();
}

bool QmlRecorderPanel::isVisible() const
{
    if (m_layer)
        return m_layer->isShown();
    return m_window && m_window->isVisible();
}

void QmlRecorderPanel::setFrame(const QRectF& frame, const RecorderWindowAnimation& animation)
{
    if (!m_window)
        return;
    const QRectF from = this->frame();
    m_frameMotion.stop();
    const bool hadRoom = std::exchange(m_room, std::nullopt).has_value();
    if (animation.duration <= 0 || !isVisible()) {
        m_window->setGeometry(recorderPixelFrame(frame));
        if (hadRoom)
            m_window->setProperty(kContentFrame, QRectF());
        return;
    }
    if (movesContentWithin()) {
        m_destination = recorderPixelFrame(frame);
        const QRect room = from.toAlignedRect().united(m_destination);
        m_room = room;
        m_window->setProperty(kContentFrame, from.translated(-QPointF(room.topLeft())));
        m_window->setGeometry(room);
    } else if (hadRoom) {
        m_window->setGeometry(recorderPixelFrame(from));
        m_window->setProperty(kContentFrame, QRectF());
    }
    startRecorderMotion(m_frameMotion, from, frame, animation);
}

void QmlRecorderPanel::orderFront()
{
    if (!m_window)
        return;
    if (const std::function<void(QWindow&)> place = std::exchange(m_placeBeforeFirstShow, {}))
        place(*m_window);
    const bool rehearses = m_window->metaObject()->indexOfProperty(kContentRehearsed) >= 0
        && !m_window->property(kContentRehearsed).toBool();
    if (m_layer) {
        m_wasShownOnLayer = true;
        m_layer->show();
        m_window->setProperty(kShownOnLayer, true);
        // The surface draws the scene this change made on the next turn, before this.
        if (rehearses) {
            QTimer::singleShot(0, m_window, [window = m_window] {
                if (window)
                    window->setProperty(kContentRehearsed, true);
            });
        }
        return;
    }
    if (rehearses) {
        // frameSwapped comes from the render thread once the frame with the rehearsal is on the screen.
        QObject::connect(
            m_window, &QQuickWindow::frameSwapped, m_window,
            [window = m_window] { window->setProperty(kContentRehearsed, true); },
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    }
    m_window->show();
    m_window->raise();
}

void QmlRecorderPanel::orderOut()
{
    m_wasShownOnLayer = false;
    if (m_layer) {
        m_layer->hide();
        m_window->setProperty(kShownOnLayer, false);
    }
    if (m_window)
        m_window->hide();
}

void QmlRecorderPanel::setAlpha(double alpha, const RecorderWindowAnimation& animation)
{
    if (!m_window)
        return;
    if (animation.duration <= 0) {
        m_fade.stop();
        applyAlpha(alpha);
        return;
    }
    startRecorderMotion(m_fade, m_window->opacity(), alpha, animation);
}

void QmlRecorderPanel::applyAlpha(double alpha)
{
    m_window->setOpacity(alpha);
    if (m_layer)
        m_layer->setOpacity(alpha);
}

QSizeF QmlRecorderPanel::fittingSize() const
{
    if (!m_window)
        return {};
    return {m_window->property("fittingWidth").toDouble(), m_window->property("fittingHeight").toDouble()};
}

} // namespace orvix

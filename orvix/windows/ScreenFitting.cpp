#include "windows/ScreenFitting.h"

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace orvix {

namespace {

const QString screenFitName = QStringLiteral("orvixScreenFit");
// A window's maximum when it has none (Qt's QWINDOWSIZE_MAX, which is not public).
constexpr int unlimitedWindowExtent = (1 << 24) - 1;

// Lives as the window's child: remembers the limits the window asked for, which fitting may have lowered,
// and fits the window again when they, its screen or the screen's area change.
class ScreenFit : public QObject {
public:
    explicit ScreenFit(QWindow& window)
        : QObject(&window)
        , m_window(window)
        , m_minimum(window.minimumSize())
        , m_maximum(window.maximumSize())
        , m_fittedMinimum(m_minimum)
        , m_fittedMaximum(m_maximum)
    {
        setObjectName(screenFitName);
        for (auto changed : {&QWindow::minimumWidthChanged, &QWindow::minimumHeightChanged,
                 &QWindow::maximumWidthChanged, &QWindow::maximumHeightChanged})
            connect(&window, changed, this, &ScreenFit::limitsChanged);
        connect(&window, &QWindow::screenChanged, this, &ScreenFit::followScreen);
        window.installEventFilter(this);
        followScreen(window.screen());
    }

    // A window manager's frame is known only once the window is on screen: fit again then, frame included.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            m_awaitingFrame = true;
        } else if (event->type() == QEvent::Expose && m_awaitingFrame && m_window.isExposed()) {
            m_awaitingFrame = false;
            QMetaObject::invokeMethod(this, &ScreenFit::fit, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

    void fit()
    {
        QScreen* screen = m_window.screen();
        if (!screen || m_fitting)
            return;
        m_fitting = true;
        const QRect area = screen->availableGeometry();
        const QMargins frame = m_window.frameMargins();
        const QSize room = area.size().shrunkBy(frame).expandedTo(QSize(1, 1));

        // A fixed dimension leaves room beside it, but never takes less than half of what there is.
        const QSize fixedRoom(std::max(room.width() - fixedSizeRoomLeft, (room.width() + 1) / 2),
            std::max(room.height() - fixedSizeRoomLeft, (room.height() + 1) / 2));
        QSize minimum = m_minimum.boundedTo(room);
        if (m_minimum.width() == m_maximum.width())
            minimum.setWidth(std::min(minimum.width(), fixedRoom.width()));
        if (m_minimum.height() == m_maximum.height())
            minimum.setHeight(std::min(minimum.height(), fixedRoom.height()));
        // An unlimited dimension stays unlimited, so that the window may still follow a larger screen.
        QSize maximum = m_maximum;
        if (m_minimum.width() == m_maximum.width())
            maximum.setWidth(minimum.width());
        else if (maximum.width() < unlimitedWindowExtent)
            maximum.setWidth(std::max(minimum.width(), std::min(maximum.width(), room.width())));
        if (m_minimum.height() == m_maximum.height())
            maximum.setHeight(minimum.height());
        else if (maximum.height() < unlimitedWindowExtent)
            maximum.setHeight(std::max(minimum.height(), std::min(maximum.height(), room.height())));
        m_fittedMinimum = minimum;
        m_fittedMaximum = maximum;
        if (m_window.minimumSize() != minimum)
            m_window.setMinimumSize(minimum);
        if (m_window.maximumSize() != maximum)
            m_window.setMaximumSize(maximum);
        const QSize size = m_window.size().expandedTo(minimum).boundedTo(maximum).boundedTo(room);
        if (size != m_window.size())
            m_window.resize(size);

        // Within the area, frame included; a window that already lies inside is left where it is (or where
        // the window system will put it).
        const QRect outer(m_window.framePosition(), size.grownBy(frame));
        const QPoint inside(
            std::clamp(outer.left(), area.left(), std::max(area.left(), area.right() + 1 - outer.width())),
            std::clamp(outer.top(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height())));
        if (inside != outer.topLeft())
            m_window.setFramePosition(inside);
        m_fitting = false;
    }

private:
    // A limit that differs from what fitting set is the window's own request. A setter changing both
    // dimensions signals one at a time: both are read here, before fitting can overwrite the second.
    void limitsChanged()
    {
        if (m_fitting)
            return;
        adoptRequest(m_minimum, m_fittedMinimum, m_window.minimumSize());
        adoptRequest(m_maximum, m_fittedMaximum, m_window.maximumSize());
        fit();
    }

    static void adoptRequest(QSize& requested, const QSize& fitted, const QSize& current)
    {
        if (current.width() != fitted.width())
            requested.setWidth(current.width());
        if (current.height() != fitted.height())
            requested.setHeight(current.height());
    }

    void followScreen(QScreen* screen)
    {
        if (m_screen)
            disconnect(m_screen, nullptr, this, nullptr);
        m_screen = screen;
        if (screen)
            connect(screen, &QScreen::availableGeometryChanged, this, &ScreenFit::fit);
        fit();
    }

    QWindow& m_window;
    // The limits the window asked for, and those fitting last gave it.
    QSize m_minimum;
    QSize m_maximum;
    QSize m_fittedMinimum;
    QSize m_fittedMaximum;
    QPointer<QScreen> m_screen;
    bool m_fitting = false;
    bool m_awaitingFrame = false;
};

} // namespace

void keepWindowOnScreen(QWindow& window)
{
    if (auto* fit = dynamic_cast<ScreenFit*>(window.findChild<QObject*>(screenFitName, Qt::FindDirectChildrenOnly)))
        fit->fit();
    else
        new ScreenFit(window);
}

} // namespace orvix

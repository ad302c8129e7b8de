#include "windows/MainWindowGeometry.h"

#include "settings/defaults/UserDefaults.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QScreen>
#include <QVariantMap>
#include <QWindow>

namespace orvix {

namespace {

QList<QRect> mainWindowScreenAreas()
{
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas << screen->availableGeometry();
    return areas;
}

bool mainWindowIsResizable(const QWindow& window)
{
    // A page of a fixed size (the first run's) says nothing about the size the user chose.
    return window.minimumSize() != window.maximumSize();
}

} // namespace

MainWindowGeometry::MainWindowGeometry(UserDefaults& defaults, QObject* parent) : QObject(parent), m_defaults(defaults)
{
    // A maximise or a drag arrives as a run of moves and resizes, and the window manager may report the new
    // state after the new frame: the frame is read once the run is over, in whatever state the window is then.
    m_settle.setSingleShot(true);
    m_settle.setInterval(250);
    connect(&m_settle, &QTimer::timeout, this, &MainWindowGeometry::keepNow);
    // Quitting within the settling time keeps the last change too.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (m_settle.isActive()) {
            m_settle.stop();
            keepNow();
        }
    });
}

MainWindowGeometry::~MainWindowGeometry()
{
    if (m_settle.isActive())
        keepNow();
}

std::optional<MainWindowGeometry::Saved> MainWindowGeometry::saved() const
{
    const QVariantMap map = m_defaults.object(defaultsKey).toMap();
    const QRect normal(map.value(QStringLiteral("x")).toInt(), map.value(QStringLiteral("y")).toInt(),
        map.value(QStringLiteral("width")).toInt(), map.value(QStringLiteral("height")).toInt());
    if (map.isEmpty() || normal.width() <= 0 || normal.height() <= 0)
        return std::nullopt;
    return Saved{normal, map.value(QStringLiteral("maximized")).toBool()};
}

bool MainWindowGeometry::isReachable(const QRect& frame, const QList<QRect>& areas)
{
    const QRect top(frame.topLeft(), QSize(frame.width(), std::min(frame.height(), reachableHeight)));
    for (const QRect& area : areas) {
        const QRect shown = area.intersected(top);
        if (shown.width() >= std::min(reachableWidth, frame.width())
            && shown.height() >= std::min(reachableHeight, frame.height()))
            return true;
    }
    return false;
}

void MainWindowGeometry::restoreAndTrack(QWindow& window, QSize defaultSize)
{
    if (m_window)
        m_window->disconnect(this);
    m_window = &window;
    const std::optional<Saved> kept = saved();
    // A page of a fixed size (the first run's) is placed by the window system and the screen fitting, as the
    // main view that follows it in the same window would otherwise start from the page's place.
    if (!mainWindowIsResizable(window)) {
    } else if (kept && isReachable(kept->normal, mainWindowScreenAreas())) {
        window.setGeometry(kept->normal);
        if (kept->maximized) {
            // Asked for again once the window is on the screen: the state given before the first show does
            // not reach every window manager (the QML window sets its own as it is shown).
            window.setWindowStates(Qt::WindowMaximized);
            auto* once = new QObject(this);
            const auto askAgain = [once, target = QPointer<QWindow>(&window)] {
                once->deleteLater();
                QTimer::singleShot(0, target, [target] {
                    if (target && target->isVisible())
                        target->setWindowStates(Qt::WindowMaximized);
                });
            };
            // A window manager may drop the request of a window it does not manage yet: a Qt Quick window asks
            // once its first frame is drawn, when it is surely mapped; another once it is shown.
            if (auto* quick = qobject_cast<QQuickWindow*>(&window))
                connect(quick, &QQuickWindow::frameSwapped, once, askAgain, Qt::QueuedConnection);
            else
                connect(&window, &QWindow::visibleChanged, once, [askAgain](bool shown) {
                    if (shown)
                        askAgain();
                });
        }
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centred within the area, never above or left of it.
        const QRect area = screen->availableGeometry();
        const QSize shown = defaultSize.boundedTo(area.size());
        const QPoint origin(std::max(area.left(), area.center().x() - shown.width() / 2),
            std::max(area.top(), area.center().y() - shown.height() / 2));
        window.setGeometry(QRect(origin, defaultSize));
    }
    m_normal = window.windowStates() == Qt::WindowNoState ? window.geometry() : (kept ? kept->normal : QRect());

    const auto changed = [this] { m_settle.start(); };
    connect(&window, &QWindow::xChanged, this, changed);
    connect(&window, &QWindow::yChanged, this, changed);
    connect(&window, &QWindow::widthChanged, this, changed);
    connect(&window, &QWindow::heightChanged, this, changed);
    connect(&window, &QWindow::windowStateChanged, this, changed);
    // A window mapped maximised gives the window manager no size of its own to return to: leaving the state, it
    // may keep the maximised size. The place and size kept for the normal state are then given back here.
    m_wasMaximized = window.windowStates() & Qt::WindowMaximized;
    connect(&window, &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
        if (state == Qt::WindowNoState && m_wasMaximized && m_normal.isValid() && m_window
            && m_window->geometry() != m_normal)
            m_window->setGeometry(m_normal);
        m_wasMaximized = state == Qt::WindowMaximized;
    });
}

void MainWindowGeometry::keepNow()
{
    if (!m_window || !m_window->isVisible() || !mainWindowIsResizable(*m_window))
        return;
    const Qt::WindowStates states = m_window->windowStates();
    if (states & (Qt::WindowMinimized | Qt::WindowFullScreen))
        return;
    const bool maximized = states & Qt::WindowMaximized;
    if (!maximized)
        m_normal = m_window->geometry();
    if (!m_normal.isValid())
        return;
    m_defaults.setObject(defaultsKey.toString(),
        QVariantMap{{QStringLiteral("x"), m_normal.x()}, {QStringLiteral("y"), m_normal.y()},
            {QStringLiteral("width"), m_normal.width()}, {QStringLiteral("height"), m_normal.height()},
            {QStringLiteral("maximized"), maximized}});
}

} // namespace orvix

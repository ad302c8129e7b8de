#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QTimer>

#include <optional>

class QWindow;

namespace orvix {

class UserDefaults;

// The main window's place, size and maximised state, kept in the user defaults as they change and given back
// to the window at the next start. What is kept is the window's normal (unmaximised) frame, so that leaving
// the maximised state after a start returns to the size the user had.
class MainWindowGeometry : public QObject {
    Q_OBJECT
public:
    // The defaults' key: a dictionary of "x", "y", "width", "height" and "maximized".
    static constexpr QStringView defaultsKey = u"mainWindowGeometry";

    struct Saved {
        QRect normal;
        bool maximized = false;
        bool operator==(const Saved&) const = default;
    };

    explicit MainWindowGeometry(UserDefaults& defaults, QObject* parent = nullptr);
    ~MainWindowGeometry() override;

    // What the defaults hold; none when nothing, or nothing readable, was kept.
    std::optional<Saved> saved() const;

    // Places the window before it is first shown: where it was when enough of it lies on one of the screens,
    // else `defaultSize` centred on the primary screen's available area (a screen since unplugged leaves the
    // kept place off every screen); a window of a fixed size is left where the window system puts it. Then
    // follows the window's changes, keeping each once it has settled.
    void restoreAndTrack(QWindow& window, QSize defaultSize);

    // Whether a frame shows enough of itself on one of the areas to be found and moved: a strip of its top
    // (where the title bar is) at least this wide and high.
    static bool isReachable(const QRect& frame, const QList<QRect>& areas);
    static constexpr int reachableWidth = 120;
    static constexpr int reachableHeight = 40;

private:
    void keepNow();

    UserDefaults& m_defaults;
    QPointer<QWindow> m_window;
    QRect m_normal;
    // Whether the window was last maximised, so that leaving that state can give the normal place back.
    bool m_wasMaximized = false;
    QTimer m_settle;
};

} // namespace orvix

#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QWindow>

#include <functional>

namespace orvix {

// Shows the window in the state it has (a restored maximised state among them), never minimised: QWindow::show()
// gives the platform's default state instead, which made a maximised window normal.
void showWindowInItsState(QWindow& window);

// Opens, focuses and hides the application's windows by their identifier (the window's objectName).
// An open window with the identifier is brought to the front instead of opening a second one; closing
// orders it out and keeps it for the next open. Every window it shows is kept inside its screen.
class WindowRegistry : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<QWindow*()>;
    using WindowList = std::function<QList<QWindow*>()>;

    explicit WindowRegistry(QObject* parent = nullptr);
    WindowRegistry(WindowList windows, QObject* parent = nullptr);

    // The window that opening `identifier` creates when none is open.
    void registerWindow(const QString& identifier, Factory factory);
    bool hasWindow(const QString& identifier) const { return m_factories.contains(identifier); }

    QWindow* findWindow(const QString& identifier) const;
    void openOrFocusWindow(const QString& identifier);
    void closeOrHideWindow(const QString& identifier);
    // Shows the window (making it once) without taking the keyboard focus from the application in front: a
    // live preview must not pull the focus out of the field being dictated into. A click into it still does.
    void openWithoutActivating(const QString& identifier);

signals:
    void windowCreated(const QString& identifier, QWindow* window);

private:
    QWindow* openWindow(const QString& identifier, bool withoutActivating = false);
    WindowList m_windows;
    QHash<QString, Factory> m_factories;
};

} // namespace orvix

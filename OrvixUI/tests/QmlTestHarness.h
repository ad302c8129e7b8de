#pragma once

#include <QByteArray>
#include <QList>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class QQuickItem;

namespace orvix {
class Theme;
}

namespace orvix::test {

// Loads QML that imports OrvixUI into an engine of its own and fails the running test on every QML warning (the
// engine's, the component's errors, and the warnings QML code and Qt Quick log while the harness lives). An item
// is shown in a window of the harness's own; a window made by the QML is shown as it is.
class QmlHarness {
public:
    QmlHarness();
    ~QmlHarness();
    QmlHarness(const QmlHarness&) = delete;
    QmlHarness& operator=(const QmlHarness&) = delete;

    // Creates the snippet's root object (nullptr, and a failure, when it does not load). A snippet is whole QML
    // with its own imports: `import QtQuick\nimport OrvixUI\nItem { … }`.
    QObject* load(const QByteArray& qml, const QVariantMap& properties = {});
    // The same from a file or resource URL.
    QObject* loadUrl(const QUrl& url, const QVariantMap& properties = {});
    // Loads an item and shows it in the harness's window, sized `width` × `height`.
    QQuickItem* show(const QByteArray& qml, int width = 400, int height = 300, const QVariantMap& properties = {});

    QQmlEngine& engine() { return m_engine; }
    QQuickWindow* window() { return m_window.get(); }
    // The engine's `Theme` singleton (a fresh one per engine unless the test made one shared).
    Theme& theme();
    // The warnings so far, which no longer fail the test (for a test that expects some).
    QStringList takeWarnings();
    // The item of that objectName under `root` (the loaded root when none), or nullptr.
    QQuickItem* find(const QString& objectName, QQuickItem* root = nullptr) const;

private:
    QObject* create(class QQmlComponent& component, const QVariantMap& properties);

    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QObject* m_root = nullptr;
    QStringList m_warnings;
};

} // namespace orvix::test

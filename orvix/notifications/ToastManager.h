#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orvix {

// The kind of a toast: it chooses the symbol and its colour.
enum class ToastType { success, error, info };

// One toast: what it says and how long it stays, in seconds.
struct ToastConfiguration {
    ToastType type = ToastType::success;
    QString message = QStringLiteral("Copied to clipboard");
    double duration = 2.0;
    bool operator==(const ToastConfiguration&) const = default;
};

// The application's one toast: any page's action shows a short message through it, and the page wrapper
// (`ToastableView.qml`) presents it at the top of whichever page is on screen, hides it after its duration or
// when it is tapped or dragged away, and then clears `showToast`. A second toast while one shows replaces its
// look at once and keeps the first one's deadline. Main thread only.
class ToastManager : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application has one, App.toasts")
    Q_PROPERTY(bool showToast READ showToast WRITE setShowToast NOTIFY showToastChanged)
    Q_PROPERTY(QString type READ typeName NOTIFY currentToastConfigurationChanged)
    Q_PROPERTY(QString message READ message NOTIFY currentToastConfigurationChanged)
    Q_PROPERTY(double duration READ duration NOTIFY currentToastConfigurationChanged)
    Q_PROPERTY(QString symbol READ symbol NOTIFY currentToastConfigurationChanged)
public:
    using QObject::QObject;

    bool showToast() const { return m_showToast; }
    // Storing the value it already holds notifies nothing.
    void setShowToast(bool show);
    const ToastConfiguration& currentToastConfiguration() const { return m_configuration; }
    // Every assignment notifies, the same toast again too.
    void setCurrentToastConfiguration(const ToastConfiguration& configuration);

    // Replaces the toast, then asks for it to show.
    void show(ToastType type, const QString& message, double duration);
    // The same from QML, the type by its name ("success", "error", "info"; another name shows an info toast).
    Q_INVOKABLE void show(const QString& type, const QString& message, double duration = 2.0);

    QString typeName() const;
    QString message() const { return m_configuration.message; }
    double duration() const { return m_configuration.duration; }
    QString symbol() const;

signals:
    void showToastChanged();
    void currentToastConfigurationChanged();

private:
    bool m_showToast = false;
    ToastConfiguration m_configuration;
};

} // namespace orvix

#pragma once

#include "Pasteboard.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace orvix {

class UrlOpener;

// The desktop's seams that the chat views use, as the singleton `AIChatDesktop`: the clipboard their copy
// buttons write and the opener their links go through. The application sets its platform's; a test sets fakes.
// Without a clipboard a copy goes to Qt's; without an opener a link opens nothing.
class AIChatDesktop : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // Not default-constructible, so that QML engines take the shared instance from create().
    explicit AIChatDesktop(QObject* parent);

    static AIChatDesktop* create(QQmlEngine* engine, QJSEngine* scriptEngine);
    static AIChatDesktop& shared();

    void setPasteboard(Pasteboard* pasteboard) { m_pasteboard = pasteboard; }
    void setUrlOpener(UrlOpener* opener) { m_opener = opener; }

    // Puts plain text on the clipboard; false when the desktop refused it.
    Q_INVOKABLE bool copyText(const QString& text);
    // Opens an http, https or mailto address on a click; any other does nothing (false).
    Q_INVOKABLE bool openLink(const QString& address);
    // The text field asks no other application for the clipboard's formats (stopTextFieldClipboardQuestions).
    Q_INVOKABLE void stopClipboardQuestions(QObject* field);

private:
    QPointer<Pasteboard> m_pasteboard;
    UrlOpener* m_opener = nullptr;
};

} // namespace orvix

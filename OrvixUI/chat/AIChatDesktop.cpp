/*
 * Gives every QML engine and C++ caller the same object, so a pasteboard or opener set on it once
 * serves all chat views.
 */
#include "chat/AIChatDesktop.h"

#include "Pasteboard.h"
#include "TextFieldClipboard.h"
#include "UrlOpener.h"
#include "chat/ChatMarkdown.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJSEngine>
#include <QUrl>

namespace orvix {

AIChatDesktop::AIChatDesktop(QObject* parent) : QObject(parent) { }

AIChatDesktop& AIChatDesktop::shared()
{
    static AIChatDesktop* desktop = new AIChatDesktop(nullptr);
    return *desktop;
}

AIChatDesktop* AIChatDesktop::create(QQmlEngine*, QJSEngine*)
{
    AIChatDesktop* desktop = &shared();
    // Without C++ ownership an engine could delete the shared object while other engines and C++
    // code still use it.
    QJSEngine::setObjectOwnership(desktop, QJSEngine::CppOwnership);
    return desktop;
}

bool AIChatDesktop::copyText(const QString& text)
{
    // A pasteboard that is set decides alone: its false is returned, with no second try on Qt's
    // clipboard. The QPointer turns null when the pasteboard is destroyed, and copies then go to
    // Qt's.
    if (m_pasteboard)
        return m_pasteboard->writeText(text);
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(text);
        return true;
    }
    return false;
}

bool AIChatDesktop::openLink(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!m_opener || !url.isValid() || !ChatMarkdown::isOpenableLink(url))
        return false;
    return m_opener->openUrl(url);
}

} // namespace orvix

namespace orvix {

void AIChatDesktop::stopClipboardQuestions(QObject* field)
{
    stopTextFieldClipboardQuestions(field);
    // The text control inside a multi-line field listens as well.
    if (field) {
        for (QObject* part : field->findChildren<QObject*>())
            QObject::disconnect(QGuiApplication::clipboard(), nullptr, part, nullptr);
    }
}

} // namespace orvix

#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace orvix {

// Answers are model output that transcripts and web pages can steer, so their Markdown becomes Qt's rich-text
// subset in a safe form: raw HTML is left out, images are never fetched (their alt text, linked), and a link
// keeps its address only for the schemes a click may open. Tables, strikethrough and autolinks are read. QML
// reads it as the singleton `ChatMarkdown`.
class ChatMarkdown : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    // The rich text of a Markdown text, for a read-only TextEdit.
    Q_INVOKABLE static QString toRichText(const QString& markdown);
    // Whether a click on this address may open it (http, https, mailto); any other does nothing.
    static bool isOpenableLink(const QUrl& url);
};

} // namespace orvix

#pragma once

// Which controls on screen draw a part in Qt Quick Controls' own style. A control of Qt Quick Controls whose
// caller gives it no background, content, indicator or handle of its own gets the one its style's QML file makes
// (Fusion's, on Linux): drawn from the desktop's palette, with the style's grey panels, its pressed and disabled
// shades and its focus frame, none of which follow the scheme the user chose. Every such part on screen is named,
// with the path of object names and types that leads to its control, so that a failure says which control to mend.
#include <QList>
#include <QMetaObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstring>

namespace orvix::test {

// The QML file of Qt Quick Controls that made the object, or nothing when it was made elsewhere (ours, or in C++):
// an object is made in the context of the file that declares it.
inline QString qtStyleFileOf(const QObject* object)
{
    const QQmlContext* context = object ? qmlContext(object) : nullptr;
    if (!context)
        return {};
    const QString url = context->baseUrl().toString();
    const qsizetype controls = url.indexOf(QLatin1String("/QtQuick/Controls/"));
    return controls < 0 ? QString() : url.mid(controls + 1);
}

// Of that class, by name: Qt Quick Controls' classes are private.
inline bool qtStylePartsInherits(const QObject* object, const char* className)
{
    for (const QMetaObject* meta = object->metaObject(); meta; meta = meta->superClass())
        if (std::strcmp(meta->className(), className) == 0)
            return true;
    return false;
}

// An item as a failure names it: its QML type (a QML file's type without the engine's suffix), its object name
// and its text or accessible name where it has one.
inline QString qtStylePartsDescribe(const QQuickItem* item)
{
    QString type = QString::fromLatin1(item->metaObject()->className());
    if (const qsizetype suffix = type.indexOf(QLatin1String("_QML")); suffix > 0)
        type.truncate(suffix);
    QString text = item->property("text").toString().simplified();
    if (text.isEmpty())
        if (const QQmlContext* context = qmlContext(item))
            text = QQmlProperty::read(item, QStringLiteral("Accessible.name"), const_cast<QQmlContext*>(context))
                       .toString()
                       .simplified();
    QString described = type;
    if (!item->objectName().isEmpty())
        described += QStringLiteral(" '%1'").arg(item->objectName());
    if (!text.isEmpty())
        described += QStringLiteral(" \"%1\"").arg(text.size() > 40 ? text.left(37) + QStringLiteral("...") : text);
    return described;
}

// The named items from the walk's root down to the control, the control itself always.
inline QString qtStylePartsPath(const QList<const QQuickItem*>& ancestors, const QQuickItem* control)
{
    QStringList steps;
    for (const QQuickItem* ancestor : ancestors)
        if (!ancestor->objectName().isEmpty())
            steps << ancestor->objectName();
    steps << qtStylePartsDescribe(control);
    return steps.join(QLatin1String(" > "));
}

struct QtStyleParts {
    QStringList found; // "<path>: its <part> from <file>"

    // Every visible control under `root` (disabled ones too: their shades are the style's as well). The browser
    // engine's items come from a library built without run-time type information, which the sanitizer's check of
    // a call's dynamic type cannot read: the walk leaves them and that check out.
    __attribute__((no_sanitize("vptr"))) void walk(const QQuickItem* root)
    {
        QList<const QQuickItem*> ancestors;
        visit(root, 1.0, ancestors);
    }

private:
    __attribute__((no_sanitize("vptr"))) void visit(
        const QQuickItem* item, double opacity, QList<const QQuickItem*>& ancestors)
    {
        if (!item || !item->isVisible() || item->inherits("QQuickWebEngineView"))
            return;
        opacity *= item->opacity();
        if (opacity < 0.05)
            return;
        if (qtStylePartsInherits(item, "QQuickControl"))
            checkParts(item, ancestors);
        ancestors << item;
        for (const QQuickItem* child : item->childItems())
            visit(child, opacity, ancestors);
        ancestors.removeLast();
    }

    void checkParts(const QQuickItem* control, const QList<const QQuickItem*>& ancestors)
    {
        // A dialog's header and footer too: with none of its caller's, a dialog gets the style's title bar and
        // button box.
        for (const char* part : {"background", "contentItem", "indicator", "handle", "header", "footer"}) {
            if (control->metaObject()->indexOfProperty(part) < 0)
                continue;
            // Hidden parts count too: a flat button's panel shows only while hovered, pressed or focused. Not so a
            // dialog's header or footer, which the style hides while it has nothing to show (an untitled dialog,
            // one without standard buttons).
            const auto* drawn = qvariant_cast<QQuickItem*>(control->property(part));
            const bool framing = std::strcmp(part, "header") == 0 || std::strcmp(part, "footer") == 0;
            if (!drawn || (framing && !drawn->isVisible()))
                continue;
            if (const QString file = qtStyleFileOf(drawn); !file.isEmpty())
                found << QStringLiteral("%1: its %2 from %3")
                             .arg(qtStylePartsPath(ancestors, control), QLatin1String(part), file);
        }
    }
};

} // namespace orvix::test

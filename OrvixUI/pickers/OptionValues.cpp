/*
 * Reads options of several kinds (maps, objects, gadgets) through one interface, so that callers
 * need not know which kind QML gave them. A value usually passes through plain first, then member,
 * then text.
 */
#include "pickers/OptionValues.h"

#include <QJSValue>
#include <QMetaProperty>
#include <QObject>
#include <QVariantMap>

namespace orvix::optionvalues {

QVariant plain(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return value.value<QJSValue>().toVariant();
    return value;
}

QVariant member(const QVariant& option, const char* name)
{
    if (option.metaType().id() == QMetaType::QVariantMap)
        return option.toMap().value(QString::fromLatin1(name));
    // This check has to come before the gadget one: a QObject pointer type can have a meta-object
    // too, but its variant holds a pointer, not the gadget readOnGadget expects.
    if (option.metaType().flags().testFlag(QMetaType::PointerToQObject)) {
        const QObject* object = option.value<QObject*>();
        return object ? object->property(name) : QVariant();
    }
    if (const QMetaObject* gadget = option.metaType().metaObject()) {
        const int index = gadget->indexOfProperty(name);
        if (index >= 0)
            return gadget->property(index).readOnGadget(option.constData());
    }
    return {};
}

std::optional<QString> text(const QVariant& value)
{
    // An empty text is still a text; only a missing or null value counts as absent.
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}

} // namespace orvix::optionvalues

#include "behaviors/ApplicationKeyFilter.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstring>

namespace orvix {

ApplicationKeyFilter::ApplicationKeyFilter(QObject* parent) : QObject(parent)
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

ApplicationKeyFilter::~ApplicationKeyFilter()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

// Not checked for vptr: the object may be a web view's own item (the one holding the keyboard in a page), whose
// type comes from a library built without run-time type information, which the sanitizer reads as an invalid
// object. Its meta-object is sound, and only that is read.
__attribute__((no_sanitize("vptr"))) bool ApplicationKeyFilter::inheritsClassNamed(
    const QObject* object, const char* className)
{
    for (const QMetaObject* meta = object->metaObject(); meta; meta = meta->superClass())
        if (std::strcmp(meta->className(), className) == 0)
            return true;
    return false;
}

} // namespace orvix

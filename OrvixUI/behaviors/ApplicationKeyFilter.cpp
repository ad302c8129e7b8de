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

bool ApplicationKeyFilter::inheritsClassNamed(const QObject* object, const char* className)
{
    for (const QMetaObject* meta = object->metaObject(); meta; meta = meta->superClass())
        if (std::strcmp(meta->className(), className) == 0)
            return true;
    return false;
}

} // namespace orvix

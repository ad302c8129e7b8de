#include "MemoryInfo.h"

#include <QFile>
#include <QList>

namespace orvix {

namespace {

qint64 currentMemoryInfoField(QByteArrayView field)
{
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // A /proc file reports no size, so atEnd() holds before the first read: read it whole (a few KiB).
    return memoryInfoField(file.read(1 << 16), field);
}

} // namespace

qint64 memoryInfoField(const QByteArray& meminfo, QByteArrayView field)
{
    for (const QByteArray& line : meminfo.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || QByteArrayView(line).first(colon) != field)
            continue;
        const QList<QByteArray> parts = line.mid(colon + 1).simplified().split(' ');
        bool ok = false;
        const qint64 kibibytes = parts.value(0).toLongLong(&ok);
        return ok && kibibytes >= 0 && parts.value(1) == "kB" ? kibibytes * 1024 : -1;
    }
    return -1;
}

qint64 availableMemoryBytes()
{
    return currentMemoryInfoField("MemAvailable");
}

qint64 totalMemoryBytes()
{
    return currentMemoryInfoField("MemTotal");
}

} // namespace orvix

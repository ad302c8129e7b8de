#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace orvix {

// The figure of one field of /proc/meminfo's text ("MemTotal", "MemAvailable") in bytes; -1 when the field is
// missing or not given in kB.
qint64 memoryInfoField(const QByteArray& meminfo, QByteArrayView field);

// The bytes a new program may still take without swapping (MemAvailable), and the memory the computer has
// (MemTotal); -1 when /proc/meminfo cannot be read.
qint64 availableMemoryBytes();
qint64 totalMemoryBytes();

} // namespace orvix

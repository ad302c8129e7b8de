#pragma once

#include <QByteArray>
#include <QStringList>

namespace orvix {

// One string per byte of a digest, in digest order, each the byte as two lower-case hexadecimal digits.
// Joined without a separator they give the digest's usual hexadecimal text.
QStringList hexByteStrings(const QByteArray& digest);

} // namespace orvix

#pragma once

#include <QString>

namespace orvix {

// localhost, 127.0.0.0/8 in dotted form, or ::1 (as QUrl gives hosts): addresses that never leave the
// machine, where plain HTTP carries nothing anyone else can read.
bool isLoopbackHost(const QString& host);

} // namespace orvix
